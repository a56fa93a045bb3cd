// Speed of the orbit propagator and of orbit determination.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "sibling/orbit_engine/propagator.h"
#include "sibling/orbit_engine/propagator_fit_scenario.h"

namespace zuzivurez::sibling {
namespace {

using testing_support::FitScenario;
using testing_support::rows;
using testing_support::State;

// One day in one-minute states with the 21 x 21 field (target: 50 ms).
void BM_PropagateOneDay(benchmark::State& state) {
    auto work = std::make_unique<PropagatorWork>();
    std::vector<double> tsap(1441);
    std::vector<State> asap(1441);
    for (auto _ : state) {
        int32_t ier = 0;
        asaps(*work, 21, 21, 0, FitScenario::kTruth, FitScenario::kYear, FitScenario::kDay,
              FitScenario::kSecinit, 1441, 1.0, tsap.data(), rows(asap), ier);
        benchmark::DoNotOptimize(asap.back());
    }
}
BENCHMARK(BM_PropagateOneDay)->Unit(benchmark::kMillisecond);

// One orbit determination: day-old elements 1 km off, 600 fixes over 100
// minutes, iterated to convergence (target: 1 s, aim 0.2 s).
void BM_FitDayOldElements(benchmark::State& state) {
    auto work = std::make_unique<PropagatorWork>();
    FitScenario scenario;
    if (!scenario.build(*work)) {
        state.SkipWithError("truth orbit failed");
        return;
    }
    double start[6];
    FitScenario::displaced_start(start);
    int iterations = 0;
    // fitgps writes one line per iteration: standard output goes to
    // /dev/null while the fits run.
    std::fflush(stdout);
    const int saved = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    for (auto _ : state) {
        const auto out = scenario.fit(*work, start);
        benchmark::DoNotOptimize(out.elements);
        iterations = out.iterations;
    }
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
    state.counters["iterations"] = iterations;
}
BENCHMARK(BM_FitDayOldElements)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zuzivurez::sibling
