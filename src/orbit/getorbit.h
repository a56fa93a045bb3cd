// Revolution number and element lines of the spacecraft from the latest
// NORAD two-line element file.
#pragma once

#include <cstdint>

#include "orbit/state.h"

namespace zuzivurez::orbit {

constexpr int kElementLineLength = 69;
constexpr int kElementFileNameLength = 128;

// The orbit number's own two-line element earth model, apart on purpose
// from the navigation's constants and from the WGS-72 constants of the
// element seeding: the orbit number is defined with these values and
// must not move when those change.  Element lines written for it (the
// simulator's) recover their mean motion with the same values.
struct TwoLineEarthModel {
    double gm;  // km^3/s^2
    double re;  // km
    double j2;
};
constexpr TwoLineEarthModel kTwoLineEarth{398600.5, 6378.137, 0.00108263};

// Revolution number orbnum at (year, day of year, millisecond of day)
// from the most recent element file of the last 30 days.  ierr = 0 on
// success, 1 on failure (line1, line2 untouched), 2 when the element set
// has no usable mean motion (the orbit of the last good set is used; with
// none, orbnum = 0).  line1, line2: 69 characters, no terminator.  A
// time outside years 1 .. 9999, days 1 .. 366 or milliseconds 0 .. 86400999
// fails before any file is read; so does (with the "Error reading " line)
// a pair with a short or unchecked line, a field out of its columns, a
// blank field, or an impossible epoch day, mean motion or eccentricity.
void getorbit(State& state, int32_t year, int32_t day, int32_t msec, int32_t& orbnum,
              int32_t& ierr, char line1[kElementLineLength], char line2[kElementLineLength]);

// The expanded, blank-padded name of the element file of (year, day).
void selfilnm(int32_t year, int32_t day, char name[kElementFileNameLength]);

// Eccentric anomaly (radians, reduced modulo 2 pi with the sign of the
// result) for mean anomaly m (radians) and eccentricity e.
double dkeplr(double m, double e);

}  // namespace zuzivurez::orbit
