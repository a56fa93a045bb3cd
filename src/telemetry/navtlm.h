// Navigation telemetry extraction: fills the processed telemetry of a
// segment and its tilt ranges.
#pragma once

#include <cstdint>

#include "sibling/earth_time/constants.h"
#include "telemetry/state.h"
#include "telemetry/tlm.h"
#include "zuzivurez.h"

namespace zuzivurez::telemetry {

// records 1..nrec (1 <= nrec <= ZZ_MAX_LINES / nper, checked by the caller).
void navtlm(State& work, const sibling::GConst& g, const navinput* records, int32_t nrec,
            const navctl& ctl, int32_t& gaclac, Tlm& tlm, tiltblk& tilt);

// Tilt angle (degrees) from the two raw tilt readings.
void conv_tilt(const sibling::GConst& g, float a, float b, float& ttilt);

}  // namespace zuzivurez::telemetry
