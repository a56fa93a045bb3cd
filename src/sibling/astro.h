// Earth rotation and the sun, through ERFA.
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
