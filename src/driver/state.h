// Working storage and kept state of the driver stages.
#pragma once

#include <cstdint>

#include "telemetry/tlm.h"
#include "zuzivurez.h"

namespace zuzivurez::driver {

// Per-segment working storage of the segment driver, rebuilt at every
// call; per-line arrays are indexed by scan line L at [L - 1].
struct State {
    telemetry::Tlm tlm;             // processed telemetry of the segment
    int32_t gaclac = 0;             // 1 GAC, 0 LAC
    int32_t nper = 1;               // scan lines per frame
    int32_t ntim = 0;               // frames in the segment
    double time[ZZ_MAX_LINES];      // seconds from timref[2]
    double timref[3];               // reference year, day of year, seconds of day
    float pos[ZZ_MAX_LINES][3];     // earth-fixed position, km
    float vel[ZZ_MAX_LINES][3];     // earth-fixed velocity, km/s
    int32_t orbfl[ZZ_MAX_LINES];    // 1 = no orbit for the line
    double tnode = 0.0;             // node crossing, seconds of the reference day
    float attxfm[ZZ_MAX_LINES][9];  // orbit-frame matrix, column by column
    float att_ang[ZZ_MAX_LINES][3]; // reported yaw, roll, pitch, degrees
    int32_t attangfl[ZZ_MAX_LINES]; // flag of att_ang
    float tiltpr[ZZ_MAX_LINES];     // tilt angle, degrees
    int32_t tiltfl[ZZ_MAX_LINES];   // 0 fixed, 2 moving or smoothed, 1 no tilt
    int32_t iret = 0;               // status of time processing / reported attitude
    bool failflag = false;          // some line arrived with its failure flag set
};

}  // namespace zuzivurez::driver
