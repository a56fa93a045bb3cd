// The sensor attitude path on passes of the simulator (src/simulator/):
// set-up from the parameter files the simulator writes (sensor attitude
// selected, identity horizon-scanner calibration), then segments of its
// frames navigated and compared with its truth.  Figures are over the
// lines that the path does not flag as of poor attitude (flag 5).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "driver/context.h"
#include "driver/initnav.h"
#include "driver/kivnav.h"
#include "simulator/geometry.h"
#include "simulator/pass.h"
#include "support/test_files.h"
#include "support/truth_geometry.h"

namespace zuzivurez::attitude {
namespace {

namespace sim = zuzivurez::simulator;
using namespace zuzivurez::testing;

constexpr double kNoiseFreeTolDeg = 0.005;
constexpr double kRollPitchRmsDeg = 0.02;
constexpr double kYawRmsDeg = 0.05;
constexpr double kGroundRmsKm = 0.150;

struct Figures {
    int lines = 0, good = 0;
    double rms[3] = {0, 0, 0}, worst[3] = {0, 0, 0};
    double ground_rms = 0.0;
    int no_sun = 0, no_earth = 0, poor = 0;
    std::vector<navblk> blocks;
    std::string out;
};

std::string describe(const Figures& f) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "%d of %d lines good; RMS yaw %.4f roll %.4f pitch %.4f deg; worst %.4f %.4f "
                  "%.4f deg; centre-pixel RMS %.1f m; %d without sun, %d without earth",
                  f.good, f.lines, f.rms[0], f.rms[1], f.rms[2], f.worst[0], f.worst[1],
                  f.worst[2], f.ground_rms * 1000.0, f.no_sun, f.no_earth);
    return text;
}

// Options of a sensor-attitude pass: a slowly moving attitude about a
// small bias, the instrument at nadir.
sim::Options sensor_pass(sim::Mode mode, double duration) {
    sim::Options o;
    o.mode = mode;
    o.duration = duration;
    o.latitude_argument_deg = 200.0;
    o.attitude_source = sim::AttitudeSource::sensors;
    o.attitude_bias_deg = {0.1, -0.2, 0.15};
    o.attitude_amplitude_deg = {0.02, 0.02, 0.02};
    o.attitude_period_s = {3000.0, 3000.0, 3000.0};
    return o;
}
sim::Options noise_free(sim::Options o) {
    o.noise_gps_pos_km = o.noise_gps_vel_kms = 0.0;
    o.noise_attitude_deg = o.noise_sun = 0.0;
    o.noise_horizon_width_deg = o.noise_horizon_phase_deg = 0.0;
    o.noise_tilt_reading = 0.0;
    return o;
}

