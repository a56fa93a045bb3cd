// Tilt angle and tilt flag of every scan line of a segment.
#pragma once

#include <cstdint>

#include "smoothing/state.h"
#include "telemetry/tlm.h"
#include "tilt/state.h"
#include "zuzivurez.h"

namespace zuzivurez::tilt {

// Tilt flags of the telemetry samples and of the result.
constexpr int32_t kTiltStatic = 0;    // fixed tilt position (or bridged by it)
constexpr int32_t kTiltUnusable = 1;
constexpr int32_t kTiltMoving = 2;    // measured while moving; smoothed on output

// From the per-sample tilt telemetry of tlm (five samples per record when
// gaclac = 1, else one), tiltpr (degrees) and tiltfl for lines
// 1 .. nlines (nlines <= ZZ_MAX_LINES).  Static lines are kept, gaps
// between equal static tilts are bridged, and tilt changes are smoothed
// through their rate-tested measurements.  time holds the line times,
// seconds from timref; timref and qc are not needed by the computation.
void tiltcomp(State& work, smoothing::State& smoother, int32_t nlines,
              const telemetry::Tlm& tlm, const double timref[3], const double* time,
              int32_t gaclac, const navqc& qc, float* tiltpr, int32_t* tiltfl);

}  // namespace zuzivurez::tilt
