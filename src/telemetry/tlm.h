// Processed telemetry of one segment, filled by navtlm and read by the
// attitude and tilt stages.  Index i is the frame, k the sample within it;
// flags 0 = usable.  Arrays keep the Fortran order: [i-1][k-1].
#pragma once

#include <cstdint>

#include "zuzivurez.h"

namespace zuzivurez::telemetry {

constexpr int kMaxFrames = ZZ_MAX_LINES;

struct TiltSamples {
    int32_t flag[kMaxFrames][5];   // 0 fixed state, 2 moving and plausible, 1 unusable
    float angle[kMaxFrames][5];    // degrees
};

struct ReportedAttitude {
    float ang[kMaxFrames][3];      // yaw, roll, pitch of frame i, degrees
    int32_t flag[kMaxFrames];
};

// One sun sensor or horizon scanner.
struct SensorBlock {
    int32_t stat[kMaxFrames];      // sensor status flag
    int32_t flag[kMaxFrames];      // measurement flag
    float val[kMaxFrames][2];      // sun: angles 1, 2; scanner: width, phase (degrees)
    float toff[kMaxFrames];        // age relative to the frame tag, seconds
};

struct Tlm {
    int32_t ntim;
    TiltSamples tilt;
    ReportedAttitude scatt;
    SensorBlock sun[3];
    SensorBlock ear[2];
};

}  // namespace zuzivurez::telemetry
