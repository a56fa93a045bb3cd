// The simulator's generated orbit against values worked independently:
// the sun-synchronous inclination from the secular J2 rate of the node,
// and the mean elements it hands to the propagator; and one orbit for
// passes of different starts.
#include "simulator/truth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "sibling/earth_time/daynum.h"
#include "simulator/pass.h"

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

// The argument of latitude given for the start holds there when the
// elements are a week older (carried back at the secular rate of the
// argument of latitude, a tenth of a per cent faster than the mean
// motion: 44 degrees in a week).
TEST(SimulatedOrbit, ArgumentOfLatitudeHoldsAtTheStartAfterAWeeksLead) {
    Options o;
    o.latitude_argument_deg = 200.0;
    o.element_epoch_lead_s = 7.0 * sibling::kSecondsPerDay;
    std::string error;
    auto orbit = make_orbit(o, sibling::jd(o.year, o.month, o.day), error);
    ASSERT_TRUE(orbit) << error;
    double ef[6];
    orbit->state(o.start_sec, ef);
    const double pi = std::acos(-1.0);
    const double incl = sun_synchronous_inclination(6378.137 + o.altitude_km, o.eccentricity);
    // z = r sin(i) sin(u); the velocity's z component has the sign of cos(u).
    const double sin_u = ef[2] / (std::hypot(ef[0], ef[1], ef[2]) * std::sin(incl * pi / 180.0));
    const double u = std::atan2(sin_u, std::copysign(std::sqrt(1.0 - sin_u * sin_u), ef[5]));
    EXPECT_NEAR(std::fmod(u * 180.0 / pi + 360.0, 360.0), o.latitude_argument_deg, 1.0);
}

// With an orbit epoch, passes of other starts fly the same orbit: the
// truth of a pass 23 hours after another, each simulated on its own,
// is the first pass's truth orbit (which runs on for the day after its
// element epoch) at the same instants.
TEST(SimulatedOrbit, OrbitEpochFixesTheOrbitWhateverTheStart) {
    Options first;
    first.orbit_epoch = UtcTime{2004, 4, 10, 6.0 * 3600.0};
    first.latitude_argument_deg = 200.0;
    first.duration = 600.0;
    Options later = first;
    later.day = 11;
    later.start_sec = first.start_sec - 3600.0;
    Pass pass;
    std::string error;
    ASSERT_TRUE(simulate(later, pass, error)) << error;
    auto orbit = make_orbit(first, sibling::jd(first.year, first.month, first.day), error);
    ASSERT_TRUE(orbit) << error;
    double worst = 0.0;
    for (const TruthRow& row : pass.truth) {
        double ef[6];
        orbit->state(sibling::kSecondsPerDay + row.sec, ef);
        worst =
            std::max(worst, std::hypot(ef[0] - row.ef[0], ef[1] - row.ef[1], ef[2] - row.ef[2]));
    }
    EXPECT_LT(worst, 1e-6);  // km
    // The node time and argument of latitude hold at the orbit epoch.
    double elem[6];
    generated_elements(later, sibling::jd(later.year, later.month, later.day), orbit_epoch(later),
                       elem);
    EXPECT_NEAR(std::fmod(elem[4] + elem[5], 360.0), 200.0, 1e-9);
}

}  // namespace
}  // namespace zuzivurez::simulator
