// Segment navigation through time processing on full segments, and the
// number of heap allocations each call makes (none are expected once the
// context exists; the debug files are off).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "driver/kivnav.h"

namespace {
std::atomic<long long> allocations{0};

void* counted_allocation(std::size_t n) {
    ++allocations;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return counted_allocation(n); }
void* operator new[](std::size_t n) { return counted_allocation(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace zuzivurez::driver {
namespace {

constexpr int16_t kGac = 15;
constexpr int16_t kLac = 13;

// Frames of a quiet segment: good tags at the nominal frame period, the
// instrument at nadir, every sensor usable.
std::vector<navinput> quiet_segment(int nrec, int16_t dtype) {
    const int nper = dtype == kGac ? 5 : 1;
    const double period_ms = nper * (dtype == kGac ? 4000.0 : 1000.0) / 6.0;
    std::vector<navinput> records(nrec);
    for (int i = 0; i < nrec; ++i) {
        navinput& r = records[i];
        r = navinput{};
        r.mfword = 128;
        r.dtype = dtype;
        r.iyear = 2004;
        r.iday = 100;
        r.msec = 36000000 + static_cast<int32_t>(i * period_ms);
        for (int s = 0; s < 3; ++s) r.scdis[ZZ_SCDIS_SUNSTAT + s] = 3;
        for (int k = 0; k < nper; ++k) {
            r.insana[k][ZZ_INSANA_TILT1] = 120.0f;
            r.insana[k][ZZ_INSANA_TILT2] = 120.0f;
            r.insdis[k][ZZ_INSDIS_TILTSTATE + 1] = 1;
            r.insdis[k][ZZ_INSDIS_TILTSTATE + 2] = 1;
        }
    }
    return records;
}

// Standard output goes to /dev/null while the segment report repeats.
class QuietStdout {
public:
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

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
        QuietStdout quiet;
        kivnav(*ctx, qc, ctl, records.data(), nrec, *orb, nlines, blocks.data(), *tilt, xnode,
               tnode_ms);
        const long long before = allocations.load();
        for (auto _ : state) {
            kivnav(*ctx, qc, ctl, records.data(), nrec, *orb, nlines, blocks.data(), *tilt,
                   xnode, tnode_ms);
            benchmark::DoNotOptimize(blocks.data());
        }
        during = allocations.load() - before;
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
