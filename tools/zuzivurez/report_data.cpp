/*
 * Reads the files navigate wrote back into one ReportData, then answers questions about single
 * lines from it. The stages run in a fixed order: the blocks come first because their count sizes
 * the per-line arrays and must match the CSV's rows, and the CSV sets the epoch day on which the
 * truth's times and the calendar texts rest. The geometry derived from the blocks leaves NaN where
 * a line has no orbit, and the flight direction, the signed centre distance and the azimuth rely
 * on that mark.
 */
#include "report_data.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "csv_table.h"
#include "sibling/earth_time/constants.h"
#include "sibling/earth_time/daynum.h"
#include "sibling/numeric/angles.h"
#include "sibling/text_io/regular_files.h"
#include "time/calendar.h"

namespace zuzivurez::tool {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using sibling::kRadiansPerDegree;

using Vec = std::array<double, 3>;

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Widens to double whatever the element type, so the differences and products formed later do not
// lose digits in float.
template <typename T>
Vec vec(const T (&v)[3]) {
    return {static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])};
}

// The point of the unit sphere at a latitude and longitude (degrees).
Vec on_sphere(double lat, double lon) {
    const double phi = lat * kRadiansPerDegree, lambda = lon * kRadiansPerDegree;
    // A plain sphere without flattening is enough here, as centre_ahead_km takes no more than a
    // sign from these points. Latitude 0, longitude 90 gives (0, 1, 0).
    return {std::cos(phi) * std::cos(lambda), std::cos(phi) * std::sin(lambda), std::sin(phi)};
}

// Stage 1: the navigation blocks, whole.
bool read_blocks(const std::string& path, std::vector<navblk>& blocks, std::string& error) {
    std::string bytes;
    if (!sibling::read_regular_file(path, bytes, error)) return false;
    // Zero is a multiple of any size, so emptiness needs its own test; past this point there is at
    // least one block.
    if (bytes.empty() || bytes.size() % sizeof(navblk) != 0)
        return (error = path + ": " + std::to_string(bytes.size()) +
                        " bytes is not a whole number of 140-byte blocks"),
               false;
    blocks.resize(bytes.size() / sizeof(navblk));
    // The bytes become blocks as they stand, so the file must have this build's struct layout and
    // byte order.
    std::memcpy(blocks.data(), bytes.data(), bytes.size());
    return true;
}

