// Working storage and kept state of the attitude stages.
#pragma once

#include <cstdint>

#include "zuzivurez.h"

namespace zuzivurez::attitude {

constexpr int kSunSensors = 3;
constexpr int kScanners = 2;
// Grid points of the horizon-scanner calibration table.
constexpr int kCalPoints = 541;
// Crossing channels: scanner 1 first and second crossing, then scanner 2.
constexpr int kCalChannels = 4;

// Sun-sensor processing of one segment.  Ranges are telemetry lines
// (sunrng) and scan lines (procrng), -1 in the first entry = none.
struct SunWork {
    int32_t sunrng[kSunSensors][2];
    int32_t procrng[kSunSensors][2];
    float ang[kSunSensors][ZZ_MAX_LINES][2];  // smoothed angles per scan line
    int32_t flag[kSunSensors][ZZ_MAX_LINES];  // 0 = smoothed value present
    float sun_bod3[ZZ_MAX_LINES][kSunSensors][3];  // unit sun vector of each sensor, body frame
};

// Horizon-scanner processing of one segment.
struct EarthWork {
    int32_t earrng[kScanners][2];   // telemetry lines
    int32_t procrng[kScanners][2];  // scan lines
};

// The horizon-scanner calibration, read once per process: calibrated
// crossing angle per grid point and channel, on an ascending grid of
// measured angles (degrees).
struct Calibration {
    float hstab[kCalChannels][kCalPoints];
    float hsang[kCalPoints];
    int32_t hsload = 1;   // 1 until the file has been read
    bool usable = false;  // the file was read completely
};

// The attitude filter's kept state: the covariance (radians squared,
// column by column) lives from segment to segment until a zero time step
// restarts it.
struct FilterState {
    double p[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    float att_ap[3] = {0.0f, 0.0f, 0.0f};  // a-priori yaw, roll, pitch, degrees
    bool restart = false;  // the next line starts afresh (after a lost covariance)
    int32_t resets = 0;    // restarts after a lost covariance in this segment
};

// Per-line results of the sensor stages that the attitude driver passes
// from stage to stage.
struct SensorLines {
    float sun_bod[ZZ_MAX_LINES][3];           // merged sun vector, body frame
    int32_t sunbodfl[ZZ_MAX_LINES];           // 1 = no sun vector
    float widphse[kScanners][ZZ_MAX_LINES][2];  // smoothed width, phase, degrees
    int32_t widphfl[kScanners][ZZ_MAX_LINES];   // 1 = none
    float nad_bod[ZZ_MAX_LINES][3];           // nadir from the horizon model, body frame
    int32_t nadbodfl[ZZ_MAX_LINES];           // 1 = neither scanner usable
    float covpass1[ZZ_MAX_LINES][3];          // forward, then combined variances
};

struct State {
    SunWork sun;
    EarthWork ear;
    Calibration calcom;
    FilterState filter;
    SensorLines lines;
    float measlcl[2 * ZZ_MAX_LINES];  // smoother scratch of one window
};

}  // namespace zuzivurez::attitude
