// The windowed cubic smoother over sensor-sized series, and tilt
// determination over a full GAC segment with tilt changes: both should
// grow linearly with the number of lines.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "smoothing/smoother.h"
#include "tilt/tiltcomp.h"

namespace zuzivurez {
namespace {

// Sends standard output (the smoother's messages) to /dev/null while it
// lives.
class SilentStdout {
public:
    // Flushing first sends text already buffered to the real output; the duplicate descriptor
    // keeps that output reachable for the destructor.
    SilentStdout() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        // If /dev/null cannot be opened, descriptor 1 is left alone and messages still show.
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            close(null);
        }
    }
    ~SilentStdout() {
        // Must come before the restore: text still buffered would otherwise land in the
        // benchmark's report.
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }

private:
    int saved_;
};

void BM_Runfit3t(benchmark::State& st) {
    const int nsamp = static_cast<int>(st.range(0));
    constexpr int nquant = 2, nper = 1, nfit = 25, nskip = 5;
    auto smoothing_state = std::make_unique<smoothing::State>();
    // Samples are interleaved, nquant values each: sample j holds its sine at 2j and its cosine at
    // 2j + 1.
    std::vector<float> vec(nquant * nsamp), toff(nsamp, -0.3f), out(nquant * nsamp);
    std::vector<float> work(nquant * nfit * nper);
    std::vector<int32_t> flag(nsamp, 0), outflag(nsamp);
    std::vector<double> time(nsamp);
    for (int j = 0; j < nsamp; ++j) {
        time[j] = j / 6.0;
        vec[nquant * j] = static_cast<float>(std::sin(j * 1e-3));
        vec[nquant * j + 1] = static_cast<float>(std::cos(j * 1e-3));
        // Flags samples 0, 97, 194 and so on, so the series is not uniformly flagged zero.
        if (j % 97 == 0) flag[j] = 1;
    }
    int32_t iret = 0;
    for (auto _ : st) {
        smoothing::runfit3t(*smoothing_state, nfit, nskip, work.data(), vec.data(), nsamp, nquant,
                            flag.data(), nper, time.data(), toff.data(), out.data(), outflag.data(),
                            iret);
        benchmark::DoNotOptimize(out.data());
    }
    st.SetComplexityN(nsamp);
}
// Runs 1000, 1024, 4096 and 16000 samples; the linear fit uses the size given to SetComplexityN.
BENCHMARK(BM_Runfit3t)->RangeMultiplier(4)->Range(1000, 16000)->Complexity(benchmark::oN);

void BM_TiltcompGacSegment(benchmark::State& st) {
    constexpr int nrec = 3200, nlines = 5 * nrec;
    auto smoothing_state = std::make_unique<smoothing::State>();
    auto tilt_state = std::make_unique<tilt::State>();
    auto tlm = std::make_unique<telemetry::Tlm>();
    tlm->ntim = nrec;
    // Nadir, then a 40-line move to 20 degrees every 2000 lines and back.
    for (int line = 0; line < nlines; ++line) {
        // The pattern repeats every 4000 lines, so 16000 lines hold four cycles with eight moves.
        const int phase = line % 4000;
        const bool tilted = phase >= 2040;
        const bool moving = (phase >= 2000 && phase < 2040) || phase >= 3960;
        float angle = tilted ? 20.0f : 0.0f;
        // The ramps change by 0.5 degrees a line and meet the level parts without a jump: phase
        // 2010 gives 5 degrees, 2039 gives 19.5, 3960 gives 20 and 3980 gives 10.
        if (moving)
            angle = phase < 2040 ? 0.5f * static_cast<float>(phase - 2000)
                                 : 0.5f * static_cast<float>(4000 - phase);
        tlm->tilt.flag[line / 5][line % 5] = moving ? tilt::kTiltMoving : tilt::kTiltStatic;
        tlm->tilt.angle[line / 5][line % 5] = angle;
    }
    std::vector<double> time(nlines);
    for (int line = 0; line < nlines; ++line) time[line] = line / 6.0;
    std::vector<float> tiltpr(nlines);
    std::vector<int32_t> tiltfl(nlines);
    const double timref[3] = {2001, 45, 0};
    const navqc qc{};
    // Lives until the function returns, so output is silenced for the whole timing loop and
    // restored afterwards.
    SilentStdout quiet;
    for (auto _ : st) {
        tilt::tiltcomp(*tilt_state, *smoothing_state, nlines, *tlm, timref, time.data(), 1, qc,
                       tiltpr.data(), tiltfl.data());
        benchmark::DoNotOptimize(tiltpr.data());
    }
}
BENCHMARK(BM_TiltcompGacSegment);

}  // namespace
}  // namespace zuzivurez