// Simulates, sets up and navigates the pass as one segment.
Figures navigate(const sim::Options& o) {
    Figures f;
    sim::Pass pass;
    std::string error;
    EXPECT_TRUE(sim::simulate(o, pass, error)) << error;
    TempDir dir;
    EXPECT_TRUE(sim::write_pass(o, pass, dir.path(), error)) << error;
    ScopedEnv navctl_env("NAVCTL", dir.path()), navqc_env("NAVQC", dir.path()),
        orbctl_env("ORBCTL", dir.path()), elements_env("ELEMENTS", dir.path());
    auto ctx = make_context();
    navctl ctl{};
    navqc qc{};
    auto orb = std::make_unique<orbdata>();
    int32_t ier = 0;
    const auto nrec = static_cast<int32_t>(pass.frames.size());
    ::testing::internal::CaptureStdout();
    driver::initnav(*ctx, pass.frames.data(), nrec, ctl, qc, *orb, ier);
    f.out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ier, 0) << f.out;
    EXPECT_EQ(ctl.attsel, 1);

    f.blocks.resize(ZZ_MAX_LINES);
    auto tilt = std::make_unique<tiltblk>();
    int32_t nlines = 0, tnode = 0;
    float xnode = 0.0f;
    ::testing::internal::CaptureStdout();
    driver::kivnav(*ctx, qc, ctl, pass.frames.data(), nrec, *orb, nlines, f.blocks.data(), *tilt,
                   xnode, tnode);
    f.out += ::testing::internal::GetCapturedStdout();
    f.lines = nlines;
    EXPECT_EQ(nlines, static_cast<int32_t>(pass.truth.size()));
    f.blocks.resize(static_cast<std::size_t>(nlines));

    double sum[3] = {0, 0, 0}, ground_sum = 0.0;
    int ground_lines = 0;
    for (int32_t j = 0; j < nlines; ++j) {
        const navblk& b = f.blocks[static_cast<std::size_t>(j)];
        const sim::TruthRow& t = pass.truth[static_cast<std::size_t>(j)];
        f.no_sun += b.navflg[ZZ_FLAG_NO_SUN] != 0;
        f.no_earth += b.navflg[ZZ_FLAG_NO_EARTH] != 0;
        if (b.navflg[ZZ_FLAG_ATTITUDE] != 0) {
            ++f.poor;
            continue;
        }
        ++f.good;
        for (int k = 0; k < 3; ++k) {
            const double e = std::fabs(static_cast<double>(b.att[k]) - t.ypr[k]);
            sum[k] += e * e;
            if (!(e <= f.worst[k])) f.worst[k] = e;
        }
        // The centre pixel looks along sensor axis 1 (the instrument at
        // nadir, aligned with the body): by the block's coefficients, and
        // by the truth's own orbit frame and attitude.
        const Vec ground = centre_pixel_ground(b);
        sim::Mat3 frame, att, body;
        sim::orbit_frame(t.ef, t.ef + 3, frame);
        sim::attitude_matrix(t.ypr, att);
        sim::mat_mul(att, frame, body);
        const Vec p = {t.ef[0], t.ef[1], t.ef[2]};
        const Vec truth_look = {body[0][0], body[0][1], body[0][2]};
        const double miss = norm(sub(ground, on_ellipsoid(p, truth_look)));
        ground_sum += miss * miss;
        ++ground_lines;
    }
    for (int k = 0; k < 3; ++k) f.rms[k] = f.good > 0 ? std::sqrt(sum[k] / f.good) : 0.0;
    f.ground_rms = ground_lines > 0 ? std::sqrt(ground_sum / ground_lines) : 0.0;
    return f;
}

struct ModeCase {
    const char* name;
    sim::Mode mode;
    double duration;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }

class SimulatedSensorPass : public ::testing::TestWithParam<ModeCase> {};

// The simulator prescribes the attitude in the orbit frame, while the
// filter's prediction carries roll into yaw at the orbital rate (the
// coupling of an attitude held in inertial space).  On the bias of these
// passes (roll -0.2 degree) the predicted yaw drifts by some 2e-4 degree
// a second, forward and backward in opposite senses, so that the two
// passes cancel along the segment but not at its start, where the
// backward pass alone is converged: the first 14 s of lines lie up to
// 0.007 degree off in yaw.  Noise-free lines are held to the noise-free
// figure in roll and pitch and to a little above that start in yaw.
constexpr double kYawRollCouplingTolDeg = 0.008;

TEST_P(SimulatedSensorPass, NoiseFreePassFollowsTheTruth) {
    const Figures f = navigate(noise_free(sensor_pass(GetParam().mode, GetParam().duration)));
    EXPECT_NE(f.out.find(" KIVNAV: determining attitude from sensor data\n"), std::string::npos);
    EXPECT_EQ(f.good, f.lines) << describe(f);
    EXPECT_LT(f.worst[0], kYawRollCouplingTolDeg) << describe(f);
    EXPECT_LT(f.worst[1], kNoiseFreeTolDeg) << describe(f);
    EXPECT_LT(f.worst[2], kNoiseFreeTolDeg) << describe(f);
    std::printf("simulator, noise-free %s: %s\n", GetParam().name, describe(f).c_str());
}

