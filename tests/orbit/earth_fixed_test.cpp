/*
 * Checks the turn from inertial to earth-fixed coordinates and the distance of the sun through the
 * year. ecef is tested alone with a given hour angle, then eci2ecef, which takes a Julian day and
 * keeps a State between calls, is compared with the propagator's own conversion. The order of
 * calls on one State matters, since the first call also sets constants.
 */
#include "orbit/earth_fixed.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sibling/orbit_engine/propagator.h"
#include "time/calendar.h"

namespace zuzivurez::orbit {
namespace {

// Rotations of km-sized vectors in double precision.
constexpr double kTolerance = 1e-9;

TEST(Ecef, RotatesByTheHourAngleAndRemovesTheEarthsRotation) {
    const sibling::GConst g;
    const double omega = g.rotrate;
    struct Case {
        double gha;
        double pos[3], vel[3];
        double expected_pos[3], expected_vel[3];
    };
    // Position turns by the hour angle, then omega * (y, -x) of the turned position is added to
    // the turned velocity. At 90 degrees (1, 0, 0) becomes (0, -1, 0), so a body at rest gains
    // -omega in x.
    const Case cases[] = {
        // At rest on the x axis: the earth turns under it.
        {0.0, {7000, 0, 0}, {0, 0, 0}, {7000, 0, 0}, {0, -7000 * omega, 0}},
        {90.0, {1, 0, 0}, {0, 0, 0}, {0, -1, 0}, {-omega, 0, 0}},
        {180.0, {1, 2, 3}, {4, 5, 6}, {-1, -2, 3}, {-4 - 2 * omega, -5 + omega, 6}},
    };
    for (const Case& c : cases) {
        double pos[3], vel[3];
        ecef(g, c.gha, c.pos, c.vel, pos, vel);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(pos[i], c.expected_pos[i], kTolerance) << c.gha;
            EXPECT_NEAR(vel[i], c.expected_vel[i], kTolerance) << c.gha;
        }
        // The same rotation in place.
        double in_place_pos[3] = {c.pos[0], c.pos[1], c.pos[2]};
        double in_place_vel[3] = {c.vel[0], c.vel[1], c.vel[2]};
        // Outputs may overlay inputs, so the results must be the same to the bit.
        ecef(g, c.gha, in_place_pos, in_place_vel, in_place_pos, in_place_vel);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(in_place_pos[i], pos[i]);
            EXPECT_EQ(in_place_vel[i], vel[i]);
        }
    }
}

TEST(Eci2ecef, FillsTheConstantsOnTheFirstCallOnly) {
    auto st = std::make_unique<State>();
    sibling::GConst g;
    const double rotrate = g.rotrate;
    const double state[6] = {7000, 0, 0, 0, 7.5, 0};
    double julday = 0.0;
    timing::yds2jul(2004, 100, 3600.0, julday);
    double out[6];
    // Zeroing the rate makes a refill visible: the first call must restore it, and the second must
    // leave the zero alone.
    g.rotrate = 0.0;
    eci2ecef(*st, g, julday, state, out);
    EXPECT_EQ(g.rotrate, rotrate);
    g.rotrate = 0.0;
    eci2ecef(*st, g, julday, state, out);
    EXPECT_EQ(g.rotrate, 0.0);
}

TEST(Eci2ecef, AgreesWithThePropagatorsEarthFixedFrame) {
    auto st = std::make_unique<State>();
    sibling::GConst g;
    const double state[6] = {-2100.5, 4800.25, 4750.0, 1.2, -5.1, 5.6};
    // Start of day, one hour in and the last full second.
    for (double sec : {0.0, 3600.0, 86399.0}) {
        double julday = 0.0;
        timing::yds2jul(2004, 100, sec, julday);
        double out[6], expected[6];
        eci2ecef(*st, g, julday, state, out);
        sibling::inertial_to_earth_fixed(2004, 100, sec, state, expected);
        // The hour-angle rotation leaves out the small terms of the
        // propagator's frame (metres); a wrong sense, unit or day of the
        // rotation would show as kilometres.
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], expected[i], 0.01) << sec;
        for (int i = 3; i < 6; ++i) EXPECT_NEAR(out[i], expected[i], 1e-5) << sec;
    }
}

TEST(Earthsundist, PerihelionInEarlyJanuaryAphelionInEarlyJuly) {
    int nearest = 0, farthest = 0;
    // Starting values lie outside the possible range, so the first day replaces both.
    double least = 2.0, most = 0.0;
    for (int day = 1; day <= 365; ++day) {
        const double d = earthsundist(day, 12.0);
        if (d < least) least = d, nearest = day;
        if (d > most) most = d, farthest = day;
    }
    EXPECT_NEAR(nearest, 3, 1);
    EXPECT_NEAR(farthest, 186, 1);
    // The 0.00014 term follows twice the anomaly, so it is subtracted at both extremes, giving
    // 0.98329 and 1.01671.
    EXPECT_NEAR(least, 1.00014 - 0.01671 - 0.00014, 1e-5);
    EXPECT_NEAR(most, 1.00014 + 0.01671 - 0.00014, 1e-5);
    // The hour moves the day on.
    EXPECT_EQ(earthsundist(100, 24.0), earthsundist(101, 0.0));
}

}  // namespace
}  // namespace zuzivurez::orbit
