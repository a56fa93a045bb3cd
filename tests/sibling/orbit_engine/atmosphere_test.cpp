/*
 * Compares the density function with a separate copy of the layer table, evaluated by the plain
 * exponential formula. One test samples within each layer and checks that neighbouring table rows
 * join up; the other goes below the first base and far above the last.
 */
#include "sibling/orbit_engine/atmosphere.h"

#include <gtest/gtest.h>

#include <cmath>

// The exponential atmosphere against its published table (base height km,
// base density kg/m^3, scale height km), every layer, and beyond both ends.

namespace zuzivurez::sibling {
namespace {

struct Layer {
    double base, density, scale;
};
constexpr Layer kPublished[] = {
    {0, 1.225, 7.249},          {25, 3.899e-2, 6.349},     {30, 1.774e-2, 6.682},
    {40, 3.972e-3, 7.554},      {50, 1.057e-3, 8.382},     {60, 3.206e-4, 7.714},
    {70, 8.770e-5, 6.549},      {80, 1.905e-5, 5.799},     {90, 3.396e-6, 5.382},
    {100, 5.297e-7, 5.877},     {110, 9.661e-8, 7.263},    {120, 2.438e-8, 9.473},
    {130, 8.484e-9, 12.636},    {140, 3.845e-9, 16.149},   {150, 2.070e-9, 22.523},
    {180, 5.464e-10, 29.740},   {200, 2.789e-10, 37.105},  {250, 7.248e-11, 45.546},
    {300, 2.418e-11, 53.628},   {350, 9.518e-12, 53.298},  {400, 3.725e-12, 58.515},
    {450, 1.585e-12, 60.828},   {500, 6.967e-13, 63.822},  {600, 1.454e-13, 71.835},
    {700, 3.614e-14, 88.667},   {800, 1.170e-14, 124.64},  {900, 5.245e-15, 181.05},
    {1000, 3.019e-15, 268.00},
};

// Does not check that h lies in the layer, so the continuity check can evaluate a layer at the
// next one's base.
double layer_density(const Layer& l, double h) { return l.density * std::exp(-(h - l.base) / l.scale); }

TEST(Atmosphere, EveryLayerFromItsBaseToTheNext) {
    constexpr int n = static_cast<int>(std::size(kPublished));
    for (int k = 0; k < n; ++k) {
        const Layer& l = kPublished[k];
        SCOPED_TRACE(l.base);
        const double top = k + 1 < n ? kPublished[k + 1].base : l.base + 500.0;
        // 0.0 pins each base to the layer starting there: at 25 km the layer below gives about
        // 0.03894, not 0.03899. 0.999 stays just short of the next base.
        for (double f : {0.0, 0.3, 0.999}) {
            const double h = l.base + f * (top - l.base);
            // The tolerance scales with the density, since a fixed 1e-12 would exceed the values
            // themselves from 500 km up.
            EXPECT_NEAR(atmospheric_density(h), layer_density(l, h), 1e-12 * layer_density(l, h));
        }
        // The table is continuous to a few per cent: a check on its typing.
        if (k + 1 < n) {
            EXPECT_NEAR(layer_density(l, top) / kPublished[k + 1].density, 1.0, 0.06);
        }
    }
}

TEST(Atmosphere, BelowTheSurfaceAndAboveTheTopTheEndLayersContinue) {
    EXPECT_NEAR(atmospheric_density(-1.0), 1.225 * std::exp(1.0 / 7.249), 1e-12);
    const double h = 1800.0;
    // Compared as a ratio because the density here is far below 1e-12.
    EXPECT_NEAR(atmospheric_density(h) / (3.019e-15 * std::exp(-800.0 / 268.0)), 1.0, 1e-12);
}

}  // namespace
}  // namespace zuzivurez::sibling
