#include <gtest/gtest.h>

#include "sibling/earth_time/constants.h"

namespace zuzivurez::sibling {
namespace {

TEST(Constants, CdataFillsTheWgs84Block) {
    GConst g;
    g.radeg = 0.0;
    g.re = 0.0;
    g.flatfac = 0.0;
    cdata(g);
    const double a = 6378.137, f = 1.0 / 298.257223563, b = a * (1.0 - f);
    EXPECT_DOUBLE_EQ(g.radeg, 180.0 / 3.14159265358979323846);
    EXPECT_EQ(g.re, a);
    EXPECT_NEAR(g.rmean, (2.0 * a + b) / 3.0, 1e-6);  // the block carries 11 digits
    EXPECT_DOUBLE_EQ(g.flatfac, (1.0 - f) * (1.0 - f));
    EXPECT_EQ(g.rotrate, 7.2921158553e-5);
}

}  // namespace
}  // namespace zuzivurez::sibling
