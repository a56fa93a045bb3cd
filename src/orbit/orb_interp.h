// Orbit interpolation: spacecraft position and velocity at scan-line
// times by cubic Hermite interpolation in the one-minute orbit table.
#pragma once

#include <cstdint>

#include "zuzivurez.h"

namespace zuzivurez::orbit {

// Position pos (km) and velocity vel (km/s) of lines 0 .. nlines-1, whose
// times are time[k] seconds from timref (year, day of year, seconds of
// day).  orbfl[k] = 0 for an interpolated line, 1 for a line without
// orbit (zero vectors).  A line later than the table flags the whole
// segment.
void orb_interp(const orbdata& orb, int32_t nlines, const double timref[3], const double* time,
                float (*pos)[3], float (*vel)[3], int32_t* orbfl);

// Position (km) and velocity (km/s) at t seconds from 00:00 of the table's
// day (iyorb, idorb) by the cubic orb_interp uses, kept in double
// precision; false when t lies outside the table or it has fewer than two
// vectors.
bool orbit_state_at(const orbdata& orb, double t, double pos[3], double vel[3]);

// One cubic Hermite step between the single-precision states (pos1, vel1)
// at t1 and (pos2, vel2) at t2, evaluated (or extrapolated) at t.
void intpos(double t1, const float pos1[3], const float vel1[3], double t2, const float pos2[3],
            const float vel2[3], double t, float pos[3], float vel[3]);

}  // namespace zuzivurez::orbit
