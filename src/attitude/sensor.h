// Attitude of every scan line of a segment from the spacecraft's sun
// sensors and horizon scanners: sensor processing, tilt, the filter run
// forward and backward over the segment and combined by variance, the
// quality flags, and the sensor matrix and scan-path ellipse of each line.
#pragma once

#include <cstdint>

#include "attitude/state.h"
#include "sibling/earth_time/astro.h"
#include "sibling/earth_time/constants.h"
#include "smoothing/state.h"
#include "telemetry/tlm.h"
#include "tilt/state.h"
#include "zuzivurez.h"

namespace zuzivurez::attitude {

// Fills, for lines 1 .. n, words 4-27 of the blocks, flags 3, 4, 5, 7 and
// 8, and flag 1 where the tilt is unusable or the attitude or geometry is
// not finite; tiltpr and tiltfl receive the tilt.  Lines whose flag 2 is
// set are not estimated and keep the attitude they carried in.  pos, vel,
// time and attxfm are the driver's per-line orbit, times (seconds from
// timref) and orbit-frame matrices; the telemetry flags of tlm are
// screened in place.
void attcmp(State& a, tilt::State& tilt_work, smoothing::State& smoother,
            const sibling::GConst& g, sibling::SunEphemeris& sun, int32_t n, int32_t gaclac,
            telemetry::Tlm& tlm, const float (*pos)[3], const float (*vel)[3],
            const double timref[3], const double* time, const navctl& ctl, const navqc& qc,
            const float (*attxfm)[9], navblk* blocks, float* tiltpr, int32_t* tiltfl);

}  // namespace zuzivurez::attitude
