// Screens, smoothing set-up and merging of the sun sensors and horizon
// scanners, on small hand-made telemetry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "attitude/earth_sensor.h"
#include "attitude/screens.h"
#include "attitude/sun.h"
#include "support/sensor_pass.h"

namespace zuzivurez::attitude {
namespace {

// A sensor block of n usable lines holding (v1(i), v2(i)).
std::unique_ptr<telemetry::SensorBlock> block(int n, float v1, float v2, float step = 0.0f) {
    auto b = std::make_unique<telemetry::SensorBlock>();
    for (int i = 0; i < n; ++i) {
        b->stat[i] = 0;
        b->flag[i] = 0;
        b->val[i][0] = v1 + step * static_cast<float>(i);
        b->val[i][1] = v2;
        b->toff[i] = 0.0f;
    }
    return b;
}

TEST(SensorScreens, LimitScreenFlagsValuesOutsideTheirLimitsNotANumberAndOffStatus) {
    auto b = block(6, 0.5f, 0.5f);
    b->val[1][0] = 1.5f;   // first value above its limit
    b->val[2][1] = -1.5f;  // second value below its limit
    b->val[3][0] = NAN;
    b->stat[4] = 1;        // the sensor out of its usable state
    const int32_t rng[2] = {1, 6};
    const float lim[4] = {-1.0f, 1.0f, -1.0f, 1.0f};
    screen_limits(*b, rng, lim);
    const int32_t expected[6] = {0, 1, 1, 1, 1, 0};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b->flag[i], expected[i]) << i;
}

TEST(SensorScreens, PairScreenFlagsLinesWithoutAConsistentNeighbour) {
    const float tol[2] = {0.01f, 0.01f};
    // A single outlier: both of its pairs fail, it alone is flagged, and
    // the range keeps its ends.
    auto b = block(8, 0.2f, 0.1f);
    b->val[3][0] = 0.9f;
    int32_t rng[2] = {1, 8};
    EXPECT_EQ(screen_pairs(*b, rng, tol, 1, false), PairScreen::narrowed);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b->flag[i], i == 3 ? 1 : 0) << i;
    EXPECT_EQ(rng[0], 1);
    EXPECT_EQ(rng[1], 8);

    // Two equal readings seven lines apart do not form a pair.
    auto far = block(9, 0.2f, 0.1f);
    for (int i = 1; i < 7; ++i) far->flag[i] = 1;
    far->flag[8] = 1;
    int32_t far_rng[2] = {1, 9};
    EXPECT_EQ(screen_pairs(*far, far_rng, tol, 1, false), PairScreen::no_pair);

    // The tolerance grows with the gap in scan lines (five per GAC line).
    auto gac = block(3, 0.2f, 0.1f, 0.04f);
    int32_t gac_rng[2] = {1, 3};
    EXPECT_EQ(screen_pairs(*gac, gac_rng, tol, 5, false), PairScreen::narrowed);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(gac->flag[i], 0);
    auto lac = block(3, 0.2f, 0.1f, 0.04f);
    int32_t lac_rng[2] = {1, 3};
    EXPECT_EQ(screen_pairs(*lac, lac_rng, tol, 1, false), PairScreen::no_pair);

    // Consistent pairs only in the middle narrow the range to them; the
    // horizon screen also flags a last line that has no partner.
    auto mid = block(7, 0.2f, 0.1f);
    mid->val[0][0] = 0.6f;
    mid->val[6][0] = 0.9f;
    int32_t mid_rng[2] = {1, 7};
    EXPECT_EQ(screen_pairs(*mid, mid_rng, tol, 1, true), PairScreen::narrowed);
    EXPECT_EQ(mid_rng[0], 2);
    EXPECT_EQ(mid_rng[1], 6);
    EXPECT_EQ(mid->flag[0], 1);
    EXPECT_EQ(mid->flag[6], 1);
}