// Stage 2: per line, the time, tilt and centre pixel navigate wrote, one
// row per block.  Times count from 00:00 UTC of the first timed line's day.
bool read_lines(const std::string& path, ReportData& d, std::string& error) {
    NavigatedFile& f = d.file;
    CsvTable lines;
    if (!lines.read(path, error)) return false;
    // Row l of the table and block l describe the same line from here on; nothing but the equal
    // counts ties them together.
    if (lines.rows() != f.blocks.size())
        return (error = path + " has " + std::to_string(lines.rows()) + " lines, the blocks " +
                        std::to_string(f.blocks.size())),
               false;
    int year = 0, day = 0, sec = 0, tilt = 0, lat = 0, lon = 0;
    if (!lines.require({"year"}, year, error) || !lines.require({"day"}, day, error) ||
        !lines.require({"sec"}, sec, error) || !lines.require({"tilt_deg"}, tilt, error) ||
        !lines.require({"centre_lat_deg"}, lat, error) ||
        !lines.require({"centre_lon_deg"}, lon, error))
        return false;
    const std::size_t n = f.blocks.size();
    // A line without a complete time keeps this NaN, which later users test for; its tilt and
    // centre are still filled in below.
    f.time.assign(n, kNaN);
    f.tilt.assign(n, std::numeric_limits<float>::quiet_NaN());
    d.centre_lat.resize(n);
    d.centre_lon.resize(n);
    double epoch_jd = kNaN;
    // Starting from opposite infinities lets the first timed line set both ends. They cannot leave
    // this function on success, since a file with no timed line is refused below.
    d.first_time = std::numeric_limits<double>::infinity();
    d.last_time = -d.first_time;
    for (std::size_t l = 0; l < n; ++l) {
        f.tilt[l] = static_cast<float>(lines.at(l, tilt));
        d.centre_lat[l] = static_cast<float>(lines.at(l, lat));
        d.centre_lon[l] = static_cast<float>(lines.at(l, lon));
        const double y = lines.at(l, year), dd = lines.at(l, day), s = lines.at(l, sec);
        if (!std::isfinite(y) || !std::isfinite(dd) || !std::isfinite(s)) continue;
        double jd = 0.0;
        // The day is converted at second 0 and the seconds are added separately, so differences of
        // jd count whole days, across a year's end too.
        timing::yds2jul(static_cast<int32_t>(y), static_cast<int32_t>(dd), 0.0, jd);
        if (std::isnan(epoch_jd)) {
            f.epoch_year = static_cast<int32_t>(y);
            f.epoch_day = static_cast<int32_t>(dd);
            epoch_jd = jd;
        }
        // A line at second 5 of the day after the epoch day gets 1 * 86400 + 5 = 86405, so times
        // keep rising through midnight.
        f.time[l] = (jd - epoch_jd) * sibling::kSecondsPerDay + s;
        d.first_time = std::min(d.first_time, f.time[l]);
        d.last_time = std::max(d.last_time, f.time[l]);
    }
    if (std::isnan(epoch_jd)) return (error = path + ": no line has a time"), false;
    d.centre.lat.assign(d.centre_lat.begin(), d.centre_lat.end());
    d.centre.lon.assign(d.centre_lon.begin(), d.centre_lon.end());
    return true;
}

// Stage 3: what follows from the blocks per line: the sub-satellite point
// (where the orbit frame's nadir axis points from straight below), the
// swath edges through the library's geolocation, and the light.
void derive_geometry(float half_swath, const Surface& surface, ReportData& d) {
    const std::vector<navblk>& blocks = d.file.blocks;
    const std::size_t n = blocks.size();
    // NaN first, so that lines skipped in the loop stay marked as having no sub-satellite point;
    // flight_direction depends on this.
    d.sub_satellite.lat.assign(n, kNaN);
    d.sub_satellite.lon.assign(n, kNaN);
    d.light.assign(n, Light::unknown);
    for (std::size_t l = 0; l < n; ++l) {
        d.light[l] = light_of(blocks[l]);
        // Both conditions below are negated comparisons so that a NaN in the position or the nadir
        // vector skips the line as well. The light is set before the skip and so exists for every
        // line.
        const Vec p = vec(blocks[l].scpos), nadir = vec(blocks[l].nadvec);
        // Lines whose orbit or geometry was not computed keep zeros.
        if (!(dot(p, p) > 0.0) || !(std::fabs(dot(nadir, nadir) - 1.0) < 1e-3)) continue;
        // The nadir axis points down, so its negated z component over its horizontal length is the
        // slope of the upward direction: nadir (-0.6, 0, -0.8) gives atan2(0.8, 0.6), about 53.1
        // degrees. The longitude comes from the position instead.
        d.sub_satellite.lat[l] =
            std::atan2(-nadir[2], std::hypot(nadir[0], nadir[1])) / kRadiansPerDegree;
        d.sub_satellite.lon[l] = std::atan2(p[1], p[0]) / kRadiansPerDegree;
    }
    PixelGrid swath;
    // Three scan angles make three pixels per line, stored line after line, so pixel k of line l
    // is at 3 * l + k.
    geolocate_blocks(blocks, {-half_swath, 0.0f, half_swath}, swath, &surface);
    d.surface = surface.description();
    for (std::size_t e = 0; e < 2; ++e) {
        d.edges[e].lat.resize(n);
        d.edges[e].lon.resize(n);
        for (std::size_t l = 0; l < n; ++l) {
            d.edges[e].lat[l] = static_cast<double>(swath.lat[3 * l + 2 * e]);
            d.edges[e].lon[l] = static_cast<double>(swath.lon[3 * l + 2 * e]);
        }
    }
    for (std::size_t k = 0; k < 3; ++k) {
        d.heights[k].resize(n);
        for (std::size_t l = 0; l < n; ++l)
            d.heights[k][l] = static_cast<double>(swath.height[3 * l + k]);
    }
}

