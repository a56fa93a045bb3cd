#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sibling/earth_time/astro.h"
#include "sibling/numeric/angles.h"

namespace zuzivurez::sibling {
namespace {

// The navigation needs the sun and the earth's rotation to about 0.01
// degrees; published values are quoted to better than that.
constexpr double kTolDeg = 0.01;

double hms(double h, double m, double s) { return 15.0 * (h + m / 60.0 + s / 3600.0); }

TEST(Astro, SiderealAngleMatchesPublishedValues) {
    struct Case {
        const char* source;
        int32_t year;
        double day;
        double expected_deg;
    };
    const Case cases[] = {
        // Meeus, Astronomical Algorithms, example 12.a: 1987 April 10, 0h UT,
        // apparent sidereal time 13h10m46.1351s.
        {"Meeus 12.a", 1987, 100.0, hms(13, 10, 46.1351)},
        // Meeus example 12.b: 1987 April 10, 19h21m00s UT, mean sidereal
        // time 8h34m57.0896s (the equation of the equinoxes, -0.23 s that
        // day, is far below the tolerance).
        {"Meeus 12.b", 1987, 100.0 + (19 * 3600 + 21 * 60) / 86400.0, hms(8, 34, 57.0896)},
        // The IAU 1982 mean sidereal time at J2000.0 (2000 January 1, 12h UT1):
        // 18.697374558 h; the equation of the equinoxes that day is -0.9 s.
        {"GMST at J2000.0", 2000, 1.5, 18.697374558 * 15.0},
    };
    for (const auto& c : cases) {
        double gha = -1.0;
        gha2000(c.year, c.day, gha);
        EXPECT_NEAR(gha, c.expected_deg, kTolDeg) << c.source;
        EXPECT_GE(gha, 0.0);
        EXPECT_LT(gha, 360.0);
    }
}

TEST(Astro, SiderealAngleAdvancesWithTheEarthsRotation) {
    double g0 = 0.0, g1 = 0.0;
    gha2000(2003, 100.25, g0);
    gha2000(2003, 100.25 + 1.0 / 1440.0, g1);  // one minute later
    EXPECT_NEAR(g1 - g0, 7.2921158553e-5 * 60.0 * kDegreesPerRadian, 1e-6);
    // A day of year past the end of the year runs on into the next one.
    gha2000(2003, 366.25, g0);
    gha2000(2004, 1.25, g1);
    EXPECT_NEAR(g0, g1, 1e-9);
}

// Earth-fixed unit vector of apparent right ascension and declination
// (true equator and equinox of date) at sidereal angle gha.
void earth_fixed(double ra_deg, double dec_deg, double gha_deg, double out[3]) {
    const double lon = (ra_deg - gha_deg) / kDegreesPerRadian, dec = dec_deg / kDegreesPerRadian;
    out[0] = std::cos(dec) * std::cos(lon);
    out[1] = std::cos(dec) * std::sin(lon);
    out[2] = std::sin(dec);
}

double angle_deg(const float af[3], const double b[3]) {
    const double a[3] = {static_cast<double>(af[0]), static_cast<double>(af[1]),
                         static_cast<double>(af[2])};
    const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    const double cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                             a[0] * b[1] - a[1] * b[0]};
    return std::atan2(std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]),
                      dot) *
           kDegreesPerRadian;
}

TEST(Astro, SunMatchesPublishedPositions) {
    struct Case {
        const char* source;
        int32_t year, doy;
        double sec, ra_deg, dec_deg, distance_au;
    };
    const Case cases[] = {
        // Meeus, Astronomical Algorithms, example 25.b (the full planetary
        // theory): 1992 October 13.0 TD (= October 12, 23:59:00.816 UTC,
        // TT - UTC = 59.184 s), apparent right ascension 13h13m30.749s,
        // declination -7 deg 47' 01.74", distance 0.99760853 au.
        {"Meeus 25.b", 1992, 286, 86400.0 - 59.184, hms(13, 13, 30.749),
         -(7 + 47 / 60.0 + 1.74 / 3600.0), 0.99760853},
        // March equinox 2000, March 20 07:35 UT (US Naval Observatory): the
        // apparent sun on the equator at the equinox (no distance quoted).
        {"equinox 2000", 2000, 80, 7 * 3600.0 + 35 * 60.0, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        float sun[3];
        double rs = 0.0;
        l_sun(c.year, c.doy, c.sec, sun, rs);
        double gha = 0.0;
        gha2000(c.year, c.doy + c.sec / 86400.0, gha);
        double expected[3];
        earth_fixed(c.ra_deg, c.dec_deg, gha, expected);
        EXPECT_NEAR(angle_deg(sun, expected), 0.0, kTolDeg) << c.source;
        EXPECT_NEAR(static_cast<double>(std::asin(sun[2])) * kDegreesPerRadian, c.dec_deg, kTolDeg)
            << c.source;
        EXPECT_NEAR(std::sqrt(sun[0] * sun[0] + sun[1] * sun[1] + sun[2] * sun[2]), 1.0, 1e-6);
        if (c.distance_au > 0.0) {
            EXPECT_NEAR(rs / 149597870.7, c.distance_au, 1e-6) << c.source;
        }
    }
}

// The segment ephemeris against the full computation at every time: across
// interval ends, backwards in time, and over midnight into the next year.
TEST(SunEphemeris, FollowsTheFullComputation) {
    // Interpolation over ten minutes of the sun's motion: about 1e-7 rad;
    // a float unit vector carries 6e-8.
    constexpr double kTolRad = 3e-7;
    struct Case {
        int32_t year, doy;
        double sec;
    };
    std::vector<Case> times;
    for (double sec = 43000.0; sec < 46000.0; sec += 37.3) times.push_back({2004, 100, sec});
    for (double sec = 45000.0; sec > 43000.0; sec -= 211.0) times.push_back({2004, 100, sec});
    for (double sec : {0.0, 599.999, 600.0, 86399.9}) times.push_back({2004, 366, sec});
    times.push_back({2005, 1, 0.5});
    SunEphemeris ephemeris;
    for (const Case& c : times) {
        float fast[3], full[3];
        double rs_fast = 0.0, rs_full = 0.0;
        ephemeris.direction(c.year, c.doy, c.sec, fast, rs_fast);
        l_sun(c.year, c.doy, c.sec, full, rs_full);
        double gap2 = 0.0;  // the chord between two unit vectors: their angle
        for (int i = 0; i < 3; ++i) {
            const double d = static_cast<double>(fast[i]) - static_cast<double>(full[i]);
            gap2 += d * d;
        }
        EXPECT_LT(std::sqrt(gap2), kTolRad) << c.year << " " << c.doy << " " << c.sec;
        EXPECT_NEAR(rs_fast, rs_full, 1.0) << c.sec;  // km
    }
}

}  // namespace
}  // namespace zuzivurez::sibling
