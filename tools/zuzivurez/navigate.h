// "navigate": one telemetry file through set-up, segment navigation and
// pixel geolocation, with its outputs; shared by the demo.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "navigation.h"
#include "netcdf_output.h"
#include "truth.h"

namespace zuzivurez::tool {

struct NavigateOptions {
    std::string frames;  // the navinput file
    ParameterDirs dirs;  // empty members: the environment's
    int32_t segment_lines = ZZ_MAX_LINES;
    std::string out_prefix;    // PREFIX.navblk, .tiltblk, .csv, .gps.csv
    std::string netcdf;        // empty: none
    int32_t pixels = 1024;     // across the swath, for the netCDF file
    float half_swath = 45.0f;  // degrees either side of sensor axis 1
    std::string truth;         // empty: no comparison
    SurfaceSettings surface;   // what the netCDF file's pixels lie on
    // The attitude source: -1 as navctl.dat says, 0 reported, 1 sensors.
    int32_t attitude = -1;
    // Receives the library's message lines; empty: standard output.
    std::function<void(std::string_view line)> on_message;
    bool progress = true;  // a progress bar on a terminal
    // Set-up reads and writes the store in this directory instead; the
    // outputs still name dirs.elements.
    std::string store_copy;
    // A degraded orbit (orbit_warning) fails the run once the outputs are
    // written.
    bool strict = false;
    // Set-up's starting elements chosen for the file into store_copy:
    // the store's, the day's element file in norad (empty: $NORAD), or
    // the file's GPS fixes.
    bool choose_start = false;
    std::string norad;
};

struct NavigateOutcome {
    std::string error;          // why the run failed
    std::string orbit_warning;  // why the orbit is degraded, said on standard error
    double seconds = 0.0;       // wall time of the run
    bool written = false;       // every output is complete
    int32_t lines = 0;
    StartingElements starting;  // when chosen for the file
    std::optional<Comparison> comparison;
};

// Runs the whole job; false after a message on standard error, which
// outcome.error repeats, and under options.strict for a degraded orbit
// (after the warning, with the outputs written).  Files may be navigated
// on several threads at once.
bool run_navigate(const NavigateOptions& options, NavigateOutcome& outcome);

// The netCDF file of a navigated file (write_netcdf), written under a
// temporary name and renamed to path when complete.  Files of several
// threads compress at once and take turns to write, since the netCDF
// library's tables are the process's.  error names path.
bool write_netcdf_output(const std::string& path, const NavigatedFile& file,
                         const NetcdfSources& sources, std::string& error,
                         Progress progress = nullptr, void* progress_sink = nullptr);

// The default output prefix of a frames file: its path without extension.
std::string default_prefix(const std::string& frames);

}  // namespace zuzivurez::tool
