// The simulator's generated orbit against values worked independently:
// the sun-synchronous inclination from the secular J2 rate of the node,
// and the mean elements it hands to the propagator.
#include "simulator/truth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sibling/earth_time/daynum.h"

namespace zuzivurez::simulator {
namespace {

// The node of a near-circular orbit turns at -3/2 n J2 (re/p)^2 cos i
// (rad/s); sun-synchronous, it turns once per tropical year.
TEST(SimulatedOrbit, SunSynchronousInclinationTurnsTheNodeOncePerTropicalYear) {
    const double mu = 398600.4418, j2 = 1.08263e-3, re = 6378.137, pi = std::acos(-1.0);
    const double year_rate = 2.0 * pi / (365.2421897 * 86400.0);
    struct Case {
        double altitude_km, e;
    };
    for (const Case c : {Case{700.0, 0.0}, Case{710.0, 0.0011}, Case{1200.0, 0.01}}) {
        const double a = re + c.altitude_km;
        const double incl = sun_synchronous_inclination(a, c.e);
        const double p = a * (1.0 - c.e * c.e);
        const double n = std::sqrt(mu / (a * a * a));
        const double node_rate = -1.5 * n * j2 * (re / p) * (re / p) * std::cos(incl * pi / 180.0);
        EXPECT_NEAR(node_rate / year_rate, 1.0, 1e-9) << c.altitude_km;
    }
    // The familiar figure: 98.19 degrees at 700 km.
    EXPECT_NEAR(sun_synchronous_inclination(re + 700.0, 0.0), 98.19, 0.01);
}

TEST(SimulatedOrbit, GeneratedElementsCarryTheOptionsOrbit) {
    Options o;
    o.altitude_km = 820.0;
    o.eccentricity = 0.0123;
    double elem[6];
    for (double& x : elem) x = std::numeric_limits<double>::quiet_NaN();
    generated_elements(o, sibling::jd(o.year, o.month, o.day), o.start_sec - 600.0, elem);
    const double a = 6378.137 + 820.0;
    EXPECT_DOUBLE_EQ(elem[0], a);
    EXPECT_EQ(elem[1], 0.0123);
    EXPECT_DOUBLE_EQ(elem[2], sun_synchronous_inclination(a, 0.0123));
    EXPECT_EQ(elem[4], 90.0);  // frozen perigee
    for (int k : {3, 5}) {
        EXPECT_GE(elem[k], 0.0) << k;
        EXPECT_LT(elem[k], 360.0) << k;
    }
    // A given inclination is taken as it stands.
    o.inclination_deg = 63.4;
    generated_elements(o, sibling::jd(o.year, o.month, o.day), o.start_sec - 600.0, elem);
    EXPECT_EQ(elem[2], 63.4);
}

}  // namespace
}  // namespace zuzivurez::simulator
