#include "sibling/earth_time/constants.h"

#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

namespace zuzivurez::sibling {
namespace {

// The block against ERFA's WGS 84 ellipsoid and its sidereal rotation.
TEST(Constants, CdataFillsTheBlockWithTheWgs84Earth) {
    GConst g;
    g.pi = g.radeg = g.re = g.rmean = g.f = g.flatfac = g.rotrate = 0.0;
    cdata(g);

    double a_m = 0.0, f = 0.0;
    ASSERT_EQ(eraEform(ERFA_WGS84, &a_m, &f), 0);
    const double a = a_m / 1000.0, b = a * (1.0 - f);
    EXPECT_DOUBLE_EQ(g.pi, ERFA_DPI);
    EXPECT_DOUBLE_EQ(g.radeg, ERFA_DR2D);
    EXPECT_DOUBLE_EQ(g.re, a);
    EXPECT_DOUBLE_EQ(g.f, f);
    EXPECT_DOUBLE_EQ(g.flatfac, (1.0 - f) * (1.0 - f));
    EXPECT_NEAR(g.rmean, (2.0 * a + b) / 3.0, 1e-7);  // the block carries 11 digits

    // The rate of Greenwich mean sidereal time at J2000, from one day of it.
    const double gmst0 = eraGmst06(ERFA_DJ00, 0.0, ERFA_DJ00, 0.0);
    const double gmst1 = eraGmst06(ERFA_DJ00, 1.0, ERFA_DJ00, 1.0);
    const double rate = (eraAnp(gmst1 - gmst0) + ERFA_D2PI) / ERFA_DAYSEC;
    EXPECT_NEAR(g.rotrate, rate, 1e-15);
}

}  // namespace
}  // namespace zuzivurez::sibling
