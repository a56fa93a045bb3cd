// Segment navigation through time processing on full segments, and the
// number of heap allocations each call makes (none are expected once the
// context exists; the debug files are off).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "allocation_counter.h"
#include "driver/kivnav.h"
#include "quiet_stdout.h"
#include "support/record_builder.h"

namespace zuzivurez::driver {
namespace {

constexpr int16_t kGac = 15;
constexpr int16_t kLac = 13;

// Frames of a quiet segment: good tags at the nominal frame period, the
// instrument at nadir, every sensor usable.
std::vector<navinput> quiet_segment(int nrec, int16_t dtype) {
    using zuzivurez::testing::RecordBuilder;
    const int nper = dtype == kGac ? 5 : 1;
    const double period_ms = nper * (dtype == kGac ? 4000.0 : 1000.0) / 6.0;
    float nadir22 = 0.0f;
    float nadir23 = 0.0f;
    zuzivurez::testing::tilt_readings_for(sibling::GConst{}, 0.0f, nadir22, nadir23);
    std::vector<navinput> records;
    for (int i = 0; i < nrec; ++i) {
        const auto msec = 36000000 + static_cast<int32_t>(i * period_ms);
        RecordBuilder b;
        b.time(2004, 100, msec).dtype(dtype).minor_frame(1).attitude(0.1f, -0.2f, 0.05f);
        for (int s = 1; s <= 3; ++s) b.sun(s, 30.0f, -12.0f, 3, msec - 500);
        for (int s = 1; s <= 2; ++s) b.scanner(s, 95.0f, 170.0f, msec - 500);
        b.tilt_all(zuzivurez::testing::kTiltNadir, nadir22, nadir23);
        records.push_back(b.build());
    }
    return records;
}

void navigate_segment(benchmark::State& state, int16_t dtype, int nrec) {
    auto ctx = make_context();
    auto orb = std::make_unique<orbdata>();
    auto tilt = std::make_unique<tiltblk>();
    std::vector<navblk> blocks(ZZ_MAX_LINES);
    const auto records = quiet_segment(nrec, dtype);
    navqc qc{};
    qc.iyrmin = 1997;
    qc.iyrmax = 2030;
    navctl ctl{};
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
    if (nlines != nrec * (dtype == kGac ? 5 : 1) || ctx->driver.iret != 0) {
        state.SkipWithError("segment did not navigate");
    }
    state.counters["lines"] = nlines;
    state.counters["allocs_per_call"] =
        static_cast<double>(during) / static_cast<double>(state.iterations());
}

BENCHMARK_CAPTURE(navigate_segment, lac_16000_lines, kLac, 16000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(navigate_segment, gac_3200_frames, kGac, 3200)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zuzivurez::driver