// About a level attitude (the same slow motion, no bias) the coupling has
// little roll to carry, and every noise-free line meets the noise-free
// figure on all three axes: the sensors see the sun the library models.
TEST_P(SimulatedSensorPass, NoiseFreeLevelPassMeetsTheNoiseFreeFigure) {
    sim::Options o = noise_free(sensor_pass(GetParam().mode, GetParam().duration));
    o.attitude_bias_deg = {0.0, 0.0, 0.0};
    const Figures f = navigate(o);
    EXPECT_EQ(f.good, f.lines) << describe(f);
    for (int k = 0; k < 3; ++k) EXPECT_LT(f.worst[k], kNoiseFreeTolDeg) << describe(f);
    std::printf("simulator, noise-free level %s: %s\n", GetParam().name, describe(f).c_str());
}

TEST_P(SimulatedSensorPass, DefaultNoiseStaysWithinTheFigures) {
    const Figures f = navigate(sensor_pass(GetParam().mode, GetParam().duration));
    EXPECT_EQ(f.good, f.lines) << describe(f);
    EXPECT_LT(f.rms[0], kYawRmsDeg) << describe(f);
    EXPECT_LT(f.rms[1], kRollPitchRmsDeg) << describe(f);
    EXPECT_LT(f.rms[2], kRollPitchRmsDeg) << describe(f);
    EXPECT_LT(f.ground_rms, kGroundRmsKm) << describe(f);
    // The figures aimed at.
    EXPECT_LT(f.rms[0], 0.03) << describe(f);
    EXPECT_LT(f.rms[1], 0.01) << describe(f);
    EXPECT_LT(f.rms[2], 0.01) << describe(f);
    EXPECT_LT(f.ground_rms, 0.110) << describe(f);
    std::printf("simulator, default noise %s: %s\n", GetParam().name, describe(f).c_str());
}

