// Orbit determination of one input file: stored mean elements, fitted to
// the file's GPS fixes when asked, propagated into the one-minute
// earth-fixed orbit table.
#pragma once

#include <array>
#include <cstdint>

#include "orbit/state.h"
#include "sibling/orbit_engine/propagator.h"
#include "sibling/text_io/namelist.h"
#include "zuzivurez.h"

namespace zuzivurez::orbit {

// The members of the namelist group orbctl, bound to nl.
std::array<fio::NamelistMember, 10> orbctl_members(OrbCtl& nl);

// Fills orb from the file's nlines records, working in the orbit stages'
// state st (namelist values, fixes, propagation tables) and the
// propagator's storage work.  ier is set (never cleared) on failure: 1
// for an unreadable orbctl.nl, records that leave no usable orbit span,
// elements too old (norb = 0) or a fit that did not converge (the table
// is still built); the store's or propagator's own code when they fail.
// Improved elements go back to the elements store after a converged fit.
void orbcomp(State& st, sibling::PropagatorWork& work, const navinput* records, int32_t nlines,
             const navqc& qc, orbdata& orb, int32_t& ier);

}  // namespace zuzivurez::orbit
