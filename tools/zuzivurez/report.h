// "report": one self-contained HTML page for a navigated file, its
// figures drawn by PLplot as SVG inline in the page.
#pragma once

#include <string>

#include "zuzivurez.hpp"

namespace zuzivurez::tool {

struct ReportOptions {
    std::string prefix;        // what navigate wrote: PREFIX.navblk, .csv, .gps.csv
    std::string truth;         // the simulator's truth.csv, or empty
    std::string out;           // the HTML page
    std::string title;         // heading; empty: the prefix
    float half_swath = 45.0f;  // scan angle of the swath edges on the map, degrees
    SurfaceSettings surface;   // what the swath's ground points lie on
};

// False after a message on standard error.
bool write_report(const ReportOptions& options);

}  // namespace zuzivurez::tool
