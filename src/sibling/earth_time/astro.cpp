#include "sibling/earth_time/astro.h"

#include <erfa.h>
#include <erfam.h>

#include <cmath>

#include "sibling/earth_time/daynum.h"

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

// Apparent geocentric direction of the sun in the true equator and
// equinox of date (unit vector), and its distance in au.
void apparent_sun_of_date(const Instant& t, double true_of_date[3], double& distance_au) {
    // Geometric direction from the geocentre to the sun, then annual
    // aberration from the earth's barycentric velocity (GCRS).
    double earth_helio[2][3], earth_bary[2][3];
    eraEpv00(t.tt1, t.tt2, earth_helio, earth_bary);
    double toward_sun[3] = {-earth_helio[0][0], -earth_helio[0][1], -earth_helio[0][2]};
    double direction[3];
    eraPn(toward_sun, &distance_au, direction);
    double v[3];
    for (int i = 0; i < 3; ++i) v[i] = earth_bary[1][i] / ERFA_DC;
    const double bm1 = std::sqrt(1.0 - (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    double apparent[3];
    eraAb(direction, v, distance_au, bm1, apparent);

    double npb[3][3];
    eraPnm06a(t.tt1, t.tt2, npb);
    eraRxp(npb, apparent, true_of_date);
}

// Rotates a true-of-date vector by the sidereal angle into the earth-fixed
// frame (polar motion ignored) and stores its unit vector.
void to_earth_fixed(const double true_of_date[3], double sidereal_angle, float sun[3]) {
    const double c = std::cos(sidereal_angle), s = std::sin(sidereal_angle);
    double earth_fixed[3] = {c * true_of_date[0] + s * true_of_date[1],
                             c * true_of_date[1] - s * true_of_date[0], true_of_date[2]};
    double norm = 0.0;
    double unit[3];
    eraPn(earth_fixed, &norm, unit);
    for (int i = 0; i < 3; ++i) sun[i] = static_cast<float>(unit[i]);
}

// Rate of the earth rotation angle, radians per second of UT1.
constexpr double kRotationRate = ERFA_D2PI * 1.00273781191135448 / ERFA_DAYSEC;

}  // namespace

void gha2000(int32_t y, double day, double& gha) {
    const double whole = std::floor(day);
    const Instant t = instant(jd(y, 1, static_cast<int32_t>(whole)), day - whole);
    gha = eraAnp(apparent_sidereal_angle(t)) * ERFA_DR2D;
    if (gha >= 360.0) gha = 0.0;  // an angle a hair below 2 pi
}

void l_sun(int32_t y, int32_t doy, double sec, float sun[3], double& rs) {
    const Instant t = instant(jd(y, 1, doy), sec / ERFA_DAYSEC);
    double true_of_date[3];
    double distance_au = 0.0;
    apparent_sun_of_date(t, true_of_date, distance_au);
    to_earth_fixed(true_of_date, apparent_sidereal_angle(t), sun);
    rs = distance_au * (ERFA_DAU / 1000.0);
}

void SunEphemeris::compute_node(int32_t daynum, double sec, Node& node) {
    const Instant t = instant(daynum, sec / ERFA_DAYSEC);
    double distance_au = 0.0;
    apparent_sun_of_date(t, node.true_of_date, distance_au);
    node.distance_km = distance_au * (ERFA_DAU / 1000.0);
    node.rotation_angle = eraEra00(t.utc1, t.utc2);
    node.sidereal_offset = eraAnpm(apparent_sidereal_angle(t) - node.rotation_angle);
}

void SunEphemeris::direction(int32_t y, int32_t doy, double sec, float sun[3], double& rs) {
    const int32_t daynum = valid_ && y == year_ && doy == doy_ ? daynum_ : jd(y, 1, doy);
    if (!valid_ || daynum != daynum_ || !(sec >= start_ && sec <= start_ + kInterval)) {
        const double start = std::floor(sec / kInterval) * kInterval;
        // Scan lines run forward: the end of one interval starts the next.
        const bool next = valid_ && daynum == daynum_ && start == start_ + kInterval;
        if (next) {
            first_ = last_;
        } else {
            compute_node(daynum, start, first_);
        }
        compute_node(daynum, start + kInterval, last_);
        year_ = y;
        doy_ = doy;
        daynum_ = daynum;
        start_ = start;
        valid_ = std::isfinite(start_);
    }
    const double w = (sec - start_) / kInterval;
    double true_of_date[3];
    for (int i = 0; i < 3; ++i) {
        true_of_date[i] =
            first_.true_of_date[i] + w * (last_.true_of_date[i] - first_.true_of_date[i]);
    }
    const double rotation = first_.rotation_angle + kRotationRate * (sec - start_);
    const double offset =
        first_.sidereal_offset + w * (last_.sidereal_offset - first_.sidereal_offset);
    to_earth_fixed(true_of_date, rotation + offset, sun);
    rs = first_.distance_km + w * (last_.distance_km - first_.distance_km);
}

}  // namespace zuzivurez::sibling
