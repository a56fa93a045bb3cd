// Speed of the simulator: a 100-minute GAC pass and a 15-minute LAC pass,
// frames, truth and sensor values, with and without writing the files
// (target: each under a second on one core).
#include <benchmark/benchmark.h>

#include <string>

#include "simulator/pass.h"
#include "support/test_files.h"

namespace zuzivurez::simulator {
namespace {

Options pass_of(Mode mode, double seconds) {
    Options o;
    o.mode = mode;
    o.duration = seconds;
    o.attitude_amplitude_deg = {0.2, 0.2, 0.2};
    o.tilt_moves = {{seconds / 3.0, TiltState::fore}, {2.0 * seconds / 3.0, TiltState::aft}};
    return o;
}

void simulate_pass(benchmark::State& state, const Options& o, bool write) {
    testing::TempDir dir;
    for (auto _ : state) {
        Pass pass;
        std::string error;
        if (!simulate(o, pass, error) || (write && !write_pass(o, pass, dir.path(), error)))
            state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(pass.frames.data());
    }
}

void BM_SimulateHundredMinuteGac(benchmark::State& state) {
    simulate_pass(state, pass_of(Mode::gac, 6000.0), false);
}
void BM_SimulateAndWriteHundredMinuteGac(benchmark::State& state) {
    simulate_pass(state, pass_of(Mode::gac, 6000.0), true);
}
void BM_SimulateFifteenMinuteLac(benchmark::State& state) {
    simulate_pass(state, pass_of(Mode::lac, 900.0), false);
}
void BM_SimulateAndWriteFifteenMinuteLac(benchmark::State& state) {
    simulate_pass(state, pass_of(Mode::lac, 900.0), true);
}
BENCHMARK(BM_SimulateHundredMinuteGac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimulateAndWriteHundredMinuteGac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimulateFifteenMinuteLac)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SimulateAndWriteFifteenMinuteLac)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zuzivurez::simulator
