// The simulator's truth (one CSV row per scan line) and how far a
// navigated file is from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "navigation.h"

namespace zuzivurez::tool {

struct TruthLine {
    int32_t year = 0, day = 0;  // UTC of the line
    double sec = 0.0;           // seconds of day
    double pos[3] = {0, 0, 0};
    double att[3] = {0, 0, 0};  // yaw, roll, pitch, degrees
    double tilt = 0.0;
    double lat = 0.0, lon = 0.0;  // centre pixel, degrees; NaN where it misses the earth

    // Seconds from 00:00 UTC of (year0, day0).
    double seconds_from(int32_t year0, int32_t day0) const;
};

// Distance along the ground (m, on the mean sphere) between two points
// given by latitude and longitude in degrees.
double ground_distance_m(double lat1, double lon1, double lat2, double lon2);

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
    double flagged_share = 0.0;  // lines with flag word 1 set
    double flag_share[8] = {};   // lines with each flag word set
    double night_share = 0.0;    // lines at night below the spacecraft (in shadow or not)
    double shadow_share = 0.0;   // lines with the spacecraft in the earth's shadow
};

// Compares line by line; centre_lat/lon are the navigated centre pixels.
bool compare_with_truth(const NavigatedFile& file, const std::vector<float>& centre_lat,
                        const std::vector<float>& centre_lon, const std::vector<TruthLine>& truth,
                        Comparison& result, std::string& error);

// The table, on standard output.
void print_comparison(const std::string& title, const Comparison& c);

}  // namespace zuzivurez::tool