INSTANTIATE_TEST_SUITE_P(Modes, SimulatedSensorPass,
                         ::testing::Values(ModeCase{"gac", sim::Mode::gac, 1200.0},
                                           ModeCase{"lac", sim::Mode::lac, 400.0}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// A whole orbit: through the earth's shadow the sun sensors fall silent
// (flag 3); the scanners carry roll and pitch, and yaw through its
// coupling to roll, until deep in the shadow the yaw variance passes the
// limit.  Only lines without a sun vector are flagged 5, each with flag
// 8, and the others keep the figures.
TEST(SimulatedSensorPassEvents, EclipseFlagsOnlyLinesInTheShadow) {
    const Figures f = navigate(sensor_pass(sim::Mode::gac, 6000.0));
    EXPECT_GT(f.no_sun, f.lines / 5) << describe(f);
    EXPECT_GT(f.poor, 0) << describe(f);
    for (const navblk& b : f.blocks) {
        if (b.navflg[ZZ_FLAG_ATTITUDE] == 0) continue;
        EXPECT_EQ(b.navflg[ZZ_FLAG_NO_SUN], 1);
        EXPECT_EQ(b.navflg[ZZ_FLAG_DEGRADED], 1);
    }
    EXPECT_LT(f.rms[0], kYawRmsDeg) << describe(f);
    EXPECT_LT(f.rms[1], kRollPitchRmsDeg) << describe(f);
    EXPECT_LT(f.rms[2], kRollPitchRmsDeg) << describe(f);
    EXPECT_LT(f.ground_rms, kGroundRmsKm) << describe(f);
    std::printf("simulator, whole orbit: %s; %d flagged 5\n", describe(f).c_str(), f.poor);
}

// Every sun sensor, then both scanners, silent for 100 frames (a little
// over five minutes of GAC data): those lines are flagged 3 or 4, and the
// path keeps the figures through the gap on the other sensor.
TEST(SimulatedSensorPassEvents, SensorDropoutsAreFlaggedAndBridged) {
    for (const auto kind : {sim::FaultKind::sun_dropout, sim::FaultKind::horizon_dropout}) {
        sim::Options o = sensor_pass(sim::Mode::gac, 1200.0);
        o.faults.push_back({kind, 100, 199});
        const Figures f = navigate(o);
        const bool sun = kind == sim::FaultKind::sun_dropout;
        // Frames 110 .. 190 lie well inside the gap (five lines a frame).
        for (int line = 110 * 5; line < 190 * 5; ++line) {
            const navblk& b = f.blocks[static_cast<std::size_t>(line)];
            EXPECT_EQ(b.navflg[sun ? ZZ_FLAG_NO_SUN : ZZ_FLAG_NO_EARTH], 1) << line;
        }
        EXPECT_EQ(f.good, f.lines) << describe(f);
        EXPECT_LT(f.rms[0], kYawRmsDeg) << describe(f);
        EXPECT_LT(f.rms[1], kRollPitchRmsDeg) << describe(f);
        EXPECT_LT(f.rms[2], kRollPitchRmsDeg) << describe(f);
        std::printf("simulator, %s: %s\n", sim::name(kind), describe(f).c_str());
    }
}

// The instrument tilts fore 300 s into the pass: the lines of the move
// carry tilt flag 2 in flag 7 and are marked degraded (flag 8) but not
// failed; the lines at a fixed tilt carry flag 7 = 0.  The attitude does
// not depend on the tilt.
TEST(SimulatedSensorPassEvents, TiltMoveMarksItsLinesDegradedNotFailed) {
    sim::Options o = sensor_pass(sim::Mode::gac, 1200.0);
    o.tilt_moves = {{300.0, sim::TiltState::fore}};
    sim::Pass pass;
    std::string error;
    ASSERT_TRUE(sim::simulate(o, pass, error)) << error;
    const Figures f = navigate(o);
    int moving = 0;
    for (std::size_t j = 0; j < f.blocks.size(); ++j) {
        const navblk& b = f.blocks[j];
        EXPECT_EQ(b.navflg[ZZ_FLAG_FAILED], 0) << j;
        if (b.navflg[ZZ_FLAG_TILT] == 2) {
            ++moving;
            EXPECT_EQ(b.navflg[ZZ_FLAG_DEGRADED], 1) << j;
        } else {
            EXPECT_EQ(b.navflg[ZZ_FLAG_TILT], 0) << j;
            EXPECT_EQ(b.navflg[ZZ_FLAG_DEGRADED], 0) << j;
        }
        // The truth's moving lines lie inside the flagged stretch.
        if (pass.truth[j].tilt_state == 3) {
            EXPECT_EQ(b.navflg[ZZ_FLAG_TILT], 2) << j;
        }
    }
    EXPECT_GT(moving, 0);
    EXPECT_LT(f.rms[0], kYawRmsDeg) << describe(f);
    EXPECT_LT(f.rms[1], kRollPitchRmsDeg) << describe(f);
    EXPECT_LT(f.rms[2], kRollPitchRmsDeg) << describe(f);
}

// The scanners see WGS84 raised by 40 km, rounder than the horizon the
// model assumes: the path runs on without flags, with a systematic error
// of a few hundredths of a degree that grows with latitude and that no
// flag can show (see the same case on the test-side passes).
constexpr double kOtherHorizonRmsDeg = 0.06;
TEST(SimulatedSensorPassEvents, HorizonOfAnotherShapeKeepsThePathGoing) {
    sim::Options o = sensor_pass(sim::Mode::gac, 1200.0);
    o.horizon_surface = sim::HorizonSurface::wgs84_raised;
    const Figures f = navigate(o);
    EXPECT_EQ(f.good, f.lines) << describe(f);
    for (int k = 0; k < 3; ++k) EXPECT_LT(f.rms[k], kOtherHorizonRmsDeg) << describe(f);
    std::printf("simulator, raised WGS84 horizon: %s\n", describe(f).c_str());
}

}  // namespace
}  // namespace zuzivurez::attitude
