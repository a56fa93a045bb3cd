// The simulator's truth (one CSV row per scan line) and how far a
// navigated file is from it.
#pragma once

#include <string>
#include <vector>

#include "navigation.h"

namespace zuzivurez::tool {

struct TruthLine {
    double time = 0.0;  // seconds of the simulated file's day
    double pos[3] = {0, 0, 0};
    double att[3] = {0, 0, 0};  // yaw, roll, pitch, degrees
    double tilt = 0.0;
    double lat = 0.0, lon = 0.0;  // centre pixel, degrees
};

// Reads the columns it needs by their header names.
bool read_truth(const std::string& path, std::vector<TruthLine>& truth, std::string& error);

struct ErrorFigure {
    const char* quantity;
    const char* unit;
    double rms = 0.0, max = 0.0;
    int count = 0;
};

struct Comparison {
    std::vector<ErrorFigure> figures;  // position, yaw, roll, pitch, tilt, centre pixel
    int lines = 0, good_lines = 0;
    double flagged_share = 0.0;        // lines with flag word 1 set
    double flag_share[8] = {};         // lines with each flag word set
};

// Compares line by line; centre_lat/lon are the navigated centre pixels.
bool compare_with_truth(const NavigatedFile& file, const std::vector<float>& centre_lat,
                        const std::vector<float>& centre_lon, const std::vector<TruthLine>& truth,
                        Comparison& result, std::string& error);

// The table, on standard output.
void print_comparison(const std::string& title, const Comparison& c);

}  // namespace zuzivurez::tool
