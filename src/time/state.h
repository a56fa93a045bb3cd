// Working storage and kept state of the time stages.
#pragma once

#include <cstdint>

#include "zuzivurez.h"

namespace zuzivurez::timing {

struct State {
    // Scan-line time processing, one entry per telemetry record.
    double timtag[ZZ_MAX_LINES];   // tag seconds of day (+86400 after a midnight)
    int32_t flag[ZZ_MAX_LINES];    // 1 = tag year or day unacceptable
    int32_t flagsec[ZZ_MAX_LINES]; // 1 = tag seconds unacceptable
};

}  // namespace zuzivurez::timing
