/*
 * Loads a table of true spacecraft states and measures how far a navigated file departs from it.
 * The reader turns CSV rows into line records, which the comparison pairs with the file's blocks
 * by index, after checking that the counts agree and, line by line, that the times do. Differences
 * go through one accumulator per quantity and come out as RMS and maximum figures, which the
 * printer lays out beside the flag shares. Lines whose failed flag is set count in the shares but
 * add nothing to the error figures.
 */
#include "truth.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "csv_table.h"
#include "sibling/earth_time/daynum.h"
#include "sibling/numeric/angles.h"
#include "time/calendar.h"

namespace zuzivurez::tool {
namespace {

using sibling::kRadiansPerDegree;
constexpr double kEarthRadiusM = 6371008.8;  // mean radius, for ground distances
// The truth's time and a line's time are the same instant within this.
constexpr double kTimeMatchSeconds = 1e-3;

// Keeps a running sum of squares, the largest magnitude and the count, so no samples are stored.
// Errors of 3 and -4 give an RMS of sqrt(25 / 2), about 3.54, and a maximum of 4.
struct Accumulator {
    double sum2 = 0.0, max = 0.0;
    int n = 0;
    void add(double e) {
        // std::max would keep the old maximum when compared with NaN, hiding the bad line;
        // infinity shows in both the RMS and the maximum.
        if (!std::isfinite(e)) e = std::numeric_limits<double>::infinity();
        sum2 += e * e;
        max = std::max(max, std::fabs(e));
        ++n;
    }
    ErrorFigure figure(const char* quantity, const char* unit) const {
        // With no samples both figures are 0, so only the count tells this from a perfect match.
        return {quantity, unit, n > 0 ? std::sqrt(sum2 / n) : 0.0, max, n};
    }
};

}  // namespace

double ground_distance_m(double lat1, double lon1, double lat2, double lon2) {
    // Haversine form, which stays accurate for points close together. The squared sine of half the
    // difference makes longitudes 179.9 and -179.9 come out 0.2 degrees apart without any
    // wrapping. One degree of latitude gives about 111195 m.
    const double dlat = (lat2 - lat1) * kRadiansPerDegree, dlon = (lon2 - lon1) * kRadiansPerDegree;
    const double a = std::sin(dlat / 2) * std::sin(dlat / 2) +
                     std::cos(lat1 * kRadiansPerDegree) * std::cos(lat2 * kRadiansPerDegree) *
                         std::sin(dlon / 2) * std::sin(dlon / 2);
    // Rounding can lift the value just above 1 for opposite points, where asin would return NaN.
    return 2.0 * kEarthRadiusM * std::asin(std::sqrt(std::min(1.0, a)));
}

// Whole days are differenced first and the seconds added afterwards, so a year boundary needs no
// special case and the seconds keep their precision. Day 1 of 2004 at 10 s, counted from day 365
// of 2003, is 86410 s.
double TruthLine::seconds_from(int32_t year0, int32_t day0) const {
    double jd = 0.0, jd0 = 0.0;
    timing::yds2jul(year, day, 0.0, jd);
    timing::yds2jul(year0, day0, 0.0, jd0);
    return (jd - jd0) * sibling::kSecondsPerDay + sec;
}

bool read_truth(const std::string& path, std::vector<TruthLine>& truth, std::string& error) {
    CsvTable table;
    if (!table.read(path, error)) return false;
    // The columns of the simulator's truth.csv.
    const char* const wanted[12] = {"year",      "day",      "sec",     "x_km",
                                    "y_km",      "z_km",     "yaw_deg", "roll_deg",
                                    "pitch_deg", "tilt_deg", "lat_deg", "lon_deg"};
    int col[12];
    // The order of the wanted names fixes the meaning of v[0] to v[11] below; the order of columns
    // in the file does not matter.
    for (int k = 0; k < 12; ++k)
        if (!table.require({wanted[k]}, col[k], error)) return false;
    if (table.rows() == 0) {
        error = path + ": no lines after the header";
        return false;
    }
    // The caller's vector is first changed here. A bad value found later returns false with only
    // the rows before it filled.
    truth.assign(table.rows(), TruthLine{});
    for (std::size_t r = 0; r < table.rows(); ++r) {
        double v[12];
        for (int k = 0; k < 12; ++k) {
            v[k] = table.at(r, col[k]);
            // The centre pixel is NaN where it misses the earth.
            if (k < 10 && !std::isfinite(v[k])) {
                error = path + ": line " + std::to_string(r + 2) + ", column " + wanted[k] +
                        ": not a number";
                return false;
            }
        }
        TruthLine& t = truth[r];
        t.year = static_cast<int32_t>(v[0]);
        t.day = static_cast<int32_t>(v[1]);
        t.sec = v[2];
        for (int c = 0; c < 3; ++c) {
            t.pos[c] = v[3 + c];
            t.att[c] = v[6 + c];
        }
        t.tilt = v[9];
        t.lat = v[10];
        t.lon = v[11];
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
    int flagged = 0, flag_count[8] = {}, night = 0, shadow = 0;
    for (std::size_t l = 0; l < n; ++l) {
        const navblk& b = file.blocks[l];
        // Flags and light are counted before failed lines are skipped, so these shares are taken
        // over all the lines.
        for (int k = 0; k < 8; ++k) flag_count[k] += b.navflg[k] != 0;
        const Light light = light_of(b);
        // A line in shadow counts as night too, so the shadow share cannot exceed the night share.
        night += light == Light::night || light == Light::shadow;
        shadow += light == Light::shadow;
        if (b.navflg[ZZ_FLAG_FAILED] != 0) {
            ++flagged;
            continue;
        }
        const TruthLine& t = truth[l];
        // Both times are now seconds from 00:00 of the file's epoch day, even where the truth's
        // line falls on a later day.
        const double dt = file.time[l] - t.seconds_from(file.epoch_year, file.epoch_day);
        // Written as a negated comparison so that a NaN time difference is refused as well.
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
        // One distance per line, from kilometres to metres: offsets of 0.003 and 0.004 km on two
        // axes add an error of 5 m.
        pos.add(1000.0 * std::sqrt(d2));
        for (int c = 0; c < 3; ++c) att[c].add(static_cast<double>(b.att[c]) - t.att[c]);
        tilt.add(static_cast<double>(file.tilt[l]) - t.tilt);
        // Lines whose true centre pixel misses the earth are left out, so this figure may rest on
        // fewer lines than the others.
        if (std::isfinite(t.lat) && std::isfinite(t.lon))
            ground.add(ground_distance_m(static_cast<double>(centre_lat[l]),
                                         static_cast<double>(centre_lon[l]), t.lat, t.lon));
    }
    result.good_lines = static_cast<int>(n) - flagged;
    result.flagged_share = n > 0 ? static_cast<double>(flagged) / static_cast<double>(n) : 0.0;
    auto share = [n](int count) {
        return n > 0 ? static_cast<double>(count) / static_cast<double>(n) : 0.0;
    };
    for (int k = 0; k < 8; ++k) result.flag_share[k] = share(flag_count[k]);
    result.night_share = share(night);
    result.shadow_share = share(shadow);
    result.figures = {pos.figure("position", "m"),  att[0].figure("yaw", "deg"),
                      att[1].figure("roll", "deg"), att[2].figure("pitch", "deg"),
                      tilt.figure("tilt", "deg"),   ground.figure("centre pixel", "m")};
    return true;
}

void print_comparison(const std::string& title, const Comparison& c) {
    std::printf(" %s: %d lines, %d good (flag word 1 clear), %.2f%% flagged\n", title.c_str(),
                c.lines, c.good_lines, 100.0 * c.flagged_share);
    std::printf("   %-14s %12s %12s  %s\n", "quantity", "RMS", "max", "unit");
    for (const ErrorFigure& f : c.figures)
        std::printf("   %-14s %12.4f %12.4f  %s\n", f.quantity, f.rms, f.max, f.unit);
    // The flag words set on any line by number and name, then those set on none.
    std::string set, clear;
    char share[96];
    for (int k = 0; k < 8; ++k) {
        if (c.flag_share[k] > 0.0) {
            // A share below a tenth of a percent to two figures, so that it does not read 0.0.
            const double percent = 100.0 * c.flag_share[k];
            // Both formats take the same arguments and differ only in precision: 3 lines of 4000
            // print as 0.075, where one decimal would give 0.1.
            std::snprintf(share, sizeof share,
                          percent < 0.1 ? "%s%d %s: %.2g %%" : "%s%d %s: %.1f %%",
                          set.empty() ? "" : ", ", k + 1, kFlagWordNames[k], percent);
            set += share;
        } else {
            clear += (clear.empty() ? "" : ", ") + std::to_string(k + 1);
        }
    }
    // Flag words are numbered from 1 here, while the array index starts at 0. The second part
    // disappears when every word is set somewhere.
    std::printf("   lines with a flag word set: %s%s%s\n", set.empty() ? "none" : set.c_str(),
                clear.empty() ? "" : "; none with ", clear.c_str());
    std::printf(
        "   lines at night below the spacecraft: %.1f %%; with the spacecraft in the "
        "earth's shadow too (no sun sensor sees the sun): %.1f %%\n",
        100.0 * c.night_share, 100.0 * c.shadow_share);
}

}  // namespace zuzivurez::tool
