// A simulated day of GAC data, 14 files of 100 minutes, set up and
// navigated file by file on 1, 2, 4 and 8 threads, one navigator per file:
// the speed-up of batch navigation.  Every file fits its orbit from a
// store of its own holding the elements of the day's first hour.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "api/batch.h"
#include "support/orbit_truth.h"
#include "support/record_builder.h"
#include "support/test_files.h"
#include "zuzivurez.hpp"

namespace zuzivurez {
namespace {

constexpr int kFiles = 14;
constexpr double kFileSeconds = 6000.0;
constexpr double kDaySeconds = 86400.0;
// The day's files start ten minutes after the elements' epoch; those that
// would run past midnight start the next day instead.
constexpr double kFirstStart = testing::kEpochSec + 600.0;
constexpr int kTruthMinutes = 2 * 1440;
// Frames per segment, as a Level-1 program hands them over.
constexpr std::size_t kSegmentFrames = 400;

struct Day {
    testing::TempDir params;
    std::vector<std::unique_ptr<testing::TempDir>> stores;
    std::vector<std::vector<navinput>> files;
};

Day& simulated_day() {
    static Day* day = [] {
        auto* d = new Day;
        testing::copy_sample_parameters(ZZ_SOURCE_DIR "/data", d->params);
        testing::TruthOrbit truth(testing::kTrueElements, testing::kEpochYear,
                                  testing::kEpochDay, testing::kEpochSec, kTruthMinutes);
        float nadir22 = 0.0f, nadir23 = 0.0f;
        testing::tilt_readings_for(sibling::GConst{}, 0.0f, nadir22, nadir23);
        double start = kFirstStart;
        int day_of_year = testing::kEpochDay;
        for (int k = 0; k < kFiles; ++k) {
            if (start + kFileSeconds > kDaySeconds) {
                start = 0.0;
                ++day_of_year;
            }
            testing::FileShape shape = testing::day_after_gac_file();
            shape.day = day_of_year;
            shape.start = start;
            shape.seconds = kFileSeconds;
            auto records = testing::build_file(truth, shape, static_cast<unsigned>(k + 1));
            for (navinput& r : records)
                r = testing::RecordBuilder(r)
                        .attitude(0.1f, -0.2f, 0.05f)
                        .tilt_all(testing::kTiltNadir, nadir22, nadir23)
                        .build();
            d->files.push_back(std::move(records));
            d->stores.push_back(std::make_unique<testing::TempDir>());
            start += kFileSeconds;
        }
        return d;
    }();
    return *day;
}

// Set-up and every segment of file k with a navigator of its own.
void navigate_file(const Day& day, std::size_t k, std::vector<navblk>& blocks, tiltblk& tilt) {
    const testing::TempDir& store = *day.stores[k];
    testing::write_store(store.file("elements.dat"), testing::kDayOldElements,
                         testing::kEpochYear, testing::kEpochDay, testing::kEpochSec);
    NavigatorSettings settings;
    settings.parameters_in(day.params.path()).elements_in(store.path());
    settings.on_message = [](std::string_view) {};
    Navigator nav(std::move(settings));
    const std::span<const navinput> records(day.files[k]);
    if (nav.initnav(records) != 0) return;
    for (std::size_t first = 0; first < records.size(); first += kSegmentFrames) {
        Segment segment;
        nav.kivnav(records.subspan(first, std::min(kSegmentFrames, records.size() - first)),
                   blocks, tilt, segment);
    }
}

void BM_BatchDayOfGac(benchmark::State& state) {
    const Day& day = simulated_day();
    const auto jobs = static_cast<unsigned>(state.range(0));
    std::vector<std::vector<navblk>> blocks(kFiles,
                                            std::vector<navblk>(ZZ_MAX_LINES));
    std::vector<std::unique_ptr<tiltblk>> tilts;
    for (int k = 0; k < kFiles; ++k) tilts.push_back(std::make_unique<tiltblk>());
    for (auto _ : state) {
        api::run_parallel(kFiles, jobs, [&](std::size_t k) {
            navigate_file(day, k, blocks[k], *tilts[k]);
        });
    }
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(kFiles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_BatchDayOfGac)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)
    ->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace zuzivurez
