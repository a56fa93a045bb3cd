// The sensor attitude path through the segment entry, on simulated passes
// with known truth (tests/support/sensor_pass.h): sun-sensor angles and
// horizon-scanner widths and phases computed from a circular orbit and an
// attitude whose yaw and roll trade places at the orbital rate, through an
// identity calibration.  Figures are RMS and worst errors over the lines
// that the path does not flag as of poor attitude (flag 5).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "driver/kivnav.h"
#include "support/sensor_pass.h"
#include "support/test_files.h"
#include "support/truth_geometry.h"

namespace zuzivurez::driver {
namespace {

using namespace zuzivurez::testing;

// Without noise, on the model's own horizon: every good line within this.
constexpr double kNoiseFreeTolDeg = 0.005;
// With the default noise: RMS over the good lines.
constexpr double kRollPitchRmsDeg = 0.02;
constexpr double kYawRmsDeg = 0.05;
constexpr double kGroundRmsKm = 0.150;

// A pitch that wobbles slowly enough for the filter's random-walk model:
// 0.02 degree over half an hour.
SensorPassShape slow_pass(bool gac, int frames) {
    SensorPassShape s;
    s.gac = gac;
    s.frames = frames;
    s.pitch_wobble = 0.02;
    s.pitch_period = 1800.0;
    return s;
}
SensorPassShape noisy(SensorPassShape s) {
    s.sun_noise_deg = 0.003;
    s.horizon_noise_deg = 0.01;
    return s;
}

struct PassResult {
    std::string out;
    std::vector<navblk> blocks;
    int32_t nlines = 0;
    int good = 0;                     // lines without flag 5
    double rms[3] = {0, 0, 0};        // yaw, roll, pitch, degrees
    double worst[3] = {0, 0, 0};
    double ground_rms = 0.0;          // centre-pixel miss, km
    int flagged[8] = {0, 0, 0, 0, 0, 0, 0, 0};  // lines with flag k + 1 set
};

std::ostream& operator<<(std::ostream& os, const PassResult& r) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "%d of %d lines good; RMS yaw %.4f roll %.4f pitch %.4f deg; worst %.4f %.4f "
                  "%.4f deg; centre-pixel RMS %.1f m",
                  r.good, r.nlines, r.rms[0], r.rms[1], r.rms[2], r.worst[0], r.worst[1],
                  r.worst[2], r.ground_rms * 1000.0);
    return os << text;
}

PassResult run(const SensorPass& pass) {
    TempDir dir;
    write_identity_calibration(dir.file("hs_cal.dat"));
    ScopedEnv navctl_dir("NAVCTL", dir.path());
    PassResult r;
    auto ctx = make_context();
    auto tilt = std::make_unique<tiltblk>();
    r.blocks.resize(static_cast<std::size_t>(pass.nlines()));
    float xnode = 0.0f;
    int32_t tnode_ms = 0;
    ::testing::internal::CaptureStdout();
    kivnav(*ctx, pass.qc(), pass.ctl(), pass.records().data(), pass.nrec(), pass.orbit(), r.nlines,
           r.blocks.data(), *tilt, xnode, tnode_ms);
    r.out = ::testing::internal::GetCapturedStdout();

    double sum[3] = {0, 0, 0}, ground_sum = 0.0;
    for (int line = 1; line <= r.nlines; ++line) {
        const navblk& b = r.blocks[static_cast<std::size_t>(line - 1)];
        for (int k = 0; k < 8; ++k) r.flagged[k] += b.navflg[k] != 0;
        if (b.navflg[ZZ_FLAG_ATTITUDE] != 0) continue;
        ++r.good;
        const double t = pass.t(line);
        const Vec truth = pass.attitude(t);
        for (int k = 0; k < 3; ++k) {
            const double e = std::fabs(static_cast<double>(b.att[k]) - truth[k]);
            sum[k] += e * e;
            if (!(e <= r.worst[k])) r.worst[k] = e;
        }
        // Where the centre pixel, looking along sensor axis 1, meets the
        // ellipsoid, by the block's coefficients and by the truth.
        Vec p, v;
        pass.state(t, p, v);
        const Mat axes = mul(attitude_matrix(truth), orbit_frame(p, v));
        const Vec ground = centre_pixel_ground(b);
        const double miss = norm(sub(ground, on_ellipsoid(p, axes[0])));
        ground_sum += miss * miss;
    }
    for (int k = 0; k < 3; ++k) r.rms[k] = r.good > 0 ? std::sqrt(sum[k] / r.good) : 0.0;
    r.ground_rms = r.good > 0 ? std::sqrt(ground_sum / r.good) : 0.0;
    return r;
}