TEST(SensorScreens, DroppedSensorsAreNamedInSevenColumns) {
    navqc qc{};
    qc.sundel[0] = qc.sundel[1] = qc.hsdel[0] = qc.hsdel[1] = 0.01f;
    auto sun = std::make_unique<telemetry::SensorBlock[]>(3);
    for (int s = 0; s < 3; ++s)
        for (int i = 0; i < 4; ++i) sun[s].flag[i] = 0, sun[s].val[i][0] = sun[s].val[i][1] = 0.1f;
    for (int i = 0; i < 4; ++i) sun[1].flag[i] = 1;                  // nothing usable
    sun[2].flag[1] = sun[2].flag[2] = sun[2].flag[3] = 1;            // a single reading
    int32_t sunrng[3][2] = {{1, 4}, {1, 4}, {1, 4}};
    ::testing::internal::CaptureStdout();
    suncnst(0, qc, sunrng, sun.get());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              " SUNCNST: no unflagged sun angle values found\n for sensor:      2\n"
              " SUNCNST: no consistent pairs of sun sensor\n angles were found for sensor:      3\n");
    EXPECT_EQ(sunrng[0][0], 1);
    EXPECT_EQ(sunrng[1][0], -1);
    EXPECT_EQ(sunrng[2][0], -1);
    // The sun screen leaves a single reading alone, the horizon screen
    // flags it.
    EXPECT_EQ(sun[2].flag[0], 0);

    auto ear = std::make_unique<telemetry::SensorBlock[]>(2);
    ear[0].flag[0] = 0;
    ear[1].flag[0] = 1;
    int32_t earrng[2][2] = {{1, 1}, {1, 1}};
    ::testing::internal::CaptureStdout();
    earcnst(1, qc, earrng, ear.get());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              " EARCNST: no consistent pairs of earth sensor\n width, phase were found for sensor:      1\n"
              " EARCNST: no unflagged earth angle values found\n for sensor:      2\n");
    EXPECT_EQ(ear[0].flag[0], 1);
    EXPECT_EQ(earrng[0][0], -1);
    EXPECT_EQ(earrng[1][0], -1);
    // A dropped scanner is marked by the first element of its range alone
    // (the last keeps its line): screened again, both are passed over.
    EXPECT_EQ(earrng[0][1], 1);
    ear[0].flag[0] = 0;
    ::testing::internal::CaptureStdout();
    earcnst(1, qc, earrng, ear.get());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ear[0].flag[0], 0);
}

// Sun processing of a GAC segment with one sensor reporting a fixed
// direction: its range is stretched to the start, smoothed onto every
// scan line it covers and merged with the weight of that sensor alone.
TEST(SunProcessing, OneSensorGivesItsUnitVectorOnTheLinesItCovers) {
    constexpr int kLines = 30, kPer = 5, kLines5 = kLines * kPer;
    auto tlm = std::make_unique<telemetry::Tlm>();
    tlm->ntim = kLines;
    for (int s = 0; s < 3; ++s) {
        for (int i = 0; i < kLines; ++i) {
            tlm->sun[s].stat[i] = 1;
            tlm->sun[s].flag[i] = 1;
        }
    }
    // Sensor 2 reports from telemetry line 3 to 20.
    for (int i = 2; i < 20; ++i) {
        tlm->sun[1].stat[i] = 0;
        tlm->sun[1].flag[i] = 0;
        tlm->sun[1].val[i][0] = 0.3f;
        tlm->sun[1].val[i][1] = -0.4f;
        tlm->sun[1].toff[i] = 0.0f;
    }
    std::vector<double> time(kLines5);
    for (int i = 0; i < kLines5; ++i) time[static_cast<std::size_t>(i)] = i * (4.0 / 6.0);
    navqc qc{};
    qc.sunlim[0] = qc.sunlim[2] = -1.0f;
    qc.sunlim[1] = qc.sunlim[3] = 1.0f;
    qc.sundel[0] = qc.sundel[1] = 0.01f;
    const navctl ctl = zuzivurez::testing::sensor_control();
    auto w = std::make_unique<SunWork>();
    auto smoother = std::make_unique<smoothing::State>();
    std::vector<float> measlcl(2 * ZZ_MAX_LINES);
    std::vector<float> sun_bod(3 * kLines5);
    std::vector<int32_t> sunbodfl(kLines5);
    fio::RecordWriter no_dump;
    suncomp(*w, *smoother, measlcl.data(), *tlm, time.data(), kLines5, 1, qc, ctl,
            reinterpret_cast<float(*)[3]>(sun_bod.data()), sunbodfl.data(), no_dump);
    EXPECT_EQ(w->procrng[0][0], -1);
    EXPECT_EQ(w->procrng[1][0], 1);   // telemetry line 3 moved to line 1
    EXPECT_EQ(w->procrng[1][1], 100); // line 20, five scan lines each
    EXPECT_EQ(w->procrng[2][0], -1);
    // Sensor 2 looks forward: (1, a, b) in its frame is (b, 1, a) in the body.
    const float c = 1.0f / std::sqrt(0.09f + 0.16f + 1.0f);
    const float expected[3] = {-0.4f * c, c, 0.3f * c};
    // The smoother covers lines 11 .. 96 (from the first usable sample at
    // telemetry line 3 to the last, line 20); there the sensor's vector.
    for (int i = 0; i < kLines5; ++i) {
        const bool covered = i >= 10 && i <= 95;
        EXPECT_EQ(sunbodfl[static_cast<std::size_t>(i)], covered ? 0 : 1) << i;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(sun_bod[static_cast<std::size_t>(3 * i + k)], covered ? expected[k] : 0.0f, 1e-5f)
                << i;
    }
}

