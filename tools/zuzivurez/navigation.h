// Navigation of a whole telemetry file the way a Level-1 program does it:
// set-up once, then the segment entry segment by segment, then the pixels
// of every line, on a navigator of its own (zuzivurez.hpp), so that files
// may be navigated side by side.  Used by the navigate, report and demo
// commands.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zuzivurez.hpp"

namespace zuzivurez::tool {

// The directories of the parameter files and of the elements store; an
// empty one leaves the environment variable of the same name as it is.
struct ParameterDirs {
    std::string navctl, navqc, orbctl, elements;
};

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
};

struct NavigatedFile {
    std::vector<navinput> frames;
    bool gac = false;
    navctl ctl{};
    navqc qc{};
    std::unique_ptr<orbdata> orbit = std::make_unique<orbdata>();
    int32_t setup_status = 0;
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
    int32_t attsel = -1;                   // >= 0: replaces navctl's attitude source
    Progress progress = nullptr;
    void* progress_sink = nullptr;
    // Receives the library's message lines; empty: standard output.
    std::function<void(std::string_view line)> on_message;
};

// Sets up the file and navigates it.  Returns false (setup_status != 0)
// when set-up failed; the library has said why on standard output.
bool navigate_frames(NavigatedFile& file, const NavigateRequest& request);

// Pixel grid of the blocks over the scan angles, by the library's
// geolocation.
void geolocate_blocks(const std::vector<navblk>& blocks, const std::vector<float>& theta,
                      PixelGrid& grid);

// n scan angles from -half to +half degrees, evenly spaced.
std::vector<float> even_scan_angles(int32_t n, float half_width);

}  // namespace zuzivurez::tool
