// Speed of a file's set-up with its orbit determination, and of the orbit
// interpolation of a full segment with the allocations it makes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "driver/initnav.h"
#include "orbit/orb_interp.h"
#include "support/orbit_truth.h"
#include "support/test_files.h"
#include "quiet_stdout.h"
#include "sibling/orbit_engine/element_store.h"
#include "support/segment_inputs.h"

namespace zuzivurez::orbit {
namespace {

using zuzivurez::testing::kEpochDay;
using zuzivurez::testing::kEpochSec;
using zuzivurez::testing::kEpochYear;
using zuzivurez::testing::SampleSettings;
using zuzivurez::testing::TruthOrbit;

// The sample parameter files next to the sources.
const std::filesystem::path kSampleData =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "data";

constexpr int kTruthMinutes = 3 * 1440;

// Set-up of a 100-minute GAC file whose GPS fixes follow a known orbit,
// from elements a day and a half old, about a kilometre off the truth:
// the fit runs every time (target: under 1 s, aim
// 0.2 s).  A converged fit writes new elements, so the store is seeded
// again, untimed, before every set-up.
void BM_InitnavHundredMinuteGac(benchmark::State& state) {
    const SampleSettings settings(kSampleData);
    if (!settings.ok()) {
        state.SkipWithError("sample parameter files not found");
        return;
    }
    const std::string store = settings.dir().file("elements.dat");

    TruthOrbit truth(zuzivurez::testing::kTrueElements, kEpochYear, kEpochDay, kEpochSec,
                     kTruthMinutes);
    if (!truth.ok()) {
        state.SkipWithError("truth orbit failed");
        return;
    }
    const auto records =
        zuzivurez::testing::build_file(truth, zuzivurez::testing::day_after_gac_file(), 7);
    const auto nrec = static_cast<int32_t>(records.size());

    auto ctx = make_context();
    navctl ctl{};
    navqc qc{};
    auto orb = std::make_unique<orbdata>();
    long long allocations = 0;
    bool failed = false;
    {
        bench::QuietStdout quiet;
        for (auto _ : state) {
            state.PauseTiming();
            failed = !zuzivurez::testing::write_store(store, zuzivurez::testing::kDayOldElements,
                                                      kEpochYear, kEpochDay, kEpochSec);
            if (failed) break;
            int32_t ier = 0;
            const long long before = bench::allocations();
            state.ResumeTiming();
            driver::initnav(*ctx, records.data(), nrec, ctl, qc, *orb, ier);
            allocations += bench::allocations() - before;
            benchmark::DoNotOptimize(orb->orbpos);
            failed = ier != 0;
            if (failed) break;
        }
    }
    if (failed) {
        state.SkipWithError("store not seeded or set-up failed");
        return;
    }
    // The elements a converged fit added to the seeded record.
    sibling::ElementsReader reader;
    const bool readable =
        reader.open(store.c_str()) == sibling::ElementsReader::Open::ok;
    state.counters["records"] = nrec;
    state.counters["stored_elements"] = readable ? reader.slots() - 1 : -1;
    state.counters["norb"] = orb->norb;
    state.counters["allocs_per_call"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_InitnavHundredMinuteGac)->Unit(benchmark::kMillisecond);

// Positions and velocities of a segment of 16000 lines from 12:00 at the
// line spacing of LAC (1/6 s, 45 minutes) or GAC (4/6 s, three hours)
// data (target: under 1 ms; no allocation expected).
void BM_OrbInterpFullSegment(benchmark::State& state, double line_step) {
    auto orb = std::make_unique<orbdata>();
    // Four hours from 11:50 of 2004 day 100.
    zuzivurez::testing::circular_orbit(*orb, kEpochYear, kEpochDay, 42600.0, 43200.0, 241);
    const double timref[3] = {kEpochYear, kEpochDay, 43200.0};
    std::vector<double> time(ZZ_MAX_LINES);
    for (int k = 0; k < ZZ_MAX_LINES; ++k) time[k] = k * line_step;
    std::vector<float> pos(3 * ZZ_MAX_LINES), vel(3 * ZZ_MAX_LINES);
    std::vector<int32_t> orbfl(ZZ_MAX_LINES);
    auto* pos3 = reinterpret_cast<float(*)[3]>(pos.data());
    auto* vel3 = reinterpret_cast<float(*)[3]>(vel.data());

    const long long before = bench::allocations();
    for (auto _ : state) {
        orb_interp(*orb, ZZ_MAX_LINES, timref, time.data(), pos3, vel3, orbfl.data());
        benchmark::DoNotOptimize(pos.data());
        benchmark::DoNotOptimize(vel.data());
    }
    const long long during = bench::allocations() - before;
    for (int32_t flag : orbfl) {
        if (flag != 0) {
            state.SkipWithError("a line was left without orbit");
            return;
        }
    }
    state.counters["lines"] = ZZ_MAX_LINES;
    state.counters["allocs_per_call"] =
        static_cast<double>(during) / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(BM_OrbInterpFullSegment, lac_16000_lines, 1.0 / 6.0)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_OrbInterpFullSegment, gac_16000_lines, 4.0 / 6.0)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zuzivurez::orbit
