// SGP4 against the published verification set: every element set of the
// set, at every time of its expected states.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "orbit/sgp4.h"

namespace zuzivurez::orbit {
namespace {

struct Case {
    std::string line1, line2;
    double start = 0, stop = 0, step = 0;  // minutes, after column 69 of line 2
    struct Row {
        double t, r[3], v[3];
    };
    std::vector<Row> rows;
};

std::map<std::string, Case> verification_set() {
    std::map<std::string, Case> cases;
    std::ifstream tle(ZZ_SOURCE_DIR "/tests/data/sgp4/sgp4_ver.tle");
    std::string line, pending;
    while (std::getline(tle, line)) {
        if (line.rfind("1 ", 0) == 0) pending = line;
        if (line.rfind("2 ", 0) == 0 && !pending.empty()) {
            Case& c = cases[line.substr(2, 5)];
            c.line1 = pending.substr(0, 69);
            c.line2 = line.substr(0, 69);
            std::istringstream tail(line.substr(69));
            tail >> c.start >> c.stop >> c.step;
            pending.clear();
        }
    }
    std::ifstream out(ZZ_SOURCE_DIR "/tests/data/sgp4/sgp4_ver_states.out");
    Case* current = nullptr;
    while (std::getline(out, line)) {
        std::istringstream in(line);
        if (line.find("xx") != std::string::npos) {
            std::string number;
            in >> number;
            while (number.size() < 5) number = "0" + number;
            current = &cases[number];
            continue;
        }
        Case::Row row{};
        if (current &&
            in >> row.t >> row.r[0] >> row.r[1] >> row.r[2] >> row.v[0] >> row.v[1] >> row.v[2])
            current->rows.push_back(row);
    }
    return cases;
}

// The published states carry eight decimals of km and nine of km/s; the
// algorithm in double precision reproduces them to a hundredth of a
// millimetre, except over the two longest deep-space integrations, where
// rounding grows to a few millimetres.  The tighter figure is what sees a
// resonance coefficient of the twelve-hour orbits moved in its last digit
// (3 mm on 26975).
constexpr double kPositionTolKm = 1e-6;
constexpr double kLongIntegrationTolKm = 1e-5;
constexpr double kVelocityTolKms = 1e-8;
bool long_integration(const std::string& number) { return number == "20413" || number == "23333"; }

TEST(Sgp4, ReproducesTheVerificationSet) {
    const auto cases = verification_set();
    int checked = 0, near_earth = 0, deep = 0, ended = 0;
    for (const auto& [number, c] : cases) {
        if (c.rows.empty()) continue;
        Sgp4 model;
        std::string error;
        if (!model.init(c.line1, c.line2, error)) {
            // The published error case: an eccentricity that the lunar-solar
            // periodics push out of range at once; only its epoch is listed.
            EXPECT_EQ(number, "33334") << error;
            EXPECT_EQ(c.rows.size(), 1u) << number;
            continue;
        }
        (model.deep_space() ? deep : near_earth) += 1;
        double worst_r = 0.0, worst_v = 0.0;
        for (const auto& row : c.rows) {
            double r[3], v[3];
            const auto status = model.propagate(row.t, r, v);
            EXPECT_TRUE(status == Sgp4::ok || status == Sgp4::decayed) << number << " at " << row.t;
            for (int k = 0; k < 3; ++k) {
                worst_r = std::max(worst_r, std::fabs(r[k] - row.r[k]));
                worst_v = std::max(worst_v, std::fabs(v[k] - row.v[k]));
            }
            ++checked;
        }
        EXPECT_LT(worst_r, long_integration(number) ? kLongIntegrationTolKm : kPositionTolKm)
            << number;
        EXPECT_LT(worst_v, kVelocityTolKms) << number;
        // Cases listed only up to a failure: the next step fails here too.
        const double next = c.rows.back().t + c.step;
        if (c.step > 0.0 && next <= c.stop) {
            double r[3], v[3];
            EXPECT_NE(model.propagate(next, r, v), Sgp4::ok) << number << " at " << next;
            ++ended;
        }
    }
    EXPECT_GT(checked, 600);
    EXPECT_GT(near_earth, 5);
    EXPECT_GT(deep, 5);
    EXPECT_GT(ended, 0);
}

TEST(Sgp4, RefusesElementLinesThatCannotBeRead) {
    const std::string line1 =
        "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753";
    const std::string line2 =
        "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667";
    Sgp4 model;
    std::string error;
    EXPECT_TRUE(model.init(line1, line2, error)) << error;
    EXPECT_FALSE(model.init(
        line1, "2 00005  34.2682 348.7242 18596x7 331.7664  19.3264 10.82419157413667", error));
    EXPECT_FALSE(model.init(line1.substr(0, 40), line2, error));
    EXPECT_FALSE(model.init(line2, line1, error));
    EXPECT_FALSE(model.init(
        line1, "2 00005  34.2682 348.7242 1859667 331.7664  19.3264  0.00000000413667", error));
}

// The fields as numbers, in the units of the lines, give the model the
// lines give; a mean motion or epoch day out of range is refused.
TEST(Sgp4, FieldsAsNumbersGiveTheModelOfTheLines) {
    const std::string line1 =
        "1 00005U 58002B   00179.78495062  .00000023  00000-0  28098-4 0  4753";
    const std::string line2 =
        "2 00005  34.2682 348.7242 1859667 331.7664  19.3264 10.82419157413667";
    Sgp4::Elements el;
    el.epoch_year = 2000;
    el.epoch_day = 179.78495062;
    el.bstar = 0.28098e-4;
    el.inclination_deg = 34.2682;
    el.node_deg = 348.7242;
    el.eccentricity = 0.1859667;
    el.perigee_deg = 331.7664;
    el.mean_anomaly_deg = 19.3264;
    el.mean_motion_rev_day = 10.82419157;
    Sgp4 from_lines, from_fields;
    std::string error;
    ASSERT_TRUE(from_lines.init(line1, line2, error)) << error;
    ASSERT_TRUE(from_fields.init(el, error)) << error;
    EXPECT_EQ(from_fields.epoch_jd1(), from_lines.epoch_jd1());
    EXPECT_EQ(from_fields.epoch_jd2(), from_lines.epoch_jd2());
    for (double t : {0.0, 360.0, 1440.0, 4320.0}) {
        double r1[3], v1[3], r2[3], v2[3];
        ASSERT_EQ(from_lines.propagate(t, r1, v1), Sgp4::ok);
        ASSERT_EQ(from_fields.propagate(t, r2, v2), Sgp4::ok);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(r2[k], r1[k], 1e-8) << t;
            EXPECT_NEAR(v2[k], v1[k], 1e-11) << t;
        }
    }
    Sgp4::Elements bad = el;
    bad.mean_motion_rev_day = 0.0;
    EXPECT_FALSE(from_fields.init(bad, error));
    bad = el;
    bad.epoch_day = 0.5;
    EXPECT_FALSE(from_fields.init(bad, error));
}

}  // namespace
}  // namespace zuzivurez::orbit
