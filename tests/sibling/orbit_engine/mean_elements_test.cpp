#include "sibling/orbit_engine/mean_elements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zuzivurez::sibling {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr ElementConstants kEarth{398600.5, 1.08263e-3, 6378.137};

// On a circular orbit the first-order short-period J2 terms have a closed
// form in the argument of latitude u:
//   di = 3/8 J2 (R/a)^2 sin 2i cos 2u,   dnode = 3/4 J2 (R/a)^2 cos i sin 2u.
TEST(MeanElements, ShortPeriodInclinationAndNodeOfACircularOrbit) {
    const double a = 7000.0;
    const double k = kEarth.j2 * (kEarth.radius / a) * (kEarth.radius / a);
    for (double inc : {28.5, 63.4, 90.0, 98.2, 120.0, 151.0}) {
        for (double u : {0.0, 20.0, 45.0, 100.0, 200.0, 300.0}) {
            SCOPED_TRACE(::testing::Message() << "i " << inc << " u " << u);
            const double mean[6] = {a, 0.0, inc, 40.0, 0.0, u};
            double osc[6];
            mean_to_osculating(mean, kEarth, osc);
            const double di = 0.375 * k * std::sin(2.0 * inc * kDeg) * std::cos(2.0 * u * kDeg);
            const double dnode = 0.75 * k * std::cos(inc * kDeg) * std::sin(2.0 * u * kDeg);
            EXPECT_NEAR((osc[2] - inc) * kDeg, di, 1e-12);
            EXPECT_NEAR((osc[3] - 40.0) * kDeg, dnode, 1e-12);
        }
    }
}

// Angles just above zero stay there: none may come out a turn too high.
TEST(MeanElements, AnglesBelowOneDegreeStayBelowOneDegree) {
    for (double angle : {0.0, 1e-12, 0.25, 0.999}) {
        SCOPED_TRACE(angle);
        const double mean[6] = {7077.7, 0.0011, 98.2, angle, angle, angle};
        double osc[6], back[6];
        mean_to_osculating(mean, kEarth, osc);
        ASSERT_TRUE(osculating_to_mean(osc, kEarth, back));
        for (int q = 3; q < 6; ++q) {
            EXPECT_GE(back[q], 0.0) << q;
            EXPECT_LT(back[q], 360.0) << q;
            if (angle > 0.0) {
                EXPECT_NEAR(back[q], angle, 1e-9) << q;
            }
        }
    }
    // A state at perigee on the ascending node: every angle is 0 up to
    // rounding, and reported inside [0, 360).
    const double mu = kEarth.gm;
    for (double inc : {30.0, 98.2, 150.0}) {
        const double rp = 6900.0, e = 0.01;
        const double vp = std::sqrt(mu * (1.0 + e) / rp);
        const double state[6] = {rp, 0.0, 0.0, 0.0, vp * std::cos(inc * kDeg), vp * std::sin(inc * kDeg)};
        double elem[6];
        ASSERT_TRUE(state_to_elements(state, mu, elem));
        EXPECT_NEAR(elem[1], e, 1e-12);
        EXPECT_NEAR(elem[2], inc, 1e-12);
        for (int q = 3; q < 6; ++q) {
            EXPECT_GE(elem[q], 0.0) << q;
            EXPECT_LT(elem[q], 360.0) << q;
            EXPECT_NEAR(std::remainder(elem[q], 360.0), 0.0, 1e-9) << q;
        }
    }
}

}  // namespace
}  // namespace zuzivurez::sibling