// The sun sensors' LAC window too: one beyond the int32 range covers the
// segment as a window of 1000 GAC lines does.
TEST(SunProcessing, LacWindowBeyondTheIntegerRangeCoversTheSegment) {
    constexpr int kLines = 400;
    auto tlm = std::make_unique<telemetry::Tlm>();
    tlm->ntim = kLines;
    for (int s = 0; s < 3; ++s) {
        for (int i = 0; i < kLines; ++i) {
            tlm->sun[s].stat[i] = s == 1 ? 0 : 1;
            tlm->sun[s].flag[i] = s == 1 ? 0 : 1;
            tlm->sun[s].val[i][0] = 0.3f + 1e-4f * static_cast<float>(i);
            tlm->sun[s].val[i][1] = -0.4f;
            tlm->sun[s].toff[i] = 0.0f;
        }
    }
    std::vector<double> time(kLines);
    for (int i = 0; i < kLines; ++i) time[static_cast<std::size_t>(i)] = i / 6.0;
    navqc qc{};
    qc.sunlim[0] = qc.sunlim[2] = -1.0f;
    qc.sunlim[1] = qc.sunlim[3] = 1.0f;
    qc.sundel[0] = qc.sundel[1] = 0.01f;
    auto smooth = [&](int32_t span) {
        navctl ctl = zuzivurez::testing::sensor_control();
        ctl.nfpsun = ctl.nsksun = span;
        auto w = std::make_unique<SunWork>();
        auto smoother = std::make_unique<smoothing::State>();
        std::vector<float> measlcl(2 * ZZ_MAX_LINES);
        std::vector<float> sun_bod(3 * kLines);
        std::vector<int32_t> sunbodfl(kLines);
        fio::RecordWriter no_dump;
        ::testing::internal::CaptureStdout();
        suncomp(*w, *smoother, measlcl.data(), *tlm, time.data(), kLines, 0, qc, ctl,
                reinterpret_cast<float(*)[3]>(sun_bod.data()), sunbodfl.data(), no_dump);
        const std::string out = ::testing::internal::GetCapturedStdout();
        return std::make_tuple(sun_bod, sunbodfl, out);
    };
    const auto [whole, whole_flags, whole_out] = smooth(1000);
    const auto [longest, longest_flags, longest_out] = smooth(INT32_MAX);
    EXPECT_EQ(longest_out, whole_out);
    EXPECT_EQ(longest_flags, whole_flags);
    EXPECT_EQ(longest, whole);
    EXPECT_GE(std::count(whole_flags.begin(), whole_flags.end(), 0), kLines - 2);
}

TEST(SunProcessing, WeightedMergeOfTwoSensorsIsNotRenormalised) {
    auto w = std::make_unique<SunWork>();
    for (int s = 0; s < 3; ++s) w->flag[s][0] = 1;
    w->flag[0][0] = w->flag[2][0] = 0;
    w->ang[0][0][0] = 0.3f, w->ang[0][0][1] = 0.4f;  // weight 1.4
    w->ang[2][0][0] = 1.2f, w->ang[2][0][1] = 1.6f;  // weight -0.1: still counted
    const float v0[3] = {1, 0, 0}, v2[3] = {0, 1, 0};
    for (int k = 0; k < 3; ++k) w->sun_bod3[0][0][k] = v0[k], w->sun_bod3[0][2][k] = v2[k];
    float sun_bod[1][3];
    int32_t fl[1];
    sunwgt(*w, 1, sun_bod, fl);
    EXPECT_EQ(fl[0], 0);
    EXPECT_NEAR(sun_bod[0][0], 1.4f / 1.3f, 1e-6f);
    EXPECT_NEAR(sun_bod[0][1], -0.1f / 1.3f, 1e-6f);
}

