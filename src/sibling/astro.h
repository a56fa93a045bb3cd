// Earth rotation and the sun, through ERFA.
//
// Time scales: the year, day and seconds passed in are UTC.  UT1 is taken
// equal to UTC (the difference, below 0.9 s, moves the sidereal angle by
// less than 0.004 degrees), and TT = UTC + delta AT (leap seconds, from
// ERFA's table) + 32.184 s; TDB is taken equal to TT.  The propagator's
// conversions between its inertial frame and the earth-fixed frame use the
// same convention, so that both agree with gha2000.  Polar motion is
// ignored: the earth-fixed frame is the true equator of date rotated by
// the Greenwich apparent sidereal angle.
#pragma once

#include <cstdint>

namespace zuzivurez::sibling {

// Greenwich apparent sidereal angle, degrees in [0, 360), at year y and
// day of year `day` with its fraction (UT).
void gha2000(int32_t y, double day, double& gha);

// Earth-fixed unit vector to the sun (apparent geocentric) at year y, day
// of year doy and seconds of day sec (UT); rs the distance in km.
void l_sun(int32_t y, int32_t doy, double sec, float sun[3], double& rs);

}  // namespace zuzivurez::sibling
