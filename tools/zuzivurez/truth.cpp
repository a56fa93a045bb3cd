#include "truth.h"

#include <cmath>
#include <cstdio>

#include "csv_table.h"

namespace zuzivurez::tool {
namespace {

constexpr double kDeg = 3.14159265358979323846 / 180.0;
constexpr double kEarthRadiusM = 6371008.8;  // mean radius, for ground distances
// The truth's time and a line's time are the same instant within this.
constexpr double kTimeMatchSeconds = 1e-3;

double ground_distance_m(double lat1, double lon1, double lat2, double lon2) {
    const double dlat = (lat2 - lat1) * kDeg, dlon = (lon2 - lon1) * kDeg;
    const double a = std::sin(dlat / 2) * std::sin(dlat / 2) +
                     std::cos(lat1 * kDeg) * std::cos(lat2 * kDeg) * std::sin(dlon / 2) *
                         std::sin(dlon / 2);
    return 2.0 * kEarthRadiusM * std::asin(std::sqrt(std::min(1.0, a)));
}

struct Accumulator {
    double sum2 = 0.0, max = 0.0;
    int n = 0;
    void add(double e) {
        if (!std::isfinite(e)) e = INFINITY;
        sum2 += e * e;
        max = std::max(max, std::fabs(e));
        ++n;
    }
    ErrorFigure figure(const char* quantity, const char* unit) const {
        return {quantity, unit, n > 0 ? std::sqrt(sum2 / n) : 0.0, max, n};
    }
};

}  // namespace

bool read_truth(const std::string& path, std::vector<TruthLine>& truth, std::string& error) {
    CsvTable table;
    if (!table.read(path, error)) return false;
    // The first header name present among the candidates of each value.
    const std::vector<std::vector<std::string>> wanted = {
        {"time_s", "sec", "seconds_of_day", "time"},
        {"x_km", "pos_x_km", "px_km", "x"},
        {"y_km", "pos_y_km", "py_km", "y"},
        {"z_km", "pos_z_km", "pz_km", "z"},
        {"yaw_deg", "yaw"},
        {"roll_deg", "roll"},
        {"pitch_deg", "pitch"},
        {"tilt_deg", "tilt"},
        {"centre_lat_deg", "center_lat_deg", "lat_deg", "lat"},
        {"centre_lon_deg", "center_lon_deg", "lon_deg", "lon"},
    };
    int col[10];
    for (std::size_t k = 0; k < wanted.size(); ++k)
        if (!table.require(wanted[k], col[k], error)) return false;
    truth.assign(table.rows(), TruthLine{});
    for (std::size_t r = 0; r < table.rows(); ++r) {
        double v[10];
        for (int k = 0; k < 10; ++k) {
            v[k] = table.at(r, col[k]);
            if (!std::isfinite(v[k])) {
                error = path + ": line " + std::to_string(r + 2) + ": value " +
                        std::to_string(k + 1) + " (" + wanted[static_cast<std::size_t>(k)].front() +
                        ") is not a number";
                return false;
            }
        }
        TruthLine& t = truth[r];
        t.time = v[0];
        for (int c = 0; c < 3; ++c) {
            t.pos[c] = v[1 + c];
            t.att[c] = v[4 + c];
        }
        t.tilt = v[7];
        t.lat = v[8];
        t.lon = v[9];
    }
    return true;
}

bool compare_with_truth(const NavigatedFile& file, const std::vector<float>& centre_lat,
                        const std::vector<float>& centre_lon, const std::vector<TruthLine>& truth,
                        Comparison& result, std::string& error) {
    const std::size_t n = file.blocks.size();
    if (truth.size() != n) {
        error = "the truth has " + std::to_string(truth.size()) + " lines, the file " +
                std::to_string(n);
        return false;
    }
    Accumulator pos, att[3], tilt, ground;
    result = Comparison{};
    result.lines = static_cast<int>(n);
    int flagged = 0, flag_count[8] = {};
    for (std::size_t l = 0; l < n; ++l) {
        const navblk& b = file.blocks[l];
        for (int k = 0; k < 8; ++k) flag_count[k] += b.navflg[k] != 0;
        if (b.navflg[ZZ_FLAG_FAILED] != 0) {
            ++flagged;
            continue;
        }
        const TruthLine& t = truth[l];
        // Seconds of the truth's day against seconds from the file's epoch
        // day: the same day for a pass, so they differ by whole days only.
        const double dt = std::remainder(file.time[l] - t.time, 86400.0);
        if (!(std::fabs(dt) <= kTimeMatchSeconds)) {
            error = "line " + std::to_string(l + 1) + " is " + std::to_string(dt) +
                    " s from the truth's line of the same number";
            return false;
        }
        double d2 = 0.0;
        for (int c = 0; c < 3; ++c) {
            const double d = static_cast<double>(b.scpos[c]) - t.pos[c];
            d2 += d * d;
        }
        pos.add(1000.0 * std::sqrt(d2));
        for (int c = 0; c < 3; ++c) att[c].add(static_cast<double>(b.att[c]) - t.att[c]);
        tilt.add(static_cast<double>(file.tilt[l]) - t.tilt);
        ground.add(ground_distance_m(centre_lat[l], centre_lon[l], t.lat, t.lon));
    }
    result.good_lines = static_cast<int>(n) - flagged;
    result.flagged_share = n > 0 ? static_cast<double>(flagged) / static_cast<double>(n) : 0.0;
    for (int k = 0; k < 8; ++k)
        result.flag_share[k] =
            n > 0 ? static_cast<double>(flag_count[k]) / static_cast<double>(n) : 0.0;
    result.figures = {pos.figure("position", "m"),       att[0].figure("yaw", "deg"),
                      att[1].figure("roll", "deg"),      att[2].figure("pitch", "deg"),
                      tilt.figure("tilt", "deg"),        ground.figure("centre pixel", "m")};
    return true;
}

void print_comparison(const std::string& title, const Comparison& c) {
    std::printf(" %s: %d lines, %d good (flag word 1 clear), %.2f%% flagged\n", title.c_str(),
                c.lines, c.good_lines, 100.0 * c.flagged_share);
    std::printf("   %-14s %12s %12s  %s\n", "quantity", "RMS", "max", "unit");
    for (const ErrorFigure& f : c.figures)
        std::printf("   %-14s %12.4f %12.4f  %s\n", f.quantity, f.rms, f.max, f.unit);
    std::printf("   lines with flag word set (%%):");
    for (int k = 0; k < 8; ++k) std::printf(" %d:%.1f", k + 1, 100.0 * c.flag_share[k]);
    std::printf("\n");
}

}  // namespace zuzivurez::tool
