// Set-up of one input file: constants, control and quality-control
// parameters, and the file's orbit.
#pragma once

#include <cstdint>

#include "driver/context.h"
#include "zuzivurez.h"

namespace zuzivurez::driver {

// Fills ctx.gconst, reads navctl.dat into ctl and navqc.dat into qc, and
// determines the orbit of the nrec records into orb.  ier is 0 on success;
// the first failing step ends the set-up with its status, and the records
// of the later steps are left as they were.  More records than set-up can
// screen (orbit::kMaxFixes) are refused before anything is read (ier = 1).
void initnav(Context& ctx, const navinput* records, int32_t nrec, navctl& ctl, navqc& qc,
             orbdata& orb, int32_t& ier);

}  // namespace zuzivurez::driver