// Horizon processing: a scanner active from telemetry line 2 to line
// nlin - 2 is smoothed over the whole segment; the other, which the
// consistency screen drops, gives nothing.
TEST(EarthProcessing, RangesNearTheEndsAreStretchedAndADroppedScannerGivesNothing) {
    constexpr int kLines = 40;
    auto tlm = std::make_unique<telemetry::Tlm>();
    tlm->ntim = kLines;
    for (int s = 0; s < 2; ++s) {
        for (int i = 0; i < kLines; ++i) {
            tlm->ear[s].stat[i] = i >= 1 && i < kLines - 2 ? 0 : 1;
            tlm->ear[s].flag[i] = 0;
            tlm->ear[s].val[i][0] = 100.0f;
            tlm->ear[s].val[i][1] = s == 0 ? 2.0f : 2.0f + static_cast<float>(i % 2);
            tlm->ear[s].toff[i] = 0.0f;
        }
    }
    std::vector<double> time(kLines);
    for (int i = 0; i < kLines; ++i) time[static_cast<std::size_t>(i)] = i / 6.0;
    navqc qc{};
    qc.hslim[0] = 0.0f, qc.hslim[1] = 180.0f, qc.hslim[2] = -180.0f, qc.hslim[3] = 180.0f;
    qc.hsdel[0] = qc.hsdel[1] = 0.1f;
    navctl ctl = zuzivurez::testing::sensor_control();
    ctl.nfpear = 1;  // 20 lines a window in LAC
    ctl.nskear = 1;
    auto w = std::make_unique<EarthWork>();
    auto smoother = std::make_unique<smoothing::State>();
    std::vector<float> measlcl(2 * ZZ_MAX_LINES);
    auto widphse = std::make_unique<float[][ZZ_MAX_LINES][2]>(2);
    auto widphfl = std::make_unique<int32_t[][ZZ_MAX_LINES]>(2);
    ::testing::internal::CaptureStdout();
    earcomp(*w, *smoother, measlcl.data(), *tlm, time.data(), kLines, 0, qc, ctl, widphse.get(),
            widphfl.get());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" EARCNST: no consistent pairs of earth sensor"), std::string::npos) << out;
    EXPECT_EQ(w->procrng[0][0], 1);
    EXPECT_EQ(w->procrng[0][1], kLines);
    EXPECT_EQ(w->procrng[1][0], -1);
    for (int i = 0; i < kLines; ++i) {
        EXPECT_EQ(widphfl[0][i], 0) << i;
        EXPECT_NEAR(widphse[0][i][0], 100.0f, 1e-3f) << i;
        EXPECT_NEAR(widphse[0][i][1], 2.0f, 1e-4f) << i;
        EXPECT_EQ(widphfl[1][i], 1) << i;
    }
}

// Horizon processing of a scanner that reports a width rising linearly
// in time on telemetry lines first .. last (1-based) of nlin, measured at
// ages that vary from line to line; the lines where it is silent and the
// other scanner carry unusable measurement flags.  The smoothed widths
// and their flags.
struct ScannerRun {
    std::vector<double> time;
    std::unique_ptr<EarthWork> w = std::make_unique<EarthWork>();
    std::unique_ptr<float[][ZZ_MAX_LINES][2]> widphse =
        std::make_unique<float[][ZZ_MAX_LINES][2]>(2);
    std::unique_ptr<int32_t[][ZZ_MAX_LINES]> widphfl = std::make_unique<int32_t[][ZZ_MAX_LINES]>(2);
    std::string out;
};
constexpr double kWidthRate = 0.01;  // degrees per second
ScannerRun run_scanner(int32_t gaclac, int nlin, int first, int last, const navctl& ctl) {
    const int nper = lines_per_report(gaclac);
    const double line_step = gaclac == 1 ? 4.0 / 6.0 : 1.0 / 6.0;
    ScannerRun r;
    r.time.resize(static_cast<std::size_t>(nlin * nper));
    for (std::size_t i = 0; i < r.time.size(); ++i) r.time[i] = static_cast<double>(i) * line_step;
    auto tlm = std::make_unique<telemetry::Tlm>();
    tlm->ntim = nlin;
    for (int s = 0; s < 2; ++s) {
        for (int j = 1; j <= nlin; ++j) {
            telemetry::SensorBlock& b = tlm->ear[s];
            const auto i = static_cast<std::size_t>(j - 1);
            const bool reporting = s == 0 && j >= first && j <= last;
            b.stat[i] = reporting ? 0 : 1;
            b.flag[i] = reporting ? 0 : 1;
            b.toff[i] = 0.1f * static_cast<float>(j % 4);
            b.val[i][0] = static_cast<float>(
                100.0 + kWidthRate * (r.time[i * nper] + static_cast<double>(b.toff[i])));
            b.val[i][1] = 2.0f;
        }
    }
    navqc qc{};
    qc.hslim[0] = 0.0f, qc.hslim[1] = 180.0f, qc.hslim[2] = -180.0f, qc.hslim[3] = 180.0f;
    qc.hsdel[0] = qc.hsdel[1] = 0.1f;
    auto smoother = std::make_unique<smoothing::State>();
    std::vector<float> measlcl(2 * ZZ_MAX_LINES);
    ::testing::internal::CaptureStdout();
    earcomp(*r.w, *smoother, measlcl.data(), *tlm, r.time.data(), nlin * nper, gaclac, qc, ctl,
            r.widphse.get(), r.widphfl.get());
    r.out = ::testing::internal::GetCapturedStdout();
    return r;
}