// Stage 4, when navigate wrote it: how set-up determined the orbit.
bool read_orbit_summary(const std::string& path, ReportData& d, std::string& error) {
    CsvTable orbit;
    // An unreadable table, or one without exactly one row, leaves d.orbit unset and still
    // succeeds. The message this may leave in error is cleared by load_report_data.
    if (!orbit.read(path, error) || orbit.rows() != 1) return true;
    int source = 0, records = 0, found = 0, used = 0, iterations = 0, rms = 0;
    // Once the table is there its columns are compulsory, so a missing one fails the whole load.
    if (!orbit.require_words({"orbit_source"}, source, error) ||
        !orbit.require({"gps_records"}, records, error) ||
        !orbit.require({"gps_fixes"}, found, error) ||
        !orbit.require({"fixes_used"}, used, error) ||
        !orbit.require({"iterations"}, iterations, error) ||
        !orbit.require({"residual_rms_m"}, rms, error))
        return false;
    d.orbit = OrbitSummary{orbit.text(0, source),
                           orbit.at(0, records),
                           orbit.at(0, found),
                           orbit.at(0, used),
                           orbit.at(0, iterations),
                           orbit.at(0, rms),
                           "",
                           0.0};
    // Written by batches and reprocessing since they choose each file's
    // starting elements; older files lack the columns.
    int start = 0, age = 0;
    // The first column decides for both: if it is present, the age must be too; if not, the empty
    // source and zero age set above remain.
    if (orbit.column({"elements_source"}) >= 0) {
        if (!orbit.require_words({"elements_source"}, start, error) ||
            !orbit.require({"elements_age_days"}, age, error))
            return false;
        d.orbit->elements_source = orbit.text(0, start);
        d.orbit->elements_age_days = orbit.at(0, age);
    }
    return true;
}

// Stage 5, when navigate wrote it: the fixes against the orbit in the
// orbit's own directions.
bool read_fixes(const std::string& path, ReportData& d, std::string& error) {
    CsvTable fixes;
    // As with the orbit summary, an unreadable file just leaves the list empty, while a readable
    // one lacking a column is an error.
    if (!fixes.read(path, error)) return true;
    int sec = 0, edited = 0, along = 0, cross = 0, radial = 0;
    if (!fixes.require({"sec"}, sec, error) || !fixes.require({"edited"}, edited, error) ||
        !fixes.require({"along_m"}, along, error) || !fixes.require({"cross_m"}, cross, error) ||
        !fixes.require({"radial_m"}, radial, error))
        return false;
    for (std::size_t r = 0; r < fixes.rows(); ++r)
        d.fixes.push_back({fixes.at(r, sec), fixes.at(r, along), fixes.at(r, cross),
                           fixes.at(r, radial), fixes.at(r, edited) != 0.0});
    return true;
}

// Stage 6, when asked for: the truth, on the lines' time scale.
bool read_truth_lines(const std::string& path, ReportData& d, std::string& error) {
    if (path.empty()) return true;
    if (!read_truth(path, d.truth, error)) return false;
    // Needs the epoch day found by read_lines, so the truth has to be read after the lines.
    for (const TruthLine& t : d.truth)
        d.truth_time.push_back(t.seconds_from(d.file.epoch_year, d.file.epoch_day));
    return true;
}