void expect_within_figures(const PassResult& r) {
    EXPECT_LT(r.rms[0], kYawRmsDeg) << r;
    EXPECT_LT(r.rms[1], kRollPitchRmsDeg) << r;
    EXPECT_LT(r.rms[2], kRollPitchRmsDeg) << r;
    EXPECT_LT(r.ground_rms, kGroundRmsKm) << r;
}

// Messages of a pass on which every stage found what it needed (a sun
// sensor that sees the sun for only a few lines at the edge of its field
// may still be too short to smooth).
void expect_quiet(const PassResult& r) {
    EXPECT_NE(r.out.find(" KIVNAV: determining attitude from sensor data\n"), std::string::npos)
        << r.out;
    for (const char* word : {"ATTDET", "EARCAL", "SUNCNST", "EARCNST"})
        EXPECT_EQ(r.out.find(word), std::string::npos) << r.out;
}

struct PassCase {
    const char* name;
    bool gac;
    int frames;
};
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class SensorPathPasses : public ::testing::TestWithParam<PassCase> {};

TEST_P(SensorPathPasses, NoiseFreePassFollowsTheTruthOnEveryLine) {
    const SensorPass pass(slow_pass(GetParam().gac, GetParam().frames));
    const PassResult r = run(pass);
    ASSERT_EQ(r.nlines, pass.nlines());
    expect_quiet(r);
    // The sun is in view and both scanners see the earth throughout: no
    // line is of poor attitude.  (The lines after the last frame's first
    // line lie beyond the last sample that the smoother can reach.)
    EXPECT_EQ(r.good, r.nlines) << r;
    EXPECT_LE(r.flagged[ZZ_FLAG_NO_SUN], GetParam().gac ? 4 : 0) << r;
    for (int k = 0; k < 3; ++k) EXPECT_LT(r.worst[k], kNoiseFreeTolDeg) << r;
    for (const navblk& b : r.blocks) {
        EXPECT_EQ(b.navflg[ZZ_FLAG_FAILED], 0);
        EXPECT_EQ(b.navflg[ZZ_FLAG_DEGRADED], 0);
    }
    std::printf("noise-free %s: %s\n", GetParam().name, ::testing::PrintToString(r).c_str());
}

TEST_P(SensorPathPasses, DefaultNoiseStaysWithinTheFigures) {
    const SensorPass pass(noisy(slow_pass(GetParam().gac, GetParam().frames)));
    const PassResult r = run(pass);
    expect_quiet(r);
    EXPECT_EQ(r.good, r.nlines) << r;
    expect_within_figures(r);
    // The figures aimed at.
    EXPECT_LT(r.rms[1], 0.01) << r;
    EXPECT_LT(r.rms[2], 0.01) << r;
    EXPECT_LT(r.rms[0], 0.03) << r;
    EXPECT_LT(r.ground_rms, 0.110) << r;
    std::printf("default noise %s: %s\n", GetParam().name, ::testing::PrintToString(r).c_str());
}

