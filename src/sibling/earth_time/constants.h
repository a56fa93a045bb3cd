// The shared geophysical constants block.
#pragma once

#include <numbers>

#include "sibling/numeric/angles.h"

namespace zuzivurez::sibling {

// The WGS-84 ellipsoid and the earth's rotation rate.
constexpr double kWgs84EquatorialRadius = 6378.137;  // km
constexpr double kWgs84Flattening = 1.0 / 298.257223563;
constexpr double kWgs84PolarRadius = 6356.7523142;  // km, a (1 - f)
constexpr double kWgs84MeanRadius = 6371.0087714;   // km, (2a + b)/3
constexpr double kEarthRotationRate = 7.2921158553e-5;  // rad/s

// Seven doubles in the order the navigation stages address them.  They
// hold WGS84 values from construction on, so that an entry called before
// set-up never divides by zero; cdata() fills them again.
struct GConst {
    double pi = std::numbers::pi;               // (1) not read by the stages
    double radeg = kDegreesPerRadian;           // (2) degrees per radian
    double re = kWgs84EquatorialRadius;         // (3) equatorial radius, km
    double rmean = kWgs84MeanRadius;            // (4) mean radius (2a + b)/3, km
    double f = kWgs84Flattening;                // (5) flattening, not read by the stages
    double flatfac = (1.0 - kWgs84Flattening) * (1.0 - kWgs84Flattening);  // (6) (1 - f)^2
    double rotrate = kEarthRotationRate;  // (7) earth rotation rate, rad/s
};

// Fills the block.
void cdata(GConst& g);

}  // namespace zuzivurez::sibling
