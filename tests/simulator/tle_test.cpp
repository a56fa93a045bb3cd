// The element set the simulator writes for the orbit-number entry: its
// mean motion recovers the generated orbit's semi-major axis.
#include "simulator/tle.h"

#include <gtest/gtest.h>

#include <string>

#include "sibling/orbit_engine/element_lines.h"
#include "support/element_recovery.h"

namespace zuzivurez::simulator {
namespace {

long double field(const std::string& line, std::size_t first, std::size_t last) {
    return std::stold(line.substr(first - 1, last - first + 1));
}

TEST(SimulatedElementSet, MeanMotionRecoversTheSemiMajorAxis) {
    struct Case {
        double a, e, incl;
    };
    for (const Case c : {Case{7088.0, 0.0011, 98.2}, Case{7500.0, 0.02, 45.0}}) {
        const double elem[6] = {c.a, c.e, c.incl, 100.0, 90.0, 30.0};
        std::string line1, line2;
        make_tle(elem, 2004, 101, 36000.0, 1234, line1, line2);
        ASSERT_EQ(line1.size(), 69u);
        ASSERT_EQ(line2.size(), 69u);
        EXPECT_EQ(line2[68] - '0', sibling::element_line_checksum(line2));
        EXPECT_EQ(line2.substr(2, 5), "99999");
        const long double n = field(line2, 53, 63), e = field(line2, 27, 33) * 1e-7L;
        EXPECT_NEAR(static_cast<double>(e), c.e, 1e-7);
        EXPECT_NEAR(static_cast<double>(field(line2, 9, 16)), c.incl, 1e-4);
        // Eight decimals of rev/day hold the axis to some 2 mm.
        const long double a = testing::recovered_axis_km(testing::kOrbitNumberEarth, n, e, field(line2, 9, 16));
        EXPECT_NEAR(static_cast<double>(a), c.a, 1e-4) << line2;
    }
}

}  // namespace
}  // namespace zuzivurez::simulator
