// Working storage and kept state of the telemetry stages.
#pragma once

#include <cstdint>

#include "zuzivurez.h"

namespace zuzivurez::telemetry {

// The tilt angle of the last pair of raw tilt readings (bit patterns):
// an instrument at rest repeats its readings line after line, and the
// linkage model is the costliest step of the extraction.
struct TiltAngleMemo {
    bool valid = false;
    uint32_t a_bits = 0, b_bits = 0;
    float ttilt = 0.0f;
};

struct State {
    // Tilt state of every scan line of the segment: -1 undetermined,
    // 0 nadir, 1 and 2 the fixed tilted states, 3 moving.
    int32_t tilt_flags[ZZ_MAX_LINES];
    TiltAngleMemo tilt_angle;
};

}  // namespace zuzivurez::telemetry
