// Keplerian elements and mean elements.
//
// Element sets are six doubles: semi-major axis a (km), eccentricity e,
// inclination i, right ascension of the ascending node, argument of
// perigee and mean anomaly (degrees), in the inertial frame of their
// epoch day.  Mean elements differ from osculating ones by the
// first-order short-period perturbations of J2, which are found by
// averaging: the J2 rates of the nonsingular elements (a, e cos w,
// e sin w, i, node, w + M) along the mean ellipse are expanded in a
// Fourier series of the mean anomaly and integrated term by term, so
// that the periodic parts have zero mean over one revolution.  The same
// map serves both ways (mean -> osculating directly, osculating -> mean by
// fixed-point iteration), which makes the pair consistent to rounding.
#pragma once

#include "sibling/earth_time/constants.h"

namespace zuzivurez::sibling {

struct ElementConstants {
    double gm;      // km^3/s^2
    double j2;
    double radius;  // km
};

// The constants of the stored mean elements: the gravitational parameter
// and J2 that orbit determination hands to vec2mean, with the equatorial
// radius of the constants block.
constexpr ElementConstants kElementConstants{398600.5, 0.0010826269863173366,
                                             kWgs84EquatorialRadius};

// Osculating elements of an inertial state (km, km/s); false for a state
// that is not finite or not a bound orbit.
bool state_to_elements(const double state[6], double gm, double elem[6]);
// Inertial state of osculating elements.
void elements_to_state(const double elem[6], double gm, double state[6]);

// Osculating elements of mean elements (e < 1, a > 0 assumed).
void mean_to_osculating(const double mean[6], const ElementConstants& k, double osc[6]);
// Mean elements of osculating ones; false when the iteration leaves the
// bound orbits or does not converge.
bool osculating_to_mean(const double osc[6], const ElementConstants& k, double mean[6]);

}  // namespace zuzivurez::sibling
