// Segment navigation on full segments along the whole reported-attitude
// path (telemetry, time, orbit from a one-minute table, node, orbit frame,
// reported attitude, tilt with one change, geometry) and along the sensor
// path, and the number of heap allocations each call makes (none are
// expected once the context exists; the debug files are off).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>
#include <numbers>

#include "allocation_counter.h"
#include "driver/kivnav.h"
#include "quiet_stdout.h"
#include "support/record_builder.h"
#include "support/segment_inputs.h"
#include "support/sensor_pass.h"
#include "support/test_files.h"

namespace zuzivurez::driver {
namespace {

constexpr int16_t kLac = 13;

constexpr double kPi = std::numbers::pi;
constexpr int32_t kStartMs = 36000000;  // 10:00 of 2004 day 100
// The instrument leaves nadir 600 s into the segment and reaches the
// first tilted position 26 s later.
constexpr float kTilted = 19.5f;
constexpr double kRampStart = 600.0, kRampRate = 0.75;

// Frames of a segment with good tags at the nominal frame period, every
// sensor usable, a slowly drifting reported attitude and one tilt change.
std::vector<navinput> pass_segment(int nrec, int16_t dtype) {
    using zuzivurez::testing::RecordBuilder;
    const int nper = dtype == ZZ_DTYPE_GAC ? 5 : 1;
    const double line_step = (dtype == ZZ_DTYPE_GAC ? 4.0 : 1.0) / 6.0;
    const sibling::GConst g;
    float nadir[2] = {0.0f, 0.0f}, tilted[2] = {0.0f, 0.0f};
    zuzivurez::testing::tilt_readings_for(g, 0.0f, nadir[0], nadir[1]);
    zuzivurez::testing::tilt_readings_for(g, kTilted, tilted[0], tilted[1]);
    std::vector<navinput> records;
    for (int i = 0; i < nrec; ++i) {
        const double t = i * nper * line_step;
        const auto msec = kStartMs + static_cast<int32_t>(t * 1000.0);
        const double w = 2.0 * kPi * t / 6000.0;
        RecordBuilder b;
        const float yaw = static_cast<float>(0.2 + 0.1 * std::sin(w));
        const float roll = static_cast<float>(-0.1 + 0.05 * std::cos(w));
        b.time(2004, 100, msec).dtype(dtype).minor_frame(1).attitude(yaw, roll, 0.05f);
        for (int s = 1; s <= 3; ++s) b.sun(s, 30.0f, -12.0f, 3, msec - 500);
        for (int s = 1; s <= 2; ++s) b.scanner(s, 95.0f, 170.0f, msec - 500);
        for (int k = 1; k <= nper; ++k) {
            const double angle = kRampRate * (t + (k - 1) * line_step - kRampStart);
            if (angle <= 0.0) {
                b.tilt_state(k, zuzivurez::testing::kTiltNadir);
                b.tilt_readings(k, nadir[0], nadir[1]);
            } else if (angle >= static_cast<double>(kTilted)) {
                b.tilt_state(k, zuzivurez::testing::kTiltFixed1);
                b.tilt_readings(k, tilted[0], tilted[1]);
            } else {
                float r22 = 0.0f, r23 = 0.0f;
                zuzivurez::testing::tilt_readings_for(g, static_cast<float>(angle), r22, r23);
                b.tilt_state(k, zuzivurez::testing::kTiltMoving).tilt_readings(k, r22, r23);
            }
        }
        records.push_back(b.build());
    }
    return records;
}

void navigate_segment(benchmark::State& state, int16_t dtype, int nrec) {
    auto ctx = make_context();
    auto orb = std::make_unique<orbdata>();
    auto tilt = std::make_unique<tiltblk>();
    std::vector<navblk> blocks(ZZ_MAX_LINES);
    // From 9:58 for 200 minutes, the node at 9:58: longer than the
    // 3200-frame GAC segment.
    zuzivurez::testing::circular_orbit(*orb, 2004, 100, 35880.0, 35880.0, 201);
    const auto records = pass_segment(nrec, dtype);
    const navqc qc = zuzivurez::testing::reported_attitude_limits();
    navctl ctl{};
    ctl.tiltfix[0] = kTilted;
    for (int i = 0; i < 3; ++i) ctl.algnmat[i][i] = 1.0f;
    ctl.tiltaxis[2] = 1.0f;
    int32_t nlines = 0;
    float xnode = 0.0f;
    int32_t tnode_ms = 0;

    long long during = 0;
    {
        bench::QuietStdout quiet;
        kivnav(*ctx, qc, ctl, records.data(), nrec, *orb, nlines, blocks.data(), *tilt, xnode,
               tnode_ms);
        const long long before = bench::allocations();
        for (auto _ : state) {
            kivnav(*ctx, qc, ctl, records.data(), nrec, *orb, nlines, blocks.data(), *tilt,
                   xnode, tnode_ms);
            benchmark::DoNotOptimize(blocks.data());
        }
        during = bench::allocations() - before;
    }
    // Every line navigated, and the tilt change was smoothed.
    bool navigated = nlines == nrec * (dtype == ZZ_DTYPE_GAC ? 5 : 1) && ctx->driver.iret == 0;
    int smoothed = 0;
    for (int32_t l = 0; navigated && l < nlines; ++l) {
        navigated = blocks[l].navflg[ZZ_FLAG_FAILED] == 0 && blocks[l].coef[5] > 0.0f;
        smoothed += blocks[l].navflg[ZZ_FLAG_TILT] == 2;
    }
    if (!navigated || smoothed == 0) state.SkipWithError("segment did not navigate");
    state.counters["lines"] = nlines;
    state.counters["smoothed_tilt_lines"] = smoothed;
    state.counters["allocs_per_call"] =
        static_cast<double>(during) / static_cast<double>(state.iterations());
}

// The sensor path on a simulated pass with noisy sun sensors and horizon
// scanners (from 200 s before the node into the earth's shadow for LAC),
// with an identity horizon-scanner calibration.
void navigate_sensor_segment(benchmark::State& state, bool gac, int nrec) {
    zuzivurez::testing::SensorPassShape shape;
    shape.gac = gac;
    shape.frames = nrec;
    shape.sun_noise_deg = 0.003;
    shape.horizon_noise_deg = 0.01;
    const zuzivurez::testing::SensorPass pass(shape);
    const zuzivurez::testing::TempDir dir;
    zuzivurez::testing::write_identity_calibration(dir.file("hs_cal.dat"));
    const zuzivurez::testing::ScopedEnv navctl_dir("NAVCTL", dir.path());
    auto ctx = make_context();
    auto tilt = std::make_unique<tiltblk>();
    std::vector<navblk> blocks(ZZ_MAX_LINES);
    int32_t nlines = 0;
    float xnode = 0.0f;
    int32_t tnode_ms = 0;

    long long during = 0;
    {
        bench::QuietStdout quiet;
        kivnav(*ctx, pass.qc(), pass.ctl(), pass.records().data(), nrec, pass.orbit(), nlines,
               blocks.data(), *tilt, xnode, tnode_ms);
        const long long before = bench::allocations();
        for (auto _ : state) {
            kivnav(*ctx, pass.qc(), pass.ctl(), pass.records().data(), nrec, pass.orbit(), nlines,
                   blocks.data(), *tilt, xnode, tnode_ms);
            benchmark::DoNotOptimize(blocks.data());
        }
        during = bench::allocations() - before;
    }
    int good = 0;
    for (int32_t l = 0; l < nlines; ++l)
        good += blocks[l].navflg[ZZ_FLAG_FAILED] == 0 && blocks[l].navflg[ZZ_FLAG_ATTITUDE] == 0;
    if (nlines != pass.nlines() || good == 0) state.SkipWithError("segment did not navigate");
    state.counters["lines"] = nlines;
    state.counters["good_attitude_lines"] = good;
    state.counters["allocs_per_call"] =
        static_cast<double>(during) / static_cast<double>(state.iterations());
}

BENCHMARK_CAPTURE(navigate_sensor_segment, lac_16000_lines, false, 16000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(navigate_sensor_segment, gac_3200_frames, true, 3200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(navigate_segment, lac_16000_lines, kLac, 16000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(navigate_segment, gac_3200_frames, ZZ_DTYPE_GAC, 3200)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zuzivurez::driver
