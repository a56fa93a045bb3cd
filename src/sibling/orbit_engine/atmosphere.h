// Atmospheric density: a piecewise exponential model of the mean
// atmosphere (Vallado, Fundamentals of Astrodynamics and Applications,
// table 8-4, after CIRA-72 and the U.S. Standard Atmosphere 1976).  No
// solar or geomagnetic activity: the drag coefficient carried with the
// elements absorbs the difference.
#pragma once

namespace zuzivurez::sibling {

// Density (kg/m^3) at height h (km) above the ellipsoid; heights below
// 0 take the sea-level layer, above 1000 km the top layer continued.
double atmospheric_density(double h);

}  // namespace zuzivurez::sibling
