// Navigation of a whole telemetry file the way a Level-1 program does it:
// set-up once, then the segment entry segment by segment, then the pixels
// of every line, on a navigator of its own (zuzivurez.hpp), so that files
// may be navigated side by side.  Used by the navigate, report and demo
// commands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "starting_elements.h"
#include "zuzivurez.hpp"

namespace zuzivurez::tool {

// The directories of the parameter files and of the elements store; an
// empty one leaves the environment variable of the same name as it is.
// The eight flag words of a navigated line, in word order, by what a set
// word says.
inline constexpr const char* kFlagWordNames[8] = {"navigation failed",
                                                  "no orbit",
                                                  "no sun-sensor vector",
                                                  "no horizon scanner",
                                                  "attitude flagged",
                                                  "time tag unusable",
                                                  "tilt",
                                                  "attitude degraded"};

struct ParameterDirs {
    std::string navctl, navqc, orbctl, elements;
};

// The files of set-up in dirs (the empty ones left out).
std::vector<std::string> parameter_files(const ParameterDirs& dirs);

// Why one of outputs may not be written: it is one of inputs (by device
// and inode, however named); empty when none is.
std::string output_over_input(const std::vector<std::string>& outputs,
                              const std::vector<std::string>& inputs);

// "DIR/navctl.dat cannot be opened" for the first of the control,
// quality-control and orbit-control files of dirs that cannot be (the
// empty ones left out), or empty: the library's own messages name the
// file without its folder.
std::string unopenable_parameter_file(const ParameterDirs& dirs);

// The frames of a navinput file.  A missing, empty or truncated file (not
// a whole number of 1208-byte records) is refused with a message naming
// the file and what is wrong.
bool read_frames(const std::string& path, std::vector<navinput>& frames, std::string& error);

struct SegmentResult {
    int32_t first_line = 0;  // 0-based line of the file
    int32_t nlines = 0;
    float xnode = 0.0f;
    int32_t tnode_ms = 0;
    int32_t ref_year = 0, ref_day = 0;  // day of tnode_ms
    bool time_ok = false;               // false: time processing failed
    std::unique_ptr<tiltblk> tilt = std::make_unique<tiltblk>();
};

// Pixel results of every line (pixel index fastest) and their scan angles.
struct PixelGrid : Geolocation {
    std::vector<float> theta;  // degrees
    // The surface the pixels lie on, as the outputs name it: its kind,
    // its grids (empty when none) and what the model's heights are above.
    std::string surface = "ellipsoid", geoid_file, dem_file, dem_heights;
};

// A GPS fix set-up accepted against the orbit it determined: the
// residual (fix minus orbit) in the earth-fixed frame and along the
// orbit's own directions.
struct FixResidual {
    double time = 0.0;  // seconds from 00:00 UTC of the fixes' day
    int32_t satellites = 0;
    bool edited = false;                            // the fit left it out
    bool in_table = false;                          // the orbit table covers its time
    double earth_fixed[3] = {};                     // km
    double along = 0.0, cross = 0.0, radial = 0.0;  // km
    double distance = 0.0;                          // km
};

struct NavigatedFile {
    std::vector<navinput> frames;
    bool gac = false;
    navctl ctl{};
    navqc qc{};
    std::unique_ptr<orbdata> orbit = std::make_unique<orbdata>();
    int32_t setup_status = 0;
    StartingElements starting;   // where set-up's elements came from, when chosen per file
    std::string starting_error;  // why none could be chosen (setup_status -1)
    OrbitFit orbit_fit;          // how set-up determined the orbit
    int32_t gps_records = 0;  // frames carrying a GPS solution (minor frame 1, > 3 satellites)
    std::vector<FixResidual> residuals;  // one per fix of orbit_fit
    std::vector<navblk> blocks;  // one per scan line of the file
    std::vector<float> tilt;     // per line, degrees
    // Time of every line: seconds from 00:00 UTC of (epoch_year,
    // epoch_day), NaN where time processing failed.
    int32_t epoch_year = 0, epoch_day = 0;
    std::vector<double> time;
    std::vector<int32_t> segment_of_line;
    std::vector<SegmentResult> segments;
    PixelGrid pixels;
};

// Reports how far a long run has come (fraction 0..1, what it is doing).
using Progress = void (*)(void* sink, double fraction, const char* what);

struct NavigateRequest {
    ParameterDirs dirs;                    // empty members: the process environment's
    int32_t segment_lines = ZZ_MAX_LINES;  // rounded down to whole frames
    std::vector<float> scan_angles;        // degrees; empty: no pixel grid
    const Surface* surface = nullptr;      // the pixels' surface; null: the ellipsoid
    int32_t attsel = -1;                   // >= 0: replaces navctl's attitude source
    Progress progress = nullptr;
    void* progress_sink = nullptr;
    // Receives the library's message lines; empty: standard output.
    std::function<void(std::string_view line)> on_message;
    // When set, the elements set-up starts from are chosen for the file
    // and written into dirs.elements, a directory of the file's own.
    std::optional<ElementChoice> starting;
};

// Sets up the file and navigates it.  Returns false (setup_status != 0)
// when set-up failed; the library has said why on standard output (or,
// with no starting elements to be had, file.starting_error says why).  A
// fit that did not converge fails set-up but leaves an orbit table: the
// file is navigated on it (orbit_fit says so).
bool navigate_frames(NavigatedFile& file, const NavigateRequest& request);

// RMS distance (km) of the fixes the fit kept (every fix in the table when
// no fit ran); NaN without such fixes.
double residual_rms(const NavigatedFile& file);

// The name of a source of the orbit, as the outputs write it.
const char* orbit_source_name(OrbitFit::Source source);

// What the user must know about the orbit of a navigated file: empty when
// it was fitted, else why it is degraded (no fix accepted from GPS
// records, no fit made, a fit that did not converge).
std::string orbit_warning(const NavigatedFile& file);

// Pixel grid of the blocks over the scan angles, by the library's
// geolocation on the surface (null: the ellipsoid).
void geolocate_blocks(const std::vector<navblk>& blocks, const std::vector<float>& theta,
                      PixelGrid& grid, const Surface* surface = nullptr);

// The light at a navigated line: the sun above the horizon of the
// sub-satellite point; below it (night); or below it with the spacecraft
// also in the earth's shadow, where no sun sensor sees the sun.  Unknown
// where the line's orbit or sun vector was not computed.
enum class Light { unknown, day, night, shadow };
Light light_of(const navblk& block);

// n scan angles from -half to +half degrees, evenly spaced.
std::vector<float> even_scan_angles(int32_t n, float half_width);

}  // namespace zuzivurez::tool
