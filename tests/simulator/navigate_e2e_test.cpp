// A simulated pass navigated by the library from the files the simulator
// writes: set-up reads the parameter files and fits the stored elements
// to the GPS fixes, then every scan line's position, sun vector, attitude
// and tilt follow the truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "driver/context.h"
#include "driver/initnav.h"
#include "driver/kivnav.h"
#include "orbit/getorbit.h"
#include "orbit/read_gps.h"
#include "sibling/earth_time/daynum.h"
#include "simulator/geometry.h"
#include "simulator/pass.h"
#include "simulator/truth.h"
#include "support/test_files.h"

namespace zuzivurez::simulator {
namespace {

using zuzivurez::testing::ScopedEnv;
using zuzivurez::testing::TempDir;

// The fit to 10-m GPS noise leaves the orbit within 30 m of the truth.
constexpr double kPositionTolKm = 0.030;
// Reported attitude with 0.002-degree noise, bridged linearly between
// reports 15 lines apart over slow oscillations.
constexpr double kAttitudeTolDeg = 0.01;
// The truth's sun and the library's are both apparent: single precision.
constexpr double kSunTolDeg = 1e-4;
// Fixed states read their nominal angles; moves are smoothed.
constexpr double kTiltTolDeg = 0.25;

struct Worst {
    double pos = 0.0, att = 0.0, sun = 0.0, tilt = 0.0;
    double axis[3] = {0.0, 0.0, 0.0};
    // GPS fixes set-up accepted (its READ_GPS line) and the fixes the
    // frames hold, whatever their magnitude.
    int fixes_accepted = -1, fixes_in_file = -1;
};

// The count of "READ_GPS: <n> valid GPS vectors" in set-up's output.
int accepted_fixes(const std::string& setup) {
    const auto at = setup.find("READ_GPS:");
    return at == std::string::npos ? -1 : std::stoi(setup.substr(at + 9));
}

// Simulates the pass of o, navigates it from the written files and
// returns the largest differences to the truth.
void navigate(const Options& o, Worst& worst) {
    Pass pass;
    std::string error;
    ASSERT_TRUE(simulate(o, pass, error)) << error;
    TempDir dir;
    ASSERT_TRUE(write_pass(o, pass, dir.path(), error)) << error;
    ScopedEnv navctl_env("NAVCTL", dir.path()), navqc_env("NAVQC", dir.path()),
        orbctl_env("ORBCTL", dir.path()), elements_env("ELEMENTS", dir.path()),
        norad_env("NORAD", dir.path());

    auto ctx = make_context();
    navctl ctl{};
    navqc qc{};
    auto orb = std::make_unique<orbdata>();
    int32_t ier = 0;
    const auto nrec = static_cast<int32_t>(pass.frames.size());
    ::testing::internal::CaptureStdout();
    driver::initnav(*ctx, pass.frames.data(), nrec, ctl, qc, *orb, ier);
    const std::string setup = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(ier, 0) << setup;
    EXPECT_NE(setup.find("FITGPS"), std::string::npos) << "set-up did not fit:\n" << setup;
    worst.fixes_accepted = accepted_fixes(setup);
    auto fixes = std::make_unique<orbit::GpsFixes>();
    const double any_magnitude[2] = {0.0, 1.0e9};
    ::testing::internal::CaptureStdout();
    orbit::read_gps(pass.frames.data(), nrec, qc, 1.0, any_magnitude, *fixes);
    ::testing::internal::GetCapturedStdout();
    worst.fixes_in_file = fixes->ngps;

    // The orbit-number entry finds the element file written beside the pass.
    char line1[orbit::kElementLineLength], line2[orbit::kElementLineLength];
    int32_t orbnum = 0, orbit_ier = 1;
    ::testing::internal::CaptureStdout();
    orbit::getorbit(ctx->orbit, pass.truth[0].year, pass.truth[0].day,
                    static_cast<int32_t>(pass.truth[0].sec * 1000.0), orbnum, orbit_ier, line1,
                    line2);
    const std::string orbit_out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(orbit_ier, 0) << orbit_out;
    EXPECT_EQ(std::string(line1, 69), pass.tle_line1);
    // The element set's revolution at its epoch and one more for every
    // ascending node the truth crosses from there to the data (at a node
    // itself either revolution).
    if (o.tle_line1.empty()) {
        auto truth = make_orbit(o, sibling::jd(o.year, o.month, o.day), error);
        ASSERT_TRUE(truth) << error;
        int nodes = 0;
        double before[6];
        truth->state(element_epoch(o), before);
        for (double t = element_epoch(o) + 60.0; t < o.start_sec + 60.0; t += 60.0) {
            double after[6];
            truth->state(std::min(t, o.start_sec), after);
            if (before[2] < 0.0 && after[2] >= 0.0) ++nodes;
            std::copy(after, after + 6, before);
        }
        EXPECT_NEAR(orbnum, o.revolution_at_epoch + nodes, 1);
    }

    std::vector<navblk> blocks(ZZ_MAX_LINES);
    auto tilt = std::make_unique<tiltblk>();
    int32_t nlines = 0, tnode = 0;
    float xnode = 0.0f;
    ::testing::internal::CaptureStdout();
    driver::kivnav(*ctx, qc, ctl, pass.frames.data(), nrec, *orb, nlines, blocks.data(), *tilt,
                   xnode, tnode);
    const std::string nav = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(nlines, static_cast<int32_t>(pass.truth.size())) << nav;

    double& worst_pos = worst.pos;
    double& worst_att = worst.att;
    double& worst_sun = worst.sun;
    double& worst_tilt = worst.tilt;
    for (int32_t j = 0; j < nlines; ++j) {
        const navblk& b = blocks[static_cast<std::size_t>(j)];
        const TruthRow& t = pass.truth[static_cast<std::size_t>(j)];
        ASSERT_EQ(b.navflg[ZZ_FLAG_FAILED], 0) << "line " << j + 1;
        double d2 = 0.0;
        const double sun[3] = {static_cast<double>(b.sundir[0]), static_cast<double>(b.sundir[1]),
                               static_cast<double>(b.sundir[2])};
        for (int c = 0; c < 3; ++c) {
            d2 += (static_cast<double>(b.scpos[c]) - t.ef[c]) *
                  (static_cast<double>(b.scpos[c]) - t.ef[c]);
            worst_att = std::max(worst_att, std::fabs(static_cast<double>(b.att[c]) - t.ypr[c]));
            worst.axis[c] =
                std::max(worst.axis[c], std::fabs(static_cast<double>(b.att[c]) - t.ypr[c]));
        }
        worst_pos = std::max(worst_pos, std::sqrt(d2));
        worst_sun = std::max(worst_sun, angle_deg(sun, t.sun_ef));
        if (t.tilt_state != 3)
            worst_tilt =
                std::max(worst_tilt, std::fabs(static_cast<double>(tilt->tilt[j]) - t.tilt));
    }
}

Options tilting_daylight_pass() {
    Options o;
    o.duration = 1200.0;
    o.latitude_argument_deg = 200.0;
    o.attitude_bias_deg = {0.1, -0.2, 0.15};
    o.attitude_amplitude_deg = {0.3, 0.2, 0.1};
    o.attitude_period_s = {500.0, 700.0, 900.0};
    o.tilt_moves = {{300.0, TiltState::fore}, {800.0, TiltState::aft}};
    return o;
}

TEST(SimulatedPassNavigation, ReportedAttitudeSetUpFitsAndEveryLineFollowsTheTruth) {
    Worst w;
    navigate(tilting_daylight_pass(), w);
    EXPECT_LT(w.pos, kPositionTolKm);
    EXPECT_LT(w.att, kAttitudeTolDeg);
    EXPECT_LT(w.sun, kSunTolDeg);
    EXPECT_LT(w.tilt, kTiltTolDeg);
    std::printf(
        "reported attitude: position %.4f km, attitude %.4f deg, sun %.5f deg, tilt %.4f deg\n",
        w.pos, w.att, w.sun, w.tilt);
}

// The sensor path on a steady attitude with sensor noise (up to 0.014
// degree, yaw and pitch).
constexpr double kSensorAttitudeTolDeg = 0.02;

// Passes on the sensor path with a steady attitude: a GAC pass, a LAC pass
// with one tilt move, and the GAC pass built from raw housekeeping bytes.
struct SensorPass {
    const char* name;
    bool lac;
    bool raw_housekeeping;
};

class SensorPathOnSimulatedFiles : public ::testing::TestWithParam<SensorPass> {};

TEST_P(SensorPathOnSimulatedFiles, FollowASteadyTruth) {
    const SensorPass& c = GetParam();
    Options o = tilting_daylight_pass();
    o.attitude_amplitude_deg = {0.0, 0.0, 0.0};
    o.attitude_source = AttitudeSource::sensors;
    o.raw_housekeeping = c.raw_housekeeping;
    if (c.lac) {
        o.mode = Mode::lac;
        o.duration = 240.0;
        o.tilt_moves = {{100.0, TiltState::aft}};
    }
    Worst w;
    navigate(o, w);
    std::printf("%s, sensor attitude: position %.4f km, yaw %.4f roll %.4f pitch %.4f deg\n",
                c.name, w.pos, w.axis[0], w.axis[1], w.axis[2]);
    EXPECT_LT(w.pos, kPositionTolKm);
    EXPECT_LT(w.att, kSensorAttitudeTolDeg);
    EXPECT_LT(w.tilt, kTiltTolDeg);
}

INSTANTIATE_TEST_SUITE_P(SimulatedPassNavigation, SensorPathOnSimulatedFiles,
                         ::testing::Values(SensorPass{"gac", false, false},
                                           SensorPass{"lac", true, false},
                                           SensorPass{"gac_raw_housekeeping", false, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Other orbits and stores: the parameter files fit the orbit, so set-up
// takes every GPS fix and fits, from a store displaced along the track or
// seeded from the element set two hours or two days before the data, or
// from a store a week old.
struct OrbitAndStore {
    const char* name;
    double altitude_km;
    StoreSeed store;
    double element_lead_s;
};

class OrbitsAndStores : public ::testing::TestWithParam<OrbitAndStore> {};

// The fit to GPS noise of 15 m per axis, over 10 minutes of fixes.
constexpr double kOtherOrbitPositionTolKm = 0.015;

TEST_P(OrbitsAndStores, SetUpTakesEveryFixAndFollowsTheTruth) {
    const OrbitAndStore& c = GetParam();
    Options o;
    o.duration = 600.0;
    o.altitude_km = c.altitude_km;
    o.store = c.store;
    o.element_epoch_lead_s = c.element_lead_s;
    o.noise_gps_pos_km = 0.015;
    Worst w;
    navigate(o, w);
    std::printf("%s: position %.4f km, %d fixes accepted\n", c.name, w.pos, w.fixes_accepted);
    EXPECT_GT(w.fixes_in_file, 50);
    EXPECT_EQ(w.fixes_accepted, w.fixes_in_file);
    EXPECT_LT(w.pos, kOtherOrbitPositionTolKm);
}

INSTANTIATE_TEST_SUITE_P(
    SimulatedPassNavigation, OrbitsAndStores,
    ::testing::Values(OrbitAndStore{"altitude_500", 500.0, StoreSeed::displaced, 600.0},
                      OrbitAndStore{"altitude_800", 800.0, StoreSeed::displaced, 600.0},
                      OrbitAndStore{"element_set_2_hours_old", 710.0, StoreSeed::tle, 7200.0},
                      OrbitAndStore{"element_set_2_days_old", 710.0, StoreSeed::tle, 172800.0},
                      OrbitAndStore{"store_a_week_old", 710.0, StoreSeed::displaced, 604800.0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

constexpr double kSgp4PositionTolKm = 0.060;

// An orbit from a two-line element set, propagated by SGP4: set-up fits
// the store seeded from the set's state to the GPS fixes of that orbit.
TEST(SimulatedPassNavigation, OrbitOfATwoLineElementSetIsFitted) {
    Options o;
    o.tle_line1 = "1 99999U 24001A   24045.50000000  .00000100  00000-0  12345-4 0   993";
    o.tle_line2 = "2 99999  98.2000 123.4567 0001234  90.1234 270.5678 14.57123456123451";
    o.year = 2024;
    o.month = 2;
    o.day = 14;
    o.start_sec = 45000.0;
    o.duration = 1200.0;
    Worst w;
    navigate(o, w);
    // SGP4 leaves the tesseral field out, which the fitted orbit has: the
    // fit follows it to about 30 m over twenty minutes.
    EXPECT_LT(w.pos, kSgp4PositionTolKm);
    EXPECT_LT(w.att, kAttitudeTolDeg);
}

}  // namespace
}  // namespace zuzivurez::simulator
