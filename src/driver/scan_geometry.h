// Per-line geometry of a segment from its interpolated orbit: the orbit
// frame of every line, the descending node crossing, and (on the
// reported-attitude path) the completed navigation blocks.  Per-line
// vectors are [line][component]; 3 x 3 matrices are column by column.
#pragma once

#include <cstdint>

#include "sibling/earth_time/astro.h"
#include "sibling/earth_time/constants.h"
#include "zuzivurez.h"

namespace zuzivurez::driver {

// Orbit frame of lines 1 .. nlines: row 1 of attxfm is the nadir axis
// (bent from the geocentric direction towards the ellipsoid normal), row 3
// the normal of the plane of inertial velocity and nadir, row 2 completes
// the right-handed frame along the track.  attxfm maps earth-fixed
// vectors into the orbit frame.
void cmpaxm(const sibling::GConst& g, int32_t nlines, const float (*pos)[3],
            const float (*vel)[3], float (*attxfm)[9]);

// Longitude (degrees) and time (seconds of day timref[1]) of the
// descending node: interpolated when the segment (nlines >= 1) crosses
// the equator southwards, otherwise extrapolated along the orbit from the
// last line (segment ending north) or the first (ending south).
void get_node(const sibling::GConst& g, int32_t nlines, const double timref[3],
              const double* time, const float (*pos)[3], const float (*vel)[3], float& xnode,
              double& tnode);

// Words 4-27 and flag words 1, 5 and 7 of the blocks of lines 1 .. nlines
// from the orbit frame, the reported attitude and the tilt.  A line whose
// attitude, tilt or geometry is not finite is marked unusable (flag 1).
// The sun vectors come from the segment's ephemeris.
void scpar(const sibling::GConst& g, sibling::SunEphemeris& sun, int32_t nlines,
           const float (*attxfm)[9], const float (*att_ang)[3], const int32_t* attangfl,
           const double timref[3], const double* time, const float (*pos)[3],
           const float* tiltpr, const int32_t* tiltfl, const navctl& ctl, navblk* blocks);

}  // namespace zuzivurez::driver
