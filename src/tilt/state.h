// Working storage and kept state of the tilt stages.
#pragma once

#include <cstdint>

#include "zuzivurez.h"

namespace zuzivurez::tilt {

// Smoothing of one span of scan lines.  A span can be the whole segment,
// so the arrays hold a segment of the largest size; entry m belongs to
// line s + m of a span that starts at line s.
struct State {
    float tout[ZZ_MAX_LINES];       // smoothed tilt, degrees
    int32_t tfl[ZZ_MAX_LINES];      // 0 = smoothed
    float tdif[ZZ_MAX_LINES] = {};  // measurement time offsets: the tilt is sampled at the line time
    float tlcl[ZZ_MAX_LINES];       // the smoother's window scratch
};

}  // namespace zuzivurez::tilt
