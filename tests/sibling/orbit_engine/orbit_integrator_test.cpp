#include "sibling/orbit_engine/orbit_integrator.h"

#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <cmath>

#include "sibling/orbit_engine/atmosphere.h"
#include "sibling/orbit_engine/lunisolar.h"

// The forces on their own, each against a computation made here from
// ERFA and first principles.

namespace zuzivurez::sibling {
namespace {

TEST(Forces, SunAndMoonAreRotatedIntoTheTrueEquatorOfTheEpochDay) {
    // 2020 day 200, 13:53:20 UTC: precession alone has turned the equinox
    // by a quarter of a degree since J2000.
    EpochDay epoch;
    make_epoch_day(2020, 200, epoch);
    const double t = 50000.0;
    // TT of 00:00 UTC and of t seconds later, through ERFA's leap seconds.
    auto tt_of = [](double utc1, double utc2, double& tt1, double& tt2) {
        double tai1, tai2;
        ASSERT_EQ(eraUtctai(utc1, utc2, &tai1, &tai2), 0);
        ASSERT_EQ(eraTaitt(tai1, tai2, &tt1, &tt2), 0);
    };
    double utc1, utc2, tt1, tt2, tt01, tt02;
    ASSERT_EQ(eraCal2jd(2020, 7, 18, &utc1, &utc2), 0);  // day 200 of a leap year
    ASSERT_EQ(utc1 + utc2, epoch.jd0);
    tt_of(utc1, utc2 + t / 86400.0, tt1, tt2);
    tt_of(utc1, utc2, tt01, tt02);
    const double centuries = (tt1 - 2451545.0 + tt2) / 36525.0;
    const double tt_minus_utc = (tt01 - utc1) + (tt02 - utc2);
    // The frame is the true equator and equinox of 00:00 of the day (TT
    // and UTC differ by a minute there: 2e-11 rad of precession).
    double npb[3][3];
    eraPnm06a(utc1, utc2, npb);

    double sun[3], moon[3];
    sun_and_moon(epoch, tt_minus_utc, t, sun, moon);

    double sun2000[3], moon2000[3], want_sun[3], want_moon[3];
    sun_position(centuries, sun2000);
    moon_position(centuries, moon2000);
    eraRxp(npb, sun2000, want_sun);
    eraRxp(npb, moon2000, want_moon);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(sun[i], want_sun[i], 1e-9 * eraPm(want_sun)) << i;
        EXPECT_NEAR(moon[i], want_moon[i], 1e-9 * eraPm(want_moon)) << i;
    }
    // And the rotation is a real one: the series' sun of date lies well
    // away from the J2000 one.
    EXPECT_GT(eraSepp(sun, sun2000), 0.2 * ERFA_DD2R);
}

TEST(Forces, DragOpposesTheVelocityRelativeToTheTurningAtmosphere) {
    // Nominal ballistic factor 0.01 m^2/kg: a = -1/2 rho B |v_r| v_r.
    constexpr double kBallistic = 0.01;
    constexpr double kEarthRate = 7.2921158553e-5;
    struct Case {
        double r[3], v[3];
        double cdrg;
    };
    const Case cases[] = {
        {{6778.137, 0.0, 0.0}, {0.0, 7.67, 0.0}, 1.0},         // over the equator, prograde
        {{0.0, -6778.137, 0.0}, {-1.0, 0.0, 7.6}, 2.5},         // polar, crossing the equator
        {{3000.0, 2000.0, 5500.0}, {-5.0, 5.0, 1.5}, 0.5},      // mid-latitudes, low
    };
    for (const Case& c : cases) {
        const double y[6] = {c.r[0], c.r[1], c.r[2], c.v[0], c.v[1], c.v[2]};
        double acc[3] = {1e-3, -2e-3, 3e-3};  // added to
        add_drag(c.cdrg, y, acc);

        // Geodetic height on the WGS 84 ellipsoid.
        double r_m[3] = {c.r[0] * 1000.0, c.r[1] * 1000.0, c.r[2] * 1000.0};
        double lon, lat, height_m;
        ASSERT_EQ(eraGc2gd(1, r_m, &lon, &lat, &height_m), 0);
        const double rho = atmospheric_density(height_m / 1000.0);
        // Velocity relative to air that turns with the earth: v - w x r.
        const double vr[3] = {c.v[0] + kEarthRate * c.r[1], c.v[1] - kEarthRate * c.r[0], c.v[2]};
        const double speed = std::sqrt(vr[0] * vr[0] + vr[1] * vr[1] + vr[2] * vr[2]);
        const double k = 0.5 * c.cdrg * kBallistic * rho * speed * 1000.0;  // 1/m -> 1/km
        const double base[3] = {1e-3, -2e-3, 3e-3};
        for (int i = 0; i < 3; ++i) {
            const double drag = -k * vr[i];
            // The model takes the height within some 20 m of the geodetic one.
            EXPECT_NEAR(acc[i] - base[i], drag, 2e-3 * std::fabs(k * speed)) << i;
        }
    }
}

}  // namespace
}  // namespace zuzivurez::sibling