// A scanner that starts reporting after the first three telemetry lines
// keeps its start: its widths land on the scan lines of their own times
// (a linear rise, which the cubic reproduces), and the lines before its
// first report have none.  From within the first three lines it is
// stretched to the segment's start.
TEST(EarthProcessing, ScannerStartingLateIsSmoothedFromItsOwnFirstLine) {
    navctl ctl = zuzivurez::testing::sensor_control();
    ctl.nfpear = 10;
    ctl.nskear = 5;
    constexpr int kLines = 60, kLast = 50;
    const struct { int first, first_scan_line; } cases[] = {{3, 1}, {4, 16}, {9, 41}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        const ScannerRun r = run_scanner(1, kLines, c.first, kLast, ctl);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.w->procrng[0][0], c.first_scan_line);
        EXPECT_EQ(r.w->procrng[0][1], kLast * 5);
        EXPECT_EQ(r.w->procrng[1][0], -1);
        int covered = 0;
        for (int i = 0; i < kLines * 5; ++i) {
            const auto at = static_cast<std::size_t>(i);
            // From the first report's time (less than a line after its
            // frame's first line) to the last one's.
            const bool from_reports = i > (c.first - 1) * 5 && i <= (kLast - 1) * 5;
            if (i < c.first_scan_line - 1 || i >= kLast * 5) {
                EXPECT_EQ(r.widphfl[0][i], 1) << i;
            }
            if (from_reports) {
                EXPECT_EQ(r.widphfl[0][i], 0) << i;
            }
            if (r.widphfl[0][i] != 0) continue;
            ++covered;
            EXPECT_NEAR(r.widphse[0][i][0], 100.0 + kWidthRate * r.time[at], 1e-3) << i;
            EXPECT_NEAR(r.widphse[0][i][1], 2.0f, 1e-4f) << i;
        }
        EXPECT_GE(covered, (kLast - c.first) * 5);
    }
}

// LAC windows and steps are the control file's twenty times over; one
// too long for an int32 is the longest window, which covers the whole
// segment as any window past its end does: the same smoothed widths as a
// window of 1000 lines (20000 LAC lines), not a refused smoothing.
TEST(EarthProcessing, LacWindowBeyondTheIntegerRangeCoversTheSegment) {
    navctl ctl = zuzivurez::testing::sensor_control();
    ctl.nfpear = 1000;
    ctl.nskear = 1000;
    const ScannerRun whole = run_scanner(0, 400, 1, 400, ctl);
    ctl.nfpear = ctl.nskear = INT32_MAX;
    const ScannerRun longest = run_scanner(0, 400, 1, 400, ctl);
    EXPECT_EQ(longest.out, whole.out);
    int covered = 0;
    for (int i = 0; i < 400; ++i) {
        EXPECT_EQ(longest.widphfl[0][i], whole.widphfl[0][i]) << i;
        if (whole.widphfl[0][i] != 0) continue;
        ++covered;
        EXPECT_EQ(longest.widphse[0][i][0], whole.widphse[0][i][0]) << i;
    }
    EXPECT_GE(covered, 398);
}

}  // namespace
}  // namespace zuzivurez::attitude
