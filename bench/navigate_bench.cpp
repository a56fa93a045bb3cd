// The navigate command's whole job on a 100-minute GAC file (1800 frames,
// 9000 lines): reading the frames, set-up with the orbit fit, segment
// navigation, 1024 pixels a line, the binary and CSV outputs and the
// netCDF file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include "quiet_stdout.h"
#include "support/orbit_truth.h"
#include "support/record_builder.h"
#include "support/test_files.h"
#include "zuzivurez/navigate.h"
#include "zuzivurez/navigation.h"
#include "zuzivurez/netcdf_output.h"

namespace zuzivurez::tool {
namespace {

namespace fs = std::filesystem;
using namespace zuzivurez::testing;

// The parameter files, a day-old store and the 100-minute file in dir.
void write_gac_100_minutes(const TempDir& dir) {
    for (const char* name : {"navctl.dat", "navqc.dat", "orbctl.nl"})
        fs::copy_file(fs::path(ZZ_SOURCE_DIR) / "data" / name, dir.file(name));
    TruthOrbit truth(kTrueElements, kEpochYear, kEpochDay, kEpochSec, 3 * 1440);
    const FileShape shape = day_after_gac_file();
    const sibling::GConst g;
    float nadir[2] = {0.0f, 0.0f};
    tilt_readings_for(g, 0.0f, nadir[0], nadir[1]);
    std::ofstream out(dir.file("frames.bin"), std::ios::binary);
    for (const navinput& r : build_file(truth, shape)) {
        const navinput f = RecordBuilder(r)
                               .attitude(0.05f, -0.02f, 0.01f)
                               .tilt_all(kTiltNadir, nadir[0], nadir[1]);
        out.write(reinterpret_cast<const char*>(&f), sizeof f);
    }
    write_store(dir.file("elements.dat"), kDayOldElements, kEpochYear, kEpochDay, kEpochSec);
}

void navigate_gac_100_minutes(benchmark::State& state) {
    const TempDir dir;
    write_gac_100_minutes(dir);
    NavigateOptions options;
    options.frames = dir.file("frames.bin");
    options.dirs = {dir.path(), dir.path(), dir.path(), dir.path()};
    options.netcdf = dir.file("nav.nc");
    options.pixels = 1024;
    NavigateOutcome outcome;
    bool ok = true;
    for (auto _ : state) {
        // Every run starts from the same day-old elements.
        write_store(dir.file("elements.dat"), kDayOldElements, kEpochYear, kEpochDay, kEpochSec);
        bench::QuietStdout quiet;
        ok = ok && run_navigate(options, outcome);
    }
    if (!ok) state.SkipWithError("navigation failed");
    state.counters["lines"] = outcome.lines;
    state.counters["netcdf_MB"] = static_cast<double>(fs::file_size(options.netcdf)) / 1e6;
}
BENCHMARK(navigate_gac_100_minutes)->Unit(benchmark::kMillisecond)->Iterations(3);

// The netCDF file of that file alone: definitions, attributes, per-line
// variables and 9.2 million pixels of each pixel variable, compressed.
void netcdf_write_gac_100_minutes(benchmark::State& state) {
    const TempDir dir;
    write_gac_100_minutes(dir);
    NavigatedFile file;
    NavigateRequest request;
    request.dirs = {dir.path(), dir.path(), dir.path(), dir.path()};
    request.scan_angles = even_scan_angles(1024, 45.0f);
    request.on_message = [](std::string_view) {};
    std::string error;
    if (!read_frames(dir.file("frames.bin"), file.frames, error) ||
        !navigate_frames(file, request)) {
        state.SkipWithError("navigation failed");
        return;
    }
    const std::string path = dir.file("nav.nc");
    bool ok = true;
    for (auto _ : state) ok = ok && write_netcdf(path, file, {"frames.bin", request.dirs}, error);
    if (!ok) state.SkipWithError(error.c_str());
    state.counters["netcdf_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
    state.counters["pixel_MB_per_s"] = benchmark::Counter(
        static_cast<double>(file.pixels.lat.size() * (6 * sizeof(float) + 1)) / 1e6,
        benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(netcdf_write_gac_100_minutes)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace zuzivurez::tool
