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

// What the filter works with from line to line: its kept state, the
// constants, the horizon-scanner calibration, the control record (the yaw
// iteration's limits and what the horizon model reads) and the dump units
// of the filter (66) and of the horizon model (68), written when open.
struct FilterSetting {
    FilterState& state;
    const sibling::GConst& g;
    Calibration& cal;
    const navctl& ctl;
    fio::RecordWriter& filter_dump;
    fio::RecordWriter& horizon_dump;
};

// Where the scan line is: the earth-fixed unit sun vector, the orbit-frame
// matrix (earth-fixed into the orbit frame), position (km) and velocity
// (km/s), all earth-fixed.
struct LineGeometry {
    const float* sundir;
    const float* m;
    const float* pos;
    const float* vel;
};

// Measurements of one scan line.
struct LineMeasurements {
    const float* wp1;  // scanner 1 width, phase, degrees
    int32_t fl1;       // 0 = usable
    const float* wp2;
    int32_t fl2;
    const float* sun_bod;  // body-frame sun vector
    int32_t sunbodfl;      // 0 = present
};

// The step from the line processed before: its attitude (degrees) and
// the time from it to this line (seconds, negative going backward; 0
// starts the filter afresh).
struct FilterStep {
    const float* att_prev;
    float delta_t;
};

// What the filter gives for the line: yaw, roll and pitch (degrees), the
// horizon model's body-frame nadir, and the variances of yaw, roll and
// pitch (radians squared).
struct LineEstimate {
    float* att;
    float* nad_bod;
    float* covar;
};

// Attitude of one scan line: the previous attitude propagated over the
// step, then updated with the line's measurements; the update is repeated
// with the updated yaw (on which the horizon model's nadir depends) until
// yaw settles within ctl.yawtol, at most ctl.nyawit + 1 times.  A
// covariance that stops being finite and positive restarts the filter at
// the next line, after one message per segment.
void attdet(const FilterSetting& filter, const LineGeometry& line, const LineMeasurements& meas,
            const FilterStep& step, const LineEstimate& out);

}  // namespace zuzivurez::attitude