// Earth-fixed direction of flight at line l, from its neighbours.
bool flight_direction(const ReportData& d, std::size_t l, Vec& v) {
    const std::size_t n = d.file.blocks.size();
    if (n < 2 || l >= n) return false;
    const std::size_t a = l == 0 ? 0 : l - 1, b = l + 1 == n ? l : l + 1;
    // A NaN here means the block's position may be zeros, and the difference would then be a
    // position rather than a direction.
    if (std::isnan(d.sub_satellite.lat[a]) || std::isnan(d.sub_satellite.lat[b])) return false;
    const Vec pa = vec(d.file.blocks[a].scpos), pb = vec(d.file.blocks[b].scpos);
    // Left unnormalised, since callers use just the sign of a product or the ratio of two.
    v = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
    return dot(v, v) > 0.0;
}

}  // namespace

bool load_report_data(const std::string& prefix, const std::string& truth, float half_swath,
                      const Surface& surface, ReportData& d, std::string& error) {
    if (!read_blocks(prefix + ".navblk", d.file.blocks, error) ||
        !read_lines(prefix + ".csv", d, error))
        return false;
    derive_geometry(half_swath, surface, d);
    if (!read_orbit_summary(prefix + ".orbit.csv", d, error) ||
        !read_fixes(prefix + ".gps.csv", d, error))
        return false;
    error.clear();  // the optional files' absence is no error
    return read_truth_lines(truth, d, error);
}

double centre_ahead_km(const ReportData& d, std::size_t l) {
    Vec v;
    // l must be a valid line: the arrays are indexed before flight_direction checks its range.
    const double lat = d.centre.lat[l], lon = d.centre.lon[l];
    if (!flight_direction(d, l, v) || std::isnan(lat) || std::isnan(lon)) return kNaN;
    const double slat = d.sub_satellite.lat[l], slon = d.sub_satellite.lon[l];
    const Vec c = on_sphere(lat, lon), s = on_sphere(slat, slon);
    const double along = dot({c[0] - s[0], c[1] - s[1], c[2] - s[2]}, v);
    // The product with the flight vector supplies the sign alone, and the distance over the ground
    // the size: 250000 m with a negative product gives -250 km.
    return std::copysign(ground_distance_m(slat, slon, lat, lon) / 1000.0, along);
}

std::string utc_text(const ReportData& d, double t, bool with_date) {
    int32_t year = d.file.epoch_year, day = d.file.epoch_day, month = 0, day_of_month = 0;
    double sec = 0.0;
    // Whole seconds, rounded once, so that 59.9996 s shows as the next minute.
    timing::ydsadd(year, day, sec, 0, std::round(t));
    timing::yd2ymd(year, day, month, day_of_month);
    // After the addition sec is the second of the resulting day: 36061 splits into 10:01:01. A t
    // of 122400 with epoch day 2004-04-10 therefore shows 10:00:00 on 2004-04-11.
    const int s = static_cast<int>(sec);
    char text[48];
    if (with_date)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", year, month,
                      day_of_month, s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    return text;
}

double track_azimuth_deg(const ReportData& d, std::size_t l) {
    Vec v;
    if (!flight_direction(d, l, v)) return kNaN;
    const double phi = d.sub_satellite.lat[l] * kRadiansPerDegree,
                 lambda = d.sub_satellite.lon[l] * kRadiansPerDegree;
    // Unit vectors of the local horizontal plane at the sub-satellite point; projecting on them
    // drops any climb or descent from the direction.
    const Vec east{-std::sin(lambda), std::cos(lambda), 0.0},
        north{-std::sin(phi) * std::cos(lambda), -std::sin(phi) * std::sin(lambda), std::cos(phi)};
    // East comes first in atan2, which makes the angle run clockwise from north: due east gives
    // 90, due west -90 and so 270. If line l has no sub-satellite point, the NaN passes through
    // both steps to the caller.
    const double az = std::atan2(dot(v, east), dot(v, north)) / kRadiansPerDegree;
    return az < 0.0 ? az + 360.0 : az;
}

}  // namespace zuzivurez::tool
