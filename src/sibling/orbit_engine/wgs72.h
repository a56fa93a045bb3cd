// The WGS-72 earth on which two-line element sets are fitted: their mean
// motions and the SGP4 theory that propagates them are built on it.
#pragma once

namespace zuzivurez::sibling {

constexpr double kWgs72Gm = 398600.8;        // km^3/s^2
constexpr double kWgs72Radius = 6378.135;    // km, equatorial
constexpr double kWgs72J2 = 0.001082616;

}  // namespace zuzivurez::sibling
