// The element sets the simulator writes: the recast of our mean elements
// recovers the generated orbit's semi-major axis through its mean motion,
// the lines read back as the fields they were written from, and the set
// fitted to a generated orbit follows the truth as an operational set
// would.
#include "simulator/tle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <string>

#include "orbit/sgp4.h"
#include "sibling/earth_time/daynum.h"
#include "sibling/earth_time/earth_frames.h"
#include "sibling/orbit_engine/element_lines.h"
#include "sibling/orbit_engine/element_seeding.h"
#include "simulator/pass.h"
#include "simulator/truth.h"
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
        format_tle(recast_elements(elem, 2004, 101, 36000.0), 1234, line1, line2);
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

// Earth-fixed position (km) of SGP4 at t seconds from 00:00 UTC of day
// number j0.
void sgp4_earth_fixed(orbit::Sgp4& model, int32_t j0, double t, double ef[6]) {
    double jd1 = 0.0, jd2 = 0.0, teme[6];
    utc_julian(j0, t, jd1, jd2);
    const double minutes =
        ((jd1 - model.epoch_jd1()) + (jd2 - model.epoch_jd2())) * sibling::kMinutesPerDay;
    ASSERT_EQ(model.propagate(minutes, teme, teme + 3), orbit::Sgp4::ok);
    sibling::teme_to_earth_fixed(jd1, jd2, teme, ef);
}

// Written lines pass the seeding's checks and read back, through SGP4,
// as the orbit of the fields: the drag term in its exponent field, angles
// that round up to 360 degrees as 0.
TEST(SimulatedElementSet, LinesReadBackAsTheirFields) {
    struct Case {
        double bstar, node, perigee;
        const char* node_columns;
    };
    const Case cases[] = {{0.0, 176.77917, 115.1105, "176.7792"},
                          {1.234567e-4, 359.99996, 0.00004, "  0.0000"},
                          {-6.5e-5, 0.00001, 359.99999, "  0.0000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node_columns);
        orbit::Sgp4::Elements el;
        el.epoch_year = 2004;
        el.epoch_day = 101.40972222;
        el.bstar = c.bstar;
        el.inclination_deg = 98.228;
        el.node_deg = c.node;
        el.eccentricity = 0.0011;
        el.perigee_deg = c.perigee;
        el.mean_anomaly_deg = 208.5227;
        el.mean_motion_rev_day = 14.53903183;
        std::string line1, line2;
        format_tle(el, 10000, line1, line2);
        int32_t year = 0, day = 0;
        double sec = 0.0;
        std::string error;
        ASSERT_TRUE(sibling::check_element_set(line1, line2, year, day, sec, error)) << error;
        EXPECT_EQ(line2.substr(17, 8), c.node_columns);
        EXPECT_EQ(line2.substr(63, 5), "10000");
        orbit::Sgp4 from_fields, from_lines;
        ASSERT_TRUE(from_fields.init(el, error)) << error;
        ASSERT_TRUE(from_lines.init(line1, line2, error)) << error;
        const int32_t j0 = sibling::jd(2004, 4, 10);
        for (double t : {35400.0, 35400.0 + 86400.0}) {
            double a[6], b[6];
            sgp4_earth_fixed(from_fields, j0, t, a);
            sgp4_earth_fixed(from_lines, j0, t, b);
            // Four decimals of a degree are 12 m on the orbit; a drag term
            // written wrong by a digit moves it kilometres in the day.
            EXPECT_LT(std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]), 0.05) << line1;
        }
    }
}

// A generated orbit's element set, fitted over the day after its epoch,
// follows the truth over that day and two days on within the kilometre or
// two of an operational set.
TEST(SimulatedElementSet, FittedSetFollowsTheTruthForDays) {
    Options o;
    o.duration = 600.0;
    o.element_epoch_lead_s = 2.0 * sibling::kSecondsPerDay;
    Pass pass;
    std::string error;
    ASSERT_TRUE(simulate(o, pass, error)) << error;
    ASSERT_TRUE(pass.tle_fit.has_value());
    const TleFit& fit = *pass.tle_fit;
    EXPECT_EQ(fit.line1, pass.tle_line1);
    EXPECT_EQ(fit.samples, 289);
    EXPECT_LT(fit.rms_km, 1.0);
    EXPECT_LT(fit.error_at_epoch_km, 1.5);
    EXPECT_LT(fit.error_after_day_km, 1.5);

    const int32_t j0 = sibling::jd(o.year, o.month, o.day);
    orbit::Sgp4 fitted;
    ASSERT_TRUE(fitted.init(pass.tle_line1, pass.tle_line2, error)) << error;
    double worst = 0.0;
    for (const TruthRow& row : pass.truth) {
        double ef[6];
        sgp4_earth_fixed(fitted, j0, row.sec, ef);
        worst =
            std::max(worst, std::hypot(ef[0] - row.ef[0], ef[1] - row.ef[1], ef[2] - row.ef[2]));
    }
    std::printf("element set two days after its epoch: %.3f km from the truth\n", worst);
    EXPECT_LT(worst, 3.0);
}

// The fit's coordinates hold on equatorial orbits, both ways round, and
// on an eccentric one: each set follows its truth over the fitted day.
TEST(SimulatedElementSet, FitHoldsOnEquatorialAndEccentricOrbits) {
    struct Case {
        double altitude_km, inclination_deg, eccentricity;
    };
    for (const Case c :
         {Case{710.0, 0.01, 0.0011}, Case{710.0, 179.9, 0.0}, Case{2000.0, 63.4, 0.05}}) {
        SCOPED_TRACE(c.inclination_deg);
        Options o;
        o.duration = 60.0;
        o.altitude_km = c.altitude_km;
        o.inclination_deg = c.inclination_deg;
        o.eccentricity = c.eccentricity;
        Pass pass;
        std::string error;
        ASSERT_TRUE(simulate(o, pass, error)) << error;
        ASSERT_TRUE(pass.tle_fit.has_value());
        EXPECT_LT(pass.tle_fit->rms_km, 1.0);
        EXPECT_LT(pass.tle_fit->error_at_epoch_km, 1.5);
        EXPECT_LT(pass.tle_fit->error_after_day_km, 1.5);
    }
}

}  // namespace
}  // namespace zuzivurez::simulator
