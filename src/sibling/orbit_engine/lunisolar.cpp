/*
 * Evaluates short trigonometric series for where the sun and the moon stand as seen from the
 * earth. Both series start from angles that grow linearly with time, add periodic terms to reach
 * ecliptic longitude, latitude and distance, and pass these to one shared rotation into equatorial
 * axes. No state is kept, so calls may come in any order.
 */
#include "sibling/orbit_engine/lunisolar.h"

#include <cmath>

#include "sibling/numeric/angles.h"

namespace zuzivurez::sibling {
namespace {

// The periodic terms of the angles are in arcseconds; this factor makes them radians, so the sun's
// 6892 becomes about 0.0334 rad, or 1.91 degrees.
constexpr double kArcsec = kRadiansPerDegree / 3600.0;
constexpr double kObliquityJ2000 = 23.43929111 * kRadiansPerDegree;

// Ecliptic longitude, latitude and distance to the equator of J2000.
void from_ecliptic(double lon, double lat, double dist, double r[3]) {
    const double x = dist * std::cos(lat) * std::cos(lon);
    const double y = dist * std::cos(lat) * std::sin(lon);
    const double z = dist * std::sin(lat);
    const double ce = std::cos(kObliquityJ2000), se = std::sin(kObliquityJ2000);
    // The x axis points to the equinox, which lies in both planes, so only y and z turn by the
    // obliquity.
    r[0] = x;
    r[1] = ce * y - se * z;
    r[2] = se * y + ce * z;
}

}  // namespace

void sun_position(double t, double r[3]) {
    const double m = (357.5256 + 35999.049 * t) * kRadiansPerDegree;
    const double lon = 282.9400 * kRadiansPerDegree + m + 6892.0 * kArcsec * std::sin(m) +
                       72.0 * kArcsec * std::sin(2.0 * m);
    // The factor 1e6 leaves kilometres: 147.099 million at m = 0 (perihelion), 152.097 million at
    // m = 180 degrees.
    const double dist = (149.619 - 2.499 * std::cos(m) - 0.021 * std::cos(2.0 * m)) * 1.0e6;
    from_ecliptic(lon, 0.0, dist, r);
}

void moon_position(double t, double r[3]) {
    // Mean longitude (referred to the equinox of J2000), the moon's and
    // the sun's mean anomalies, the argument of latitude and the mean
    // elongation.
    const double l0 = (218.31617 + 481267.88088 * t - 1.3972 * t) * kRadiansPerDegree;
    const double l = (134.96292 + 477198.86753 * t) * kRadiansPerDegree;
    const double lp = (357.52543 + 35999.04944 * t) * kRadiansPerDegree;
    const double f = (93.27283 + 483202.01873 * t) * kRadiansPerDegree;
    const double d = (297.85027 + 445267.11135 * t) * kRadiansPerDegree;

    const double lon =
        l0 + kArcsec * (22640.0 * std::sin(l) + 769.0 * std::sin(2.0 * l) -
                        4586.0 * std::sin(l - 2.0 * d) + 2370.0 * std::sin(2.0 * d) -
                        668.0 * std::sin(lp) - 412.0 * std::sin(2.0 * f) -
                        212.0 * std::sin(2.0 * l - 2.0 * d) - 206.0 * std::sin(l + lp - 2.0 * d) +
                        192.0 * std::sin(l + 2.0 * d) - 165.0 * std::sin(lp - 2.0 * d) +
                        148.0 * std::sin(l - lp) - 125.0 * std::sin(d) -
                        110.0 * std::sin(l + lp) - 55.0 * std::sin(2.0 * f - 2.0 * d));
    // Needs lon first: lon - l0 is the sum of the periodic longitude terms, which moves the moon
    // along its orbit and so shifts its argument of latitude.
    const double lat =
        kArcsec * (18520.0 * std::sin(f + lon - l0 + kArcsec * (412.0 * std::sin(2.0 * f) +
                                                                541.0 * std::sin(lp))) -
                   526.0 * std::sin(f - 2.0 * d) + 44.0 * std::sin(l + f - 2.0 * d) -
                   31.0 * std::sin(-l + f - 2.0 * d) - 25.0 * std::sin(-2.0 * l + f) -
                   23.0 * std::sin(lp + f - 2.0 * d) + 21.0 * std::sin(-l + f) +
                   11.0 * std::sin(-lp + f - 2.0 * d));
    const double dist = 385000.0 - 20905.0 * std::cos(l) - 3699.0 * std::cos(2.0 * d - l) -
                        2956.0 * std::cos(2.0 * d) - 570.0 * std::cos(2.0 * l) +
                        246.0 * std::cos(2.0 * l - 2.0 * d) - 205.0 * std::cos(lp - 2.0 * d) -
                        171.0 * std::cos(l + 2.0 * d) - 152.0 * std::cos(l + lp - 2.0 * d);
    from_ecliptic(lon, lat, dist, r);
}

}  // namespace zuzivurez::sibling
