#include "sibling/astro.h"

#include <erfa.h>
#include <erfam.h>

#include <cmath>

#include "sibling/daynum.h"

namespace zuzivurez::sibling {

namespace {

// One instant as two-part Julian dates of UTC (standing in for UT1) and TT.
struct Instant {
    double utc1, utc2;
    double tt1, tt2;
};

// daynum is the day number of the calendar day, frac the elapsed part of
// it (any value: whole days carry into the day number).
Instant instant(int32_t daynum, double frac) {
    const double whole = std::floor(frac);
    daynum += static_cast<int32_t>(whole);
    frac -= whole;
    int32_t y = 0, m = 0, d = 0;
    jddate(daynum, y, m, d);
    double delta_at = 0.0;
    if (eraDat(y, m, d, frac, &delta_at) < 0) delta_at = 0.0;
    Instant t;
    t.utc1 = daynum - 0.5;  // day numbers count from noon
    t.utc2 = frac;
    t.tt1 = t.utc1;
    t.tt2 = frac + (delta_at + ERFA_TTMTAI) / ERFA_DAYSEC;
    return t;
}

double apparent_sidereal_angle(const Instant& t) {
    return eraGst06a(t.utc1, t.utc2, t.tt1, t.tt2);
}

}  // namespace

void gha2000(int32_t y, double day, double& gha) {
    const double whole = std::floor(day);
    const Instant t = instant(jd(y, 1, static_cast<int32_t>(whole)), day - whole);
    gha = eraAnp(apparent_sidereal_angle(t)) * ERFA_DR2D;
    if (gha >= 360.0) gha = 0.0;  // an angle a hair below 2 pi
}

void l_sun(int32_t y, int32_t doy, double sec, float sun[3], double& rs) {
    const Instant t = instant(jd(y, 1, doy), sec / ERFA_DAYSEC);

    // Geometric direction from the geocentre to the sun, then annual
    // aberration from the earth's barycentric velocity (GCRS).
    double earth_helio[2][3], earth_bary[2][3];
    eraEpv00(t.tt1, t.tt2, earth_helio, earth_bary);
    double toward_sun[3] = {-earth_helio[0][0], -earth_helio[0][1], -earth_helio[0][2]};
    double distance_au = 0.0;
    double direction[3];
    eraPn(toward_sun, &distance_au, direction);
    double v[3];
    for (int i = 0; i < 3; ++i) v[i] = earth_bary[1][i] / ERFA_DC;
    const double bm1 = std::sqrt(1.0 - (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    double apparent[3];
    eraAb(direction, v, distance_au, bm1, apparent);

    // GCRS to the true equator and equinox of date, then to earth-fixed.
    double npb[3][3], no_polar_motion[3][3], to_earth_fixed[3][3];
    eraPnm06a(t.tt1, t.tt2, npb);
    eraIr(no_polar_motion);
    eraC2teqx(npb, apparent_sidereal_angle(t), no_polar_motion, to_earth_fixed);
    double earth_fixed[3];
    eraRxp(to_earth_fixed, apparent, earth_fixed);
    double norm = 0.0;
    double unit[3];
    eraPn(earth_fixed, &norm, unit);
    for (int i = 0; i < 3; ++i) sun[i] = static_cast<float>(unit[i]);
    rs = distance_au * (ERFA_DAU / 1000.0);
}

}  // namespace zuzivurez::sibling
