// Working storage and kept state of the telemetry stages.
#pragma once

#include <cstdint>

#include "zuzivurez.h"

namespace zuzivurez::telemetry {

struct State {
    // Tilt state of every scan line of the segment: -1 undetermined,
    // 0 nadir, 1 and 2 the fixed tilted states, 3 moving.
    int32_t tilt_flags[ZZ_MAX_LINES];
};

}  // namespace zuzivurez::telemetry
