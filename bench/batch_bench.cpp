// A simulated day of GAC data, 14 files of 100 minutes from 00:00, set up,
// navigated and geolocated (1024 pixels a line, as the navigate command's
// netCDF file has them) file by file on 1, 2, 4 and 8 threads, one
// navigator per file: the speed-up of batch navigation.  Every file has the simulator's
// parameter files and an elements store of its own, rewritten before each
// run, from which set-up fits the file's orbit.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "api/batch.h"
#include "simulator/pass.h"
#include "support/test_files.h"
#include "zuzivurez/navigation.h"
#include "zuzivurez.hpp"

namespace zuzivurez {
namespace {

constexpr int kFiles = 14;
constexpr double kFileSeconds = 6000.0;
// Frames per segment, as a Level-1 program hands them over.
constexpr std::size_t kSegmentFrames = 400;
// Pixels a line over +-45 degrees.
constexpr int kPixels = 1024;
constexpr float kHalfSwath = 45.0f;

struct DayFile {
    testing::TempDir dir;
    std::vector<navinput> frames;
    std::string store;  // the elements store as simulated
};

std::vector<std::unique_ptr<DayFile>>& simulated_day() {
    static auto* day = [] {
        auto* files = new std::vector<std::unique_ptr<DayFile>>;
        for (int k = 0; k < kFiles; ++k) {
            auto f = std::make_unique<DayFile>();
            simulator::Options o;
            o.start_sec = k * kFileSeconds;
            o.duration = kFileSeconds - 1.0;
            o.seed = static_cast<uint64_t>(k + 1);
            simulator::Pass pass;
            std::string error;
            if (!simulator::simulate(o, pass, error) ||
                !simulator::write_pass(o, pass, f->dir.path(), error)) {
                std::fprintf(stderr, "simulation failed: %s\n", error.c_str());
                std::abort();
            }
            f->frames = std::move(pass.frames);
            f->store = testing::read_file(f->dir.file("elements.dat"));
            files->push_back(std::move(f));
        }
        return files;
    }();
    return *day;
}

// Set-up, every segment and every pixel of a file with a navigator of its
// own.
void navigate_file(const DayFile& f, std::vector<navblk>& blocks, tiltblk& tilt,
                   const std::vector<float>& theta, Geolocation& pixels) {
    f.dir.write("elements.dat", f.store);
    NavigatorSettings settings;
    settings.parameters_in(f.dir.path()).elements_in(f.dir.path());
    settings.on_message = [](std::string_view) {};
    Navigator nav(std::move(settings));
    const std::span<const navinput> records(f.frames);
    if (nav.initnav(records) != 0) std::abort();
    std::size_t line = 0;
    for (std::size_t first = 0; first < records.size(); first += kSegmentFrames) {
        Segment segment;
        nav.kivnav(records.subspan(first, std::min(kSegmentFrames, records.size() - first)),
                   std::span(blocks).subspan(line), tilt, segment);
        line += static_cast<std::size_t>(segment.nlines);
    }
    nav.geolocate(std::span(blocks).first(line), theta, pixels);
}

void BM_BatchDayOfGac(benchmark::State& state) {
    const auto& day = simulated_day();
    const auto jobs = static_cast<unsigned>(state.range(0));
    // One file's blocks and pixels; the working state of each run is its
    // navigator's.
    std::vector<std::vector<navblk>> blocks(kFiles, std::vector<navblk>(ZZ_MAX_LINES));
    std::vector<std::unique_ptr<tiltblk>> tilts;
    for (int k = 0; k < kFiles; ++k) tilts.push_back(std::make_unique<tiltblk>());
    std::vector<Geolocation> pixels(kFiles);
    const std::vector<float> theta = tool::even_scan_angles(kPixels, kHalfSwath);
    for (auto _ : state) {
        api::run_parallel(kFiles, jobs, [&](std::size_t k) {
            navigate_file(*day[k], blocks[k], *tilts[k], theta, pixels[k]);
        });
    }
    state.counters["files_per_s"] = benchmark::Counter(
        static_cast<double>(kFiles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BatchDayOfGac)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    // The first run touches every file's pixel arrays (3 GB) for the first
    // time; five runs show the speed-up of a long batch as well.
    ->Iterations(5);

}  // namespace
}  // namespace zuzivurez
