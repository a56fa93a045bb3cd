// The mean semi-major axis that the published initialisation of the
// two-line element model recovers from a Kozai mean motion, with the
// secular J2 term, typed in from that initialisation for checking the
// code's own recoveries against.
#pragma once

#include <cmath>
#include <numbers>

namespace zuzivurez::testing {

struct TwoLineEarth {
    long double gm, re, j2;  // km^3/s^2, km
};
// The earth models of the element sets: WGS-72 for seeding and SGP4, the
// orbit-number entry's own.
constexpr TwoLineEarth kWgs72Earth{398600.8L, 6378.135L, 0.001082616L};
constexpr TwoLineEarth kOrbitNumberEarth{398600.5L, 6378.137L, 0.00108263L};

// Semi-major axis (km) of mean motion n (rev/day), eccentricity e and
// inclination (degrees).
inline long double recovered_axis_km(const TwoLineEarth& earth, long double n_rev_day,
                                     long double e, long double incl_deg) {
    const long double pi = std::numbers::pi_v<long double>;
    const long double re = earth.re;
    const long double c = std::cos(incl_deg * pi / 180.0L);
    const long double xn = 2.0L * pi * n_rev_day / 1440.0L;
    const long double a1 = std::pow(60.0L * std::sqrt(earth.gm / (re * re * re)) / xn, 2.0L / 3.0L);
    const long double b = 0.75L * earth.j2 * (3.0L * c * c - 1.0L);
    const long double beta = 1.0L - e * e;
    const long double d1 = b / (a1 * a1 * std::sqrt(beta) * beta);
    const long double a0 = a1 * (1.0L - d1 * (1.0L / 3.0L + d1 * (1.0L + 134.0L / 81.0L * d1)));
    return re * a0 / (1.0L - b / (beta * std::sqrt(beta) * a0 * a0));
}

}  // namespace zuzivurez::testing
