// Low-precision analytic positions of the sun and the moon (Montenbruck
// and Gill, Satellite Orbits, 2000, section 3.3.2: about 0.1 % in
// distance and 1 arcminute in direction for the sun, a few arcminutes
// for the moon), ample for their point-mass attraction on a low orbit.
// The sun's series holds the perihelion fixed, so its longitude also
// falls behind by 12 arcseconds a year from 2000 (6 arcminutes by 2030).
#pragma once

namespace zuzivurez::sibling {

constexpr double kSunGM = 1.32712440018e11;  // km^3/s^2
constexpr double kMoonGM = 4902.800066;      // km^3/s^2

// Geocentric positions (km) in the mean equator and equinox of J2000 at
// tt_centuries Julian centuries of TT from J2000.0.
void sun_position(double tt_centuries, double r[3]);
void moon_position(double tt_centuries, double r[3]);

}  // namespace zuzivurez::sibling