INSTANTIATE_TEST_SUITE_P(Passes, SensorPathPasses,
                         ::testing::Values(PassCase{"gac", true, 300},
                                           PassCase{"lac", false, 2400}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Into the earth's shadow and out again: the sun sensors fall silent for
// half an hour.  The horizon scanners hold roll and pitch, and yaw through
// its coupling to roll, until deep in the shadow its variance passes the
// limit; only those lines are flagged, and the rest keep the figures.
TEST(SensorPathEndToEnd, EclipseFlagsOnlyTheLinesDeepInTheShadow) {
    SensorPassShape shape = noisy(slow_pass(true, 1000));
    shape.start_after_node = 1900.0;
    const SensorPass pass(shape);
    const PassResult r = run(pass);
    expect_quiet(r);
    ASSERT_GT(r.flagged[ZZ_FLAG_ATTITUDE], 0) << r;
    ASSERT_GT(r.flagged[ZZ_FLAG_NO_SUN], 1000) << r;
    // Seconds from each line to the nearest line with a sun vector.
    std::vector<double> to_sun(static_cast<std::size_t>(r.nlines), 1e9);
    for (int i = 0; i < r.nlines; ++i) {
        if (r.blocks[static_cast<std::size_t>(i)].navflg[ZZ_FLAG_NO_SUN] != 0) continue;
        for (int j = 0; j < r.nlines; ++j)
            to_sun[static_cast<std::size_t>(j)] =
                std::min(to_sun[static_cast<std::size_t>(j)], std::fabs(pass.t(j + 1) - pass.t(i + 1)));
    }
    for (int i = 0; i < r.nlines; ++i) {
        const navblk& b = r.blocks[static_cast<std::size_t>(i)];
        if (b.navflg[ZZ_FLAG_ATTITUDE] == 0) continue;
        EXPECT_EQ(b.navflg[ZZ_FLAG_DEGRADED], 1) << i;
        EXPECT_EQ(b.navflg[ZZ_FLAG_NO_SUN], 1) << i;
        EXPECT_GT(to_sun[static_cast<std::size_t>(i)], 600.0) << i;
    }
    expect_within_figures(r);
    std::printf("eclipse: %s; %d lines without sun, %d flagged 5\n",
                ::testing::PrintToString(r).c_str(), r.flagged[ZZ_FLAG_NO_SUN],
                r.flagged[ZZ_FLAG_ATTITUDE]);
}

struct LossCase {
    const char* name;
    int scanner;     // 1 or 2 lost, 3 both, 0 none
    bool sun;        // all sun sensors lost
};
void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class SensorLoss : public ::testing::TestWithParam<LossCase> {};

// Sensors that fall silent for 200 s in the middle of a pass: their lines
// are flagged as without sun (flag 3) or without any horizon (flag 4),
// and the other sensors carry the figures through.
TEST_P(SensorLoss, PathKeepsTheFiguresThroughTheLoss) {
    const LossCase& c = GetParam();
    SensorPassShape shape = noisy(slow_pass(true, 200));
    constexpr double kFrom = 150.0, kTo = 350.0;
    shape.lost_scanner = c.scanner;
    shape.lost_from = kFrom;
    shape.lost_to = kTo;
    if (c.sun) {
        shape.sun_lost_from = kFrom;
        shape.sun_lost_to = kTo;
    }
    const SensorPass pass(shape);
    const PassResult r = run(pass);
    for (int line = 1; line <= r.nlines; ++line) {
        const navblk& b = r.blocks[static_cast<std::size_t>(line - 1)];
        const double t = pass.t(line);
        // The smoothing reaches a few seconds into a gap from either side.
        const bool deep = t > kFrom + 20.0 && t < kTo - 20.0;
        const bool outside = t < kFrom - 20.0 || t > kTo + 20.0;
        if (deep) {
            EXPECT_EQ(b.navflg[ZZ_FLAG_NO_SUN], c.sun ? 1 : 0) << line;
            EXPECT_EQ(b.navflg[ZZ_FLAG_NO_EARTH], c.scanner == 3 ? 1 : 0) << line;
        }
        if (outside && line < r.nlines - 4) {
            EXPECT_EQ(b.navflg[ZZ_FLAG_NO_SUN], 0) << line;
            EXPECT_EQ(b.navflg[ZZ_FLAG_NO_EARTH], 0) << line;
        }
    }
    EXPECT_EQ(r.good, r.nlines) << r;
    expect_within_figures(r);
    std::printf("%s lost: %s\n", c.name, ::testing::PrintToString(r).c_str());
}

INSTANTIATE_TEST_SUITE_P(Losses, SensorLoss,
                         ::testing::Values(LossCase{"scanner1", 1, false},
                                           LossCase{"scanner2", 2, false},
                                           LossCase{"both_scanners", 3, false},
                                           LossCase{"sun", 0, true},
                                           LossCase{"sun_and_scanner1", 1, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The scanners see WGS84 raised by 40 km, a horizon rounder than the one
// the model assumes (flattening 1/298 against about 1/190): the path runs
// on and every line keeps its attitude, with a systematic error that grows
// with latitude and that no flag can show.  Yaw and roll stay within
// their figures; pitch, which the crossings' north-south asymmetry moves,
// within 0.06 degree RMS.
TEST(SensorPathEndToEnd, HorizonOfAnotherShapeKeepsThePathGoing) {
    SensorPassShape shape = noisy(slow_pass(true, 300));
    shape.model_horizon = false;
    shape.horizon_height = 40.0;
    const PassResult r = run(SensorPass(shape));
    expect_quiet(r);
    EXPECT_EQ(r.good, r.nlines) << r;
    EXPECT_LT(r.rms[0], kYawRmsDeg) << r;
    EXPECT_LT(r.rms[1], kRollPitchRmsDeg) << r;
    EXPECT_LT(r.rms[2], 0.06) << r;
    std::printf("raised WGS84 horizon: %s\n", ::testing::PrintToString(r).c_str());
}

}  // namespace
}  // namespace zuzivurez::driver
