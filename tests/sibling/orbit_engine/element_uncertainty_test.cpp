// How well elements are known: a seeded state's uncertainty against the
// energy of a circular orbit, and the growth of a prediction's uncertainty
// with the age of the elements.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "sibling/orbit_engine/element_uncertainty.h"
#include "sibling/orbit_engine/mean_elements.h"

namespace zuzivurez::sibling {
namespace {

TEST(ElementUncertainty, SeededSemiMajorAxisFollowsTheOrbitsEnergy) {
    // A circular polar orbit: the energy changes with the radius (δa = 2 δr)
    // and the speed along the track (δa = 2 a δv / v), not across.
    const double a = 7078.0;
    const double v = std::sqrt(kElementConstants.gm / a);
    const double state[6] = {a, 0.0, 0.0, 0.0, 0.0, v};
    struct Case {
        StateAccuracy accuracy;
        double sigma_a;  // km
    };
    const Case cases[] = {
        {{1.0, 0.0}, 2.0},
        {{0.0, 0.001}, 2.0 * a * 0.001 / v},
        {{1.0, 0.001}, std::hypot(2.0, 2.0 * a * 0.001 / v)},
    };
    for (const Case& c : cases) {
        double sigma[6];
        ASSERT_TRUE(seeded_sigmas(state, c.accuracy, sigma));
        // The mean elements' J2 terms change the partials by about J2.
        EXPECT_NEAR(sigma[0], c.sigma_a, 2e-3 * c.sigma_a) << c.accuracy.position_km;
    }
    const double unbound[6] = {a, 0.0, 0.0, 0.0, 0.0, 2.0 * v};
    double sigma[6];
    EXPECT_FALSE(seeded_sigmas(unbound, kSeedAccuracy, sigma));
}

TEST(ElementUncertainty, PredictionLoosensWithAgeAndDrag) {
    const double elem[6] = {7078.0, 0.001, 98.2, 100.0, 90.0, 30.0};
    double day[6], two_days[6], fresh[6];
    prediction_variance(elem, 1.0, 86400.0, day);
    prediction_variance(elem, 1.0, 2.0 * 86400.0, two_days);
    prediction_variance(elem, 1.0, 0.0, fresh);
    // An unmodelled along-track acceleration: a linear, u quadratic in the age.
    EXPECT_EQ(fresh[0], 0.0);
    EXPECT_NEAR(two_days[0], 4.0 * day[0], 1e-12 * day[0]);
    EXPECT_NEAR(two_days[5] - fresh[5], 16.0 * (day[5] - fresh[5]), 1e-9 * day[5]);
    // The force model's displacement frees the other elements however
    // young the elements: a few metres seen from the centre.
    for (int e = 1; e < 5; ++e) {
        EXPECT_GT(fresh[e], 0.0) << e;
        EXPECT_EQ(day[e], fresh[e]) << e;
    }
    EXPECT_NEAR(std::sqrt(fresh[2]) * std::numbers::pi / 180.0 * elem[0], 0.005, 1e-9);
    // A lower orbit meets more drag, whose density is uncertain.
    double low[6];
    const double elem_low[6] = {6778.0, 0.001, 97.0, 100.0, 90.0, 30.0};
    prediction_variance(elem_low, 1.0, 86400.0, low);
    EXPECT_GT(low[0], 10.0 * day[0]);
}

TEST(ElementUncertainty, DifferencesWrapAndTakeTheArgumentOfLatitude) {
    const double to[6] = {7000.0, 0.002, 98.0, 359.5, 10.0, 355.0};
    const double from[6] = {6999.0, 0.001, 97.0, 0.5, 350.0, 5.0};
    double diff[6];
    fit_difference(to, from, diff);
    const double want[6] = {1.0, 0.001, 1.0, -1.0, 20.0, 10.0};
    for (int e = 0; e < 6; ++e) EXPECT_NEAR(diff[e], want[e], 1e-9) << e;
}

}  // namespace
}  // namespace zuzivurez::sibling
