// The attitude estimation filter: an extended Kalman filter over yaw,
// roll and pitch, one scan line per call, measuring the body-frame sun
// vector and the nadir that the horizon model derives from the scanners.
#pragma once

#include <cstdint>

#include "attitude/state.h"
#include "sibling/earth_time/constants.h"
#include "sibling/text_io/fortran_io.h"
#include "zuzivurez.h"

namespace zuzivurez::attitude {

// Measurements of one scan line.
struct LineMeasurements {
    const float* wp1;  // scanner 1 width, phase, degrees
    int32_t fl1;       // 0 = usable
    const float* wp2;
    int32_t fl2;
    const float* sun_bod;  // body-frame sun vector
    int32_t sunbodfl;      // 0 = present
};

// Attitude (blk.att, degrees) of the line whose earth-fixed sun vector
// is blk.sundir, orbit-frame matrix m, position pos and velocity vel,
// propagated from att_prev over delta_t seconds (0 restarts the filter)
// and updated with the line's measurements; the yaw update is repeated
// until it settles within ctl.yawtol, at most ctl.nyawit + 1 times.
// nad_bod receives the horizon model's nadir and covar the variances of
// yaw, roll and pitch (radians squared).  A covariance that stops being
// finite and positive restarts the filter at the next line, after one
// message per segment.  unit66 and unit68, when open, receive the
// filter's and the horizon model's dumps.
void attdet(FilterState& f, const sibling::GConst& g, Calibration& cal, navblk& blk,
            const navctl& ctl, float nad_bod[3], const float m[9], const float pos[3],
            const float vel[3], const LineMeasurements& meas, const float att_prev[3],
            float delta_t, float covar[3], fio::RecordWriter& unit66,
            fio::RecordWriter& unit68);

}  // namespace zuzivurez::attitude
