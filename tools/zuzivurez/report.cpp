#include "report.h"

#include <plstream.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <vector>

#include "commands.h"
#include "csv_table.h"
#include "navigation.h"
#include "temp_folder.h"
#include "sibling/earth_time/daynum.h"
#include "time/calendar.h"
#include "truth.h"

namespace zuzivurez::tool {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

namespace fs = std::filesystem;

bool complain(const std::string& text) {
    std::fprintf(stderr, "zuzivurez report: %s\n", text.c_str());
    return false;
}

// Colours of the figures (PLplot colour map 0 indices).
enum Colour : PLINT {
    kBackground = 0,
    kInk = 1,
    kNavigated = 2,
    kTruth = 3,
    kFlagOne = 4,
    kFlagTwo = 5,
    kFlagOther = 6,
    kCoast = 7,
    kGrid = 8,
    kSwath = 9,
};

// Plot width in pixels; heights per figure.
constexpr PLINT kFigureWidth = 1100;

// A figure drawn into a PNG file by PLplot's cairo driver.
class Figure {
public:
    Figure(const std::string& path, PLINT height) {
        pls_.sdev("pngcairo");
        pls_.sfnam(path.c_str());
        pls_.spage(0.0, 0.0, kFigureWidth, height, 0, 0);
        pls_.scmap0n(16);
        pls_.scol0(kBackground, 255, 255, 255);
        pls_.scol0(kInk, 0, 0, 0);
        pls_.scol0(kNavigated, 31, 90, 180);
        pls_.scol0(kTruth, 220, 60, 40);
        pls_.scol0(kFlagOne, 200, 30, 30);
        pls_.scol0(kFlagTwo, 240, 160, 20);
        pls_.scol0(kFlagOther, 130, 60, 160);
        pls_.scol0(kCoast, 110, 110, 110);
        pls_.scol0(kGrid, 200, 200, 200);
        pls_.scol0(kSwath, 40, 150, 70);
        pls_.init();
        pls_.adv(0);
        pls_.schr(0.0, 0.9);
    }
    plstream& p() { return pls_; }

private:
    plstream pls_;
};

// Draws y(x) as polylines broken wherever a value is not finite or the
// longitude jumps across the date line (wrap > 0).
void broken_line(plstream& p, const std::vector<double>& x, const std::vector<double>& y,
                 double wrap = 0.0) {
    std::vector<PLFLT> xs, ys;
    auto flush = [&] {
        if (xs.size() > 1) p.line(static_cast<PLINT>(xs.size()), xs.data(), ys.data());
        xs.clear();
        ys.clear();
    };
    for (std::size_t k = 0; k < x.size(); ++k) {
        if (!std::isfinite(x[k]) || !std::isfinite(y[k])) {
            flush();
            continue;
        }
        if (wrap > 0.0 && !xs.empty() && std::fabs(x[k] - xs.back()) > wrap) flush();
        xs.push_back(x[k]);
        ys.push_back(y[k]);
    }
    flush();
}

void range_of(const std::vector<double>& a, double& lo, double& hi) {
    for (double v : a)
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
}

// A window around the values that shows a constant series too.
void padded(double& lo, double& hi) {
    if (!(lo <= hi)) {
        lo = -1.0;
        hi = 1.0;
    }
    const double pad = std::max(0.08 * (hi - lo), 1e-3);
    lo -= pad;
    hi += pad;
}

struct Series {
    std::vector<double> minutes;  // from the first line
    std::vector<double> values;
};

struct ReportData {
    NavigatedFile file;
    std::vector<float> centre_lat, centre_lon;
    std::vector<double> minutes;  // per line, from the first timed line
    std::vector<double> edge_lat[2], edge_lon[2];
    std::vector<double> fix_minutes, fix_residual_m;
    // How set-up determined the orbit (PREFIX.orbit.csv), when known.
    std::string orbit_source;
    double gps_records = 0.0, gps_fixes = 0.0, fixes_used = 0.0, iterations = 0.0,
           residual_rms_m = 0.0;
    std::vector<TruthLine> truth;
    std::vector<double> truth_minutes;
    double first_seconds = 0.0;  // of the epoch day
};

bool load(const ReportOptions& o, ReportData& d, std::string& error) {
    const std::string blocks_path = o.prefix + ".navblk";
    std::ifstream in(blocks_path, std::ios::binary);
    if (!in) return (error = blocks_path + ": cannot be opened"), false;
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.empty() || bytes.size() % sizeof(navblk) != 0)
        return (error = blocks_path + ": " + std::to_string(bytes.size()) +
                        " bytes is not a whole number of 140-byte blocks"),
               false;
    NavigatedFile& f = d.file;
    f.blocks.resize(bytes.size() / sizeof(navblk));
    std::memcpy(f.blocks.data(), bytes.data(), bytes.size());

    CsvTable lines;
    if (!lines.read(o.prefix + ".csv", error)) return false;
    if (lines.rows() != f.blocks.size())
        return (error = lines.path() + " has " + std::to_string(lines.rows()) + " lines, " +
                        blocks_path + " " + std::to_string(f.blocks.size())),
               false;
    int year = 0, day = 0, sec = 0, tilt = 0, lat = 0, lon = 0;
    if (!lines.require({"year"}, year, error) || !lines.require({"day"}, day, error) ||
        !lines.require({"sec"}, sec, error) || !lines.require({"tilt_deg"}, tilt, error) ||
        !lines.require({"centre_lat_deg"}, lat, error) ||
        !lines.require({"centre_lon_deg"}, lon, error))
        return false;
    const std::size_t n = f.blocks.size();
    f.time.assign(n, kNaN);
    f.tilt.assign(n, kNaN);
    d.centre_lat.assign(n, kNaN);
    d.centre_lon.assign(n, kNaN);
    double epoch_jd = 0.0;
    bool have_epoch = false;
    for (std::size_t l = 0; l < n; ++l) {
        f.tilt[l] = static_cast<float>(lines.at(l, tilt));
        d.centre_lat[l] = static_cast<float>(lines.at(l, lat));
        d.centre_lon[l] = static_cast<float>(lines.at(l, lon));
        const double y = lines.at(l, year), dd = lines.at(l, day), s = lines.at(l, sec);
        if (!std::isfinite(y) || !std::isfinite(dd) || !std::isfinite(s)) continue;
        double jd = 0.0;
        timing::yds2jul(static_cast<int32_t>(y), static_cast<int32_t>(dd), 0.0, jd);
        if (!have_epoch) {
            f.epoch_year = static_cast<int32_t>(y);
            f.epoch_day = static_cast<int32_t>(dd);
            epoch_jd = jd;
            d.first_seconds = s;
            have_epoch = true;
        }
        f.time[l] = (jd - epoch_jd) * sibling::kSecondsPerDay + s;
    }
    d.minutes.resize(n);
    for (std::size_t l = 0; l < n; ++l) d.minutes[l] = (f.time[l] - d.first_seconds) / 60.0;

    // The swath edges through the library's geolocation.
    PixelGrid edges;
    geolocate_blocks(f.blocks, {-o.half_swath, o.half_swath}, edges);
    for (int e = 0; e < 2; ++e) {
        d.edge_lat[e].resize(n);
        d.edge_lon[e].resize(n);
        for (std::size_t l = 0; l < n; ++l) {
            d.edge_lat[e][l] = static_cast<double>(edges.lat[2 * l + static_cast<std::size_t>(e)]);
            d.edge_lon[e][l] = static_cast<double>(edges.lon[2 * l + static_cast<std::size_t>(e)]);
        }
    }

    CsvTable orbit;
    if (orbit.read(o.prefix + ".orbit.csv", error) && orbit.rows() == 1) {
        int source = 0, records = 0, found = 0, used = 0, iterations = 0, rms = 0;
        if (!orbit.require_words({"orbit_source"}, source, error) ||
            !orbit.require({"gps_records"}, records, error) ||
            !orbit.require({"gps_fixes"}, found, error) ||
            !orbit.require({"fixes_used"}, used, error) ||
            !orbit.require({"iterations"}, iterations, error) ||
            !orbit.require({"residual_rms_m"}, rms, error))
            return false;
        d.orbit_source = orbit.text(0, source);
        d.gps_records = orbit.at(0, records);
        d.gps_fixes = orbit.at(0, found);
        d.fixes_used = orbit.at(0, used);
        d.iterations = orbit.at(0, iterations);
        d.residual_rms_m = orbit.at(0, rms);
    }
    CsvTable fixes;
    if (fixes.read(o.prefix + ".gps.csv", error)) {
        int fsec = 0, res = 0;
        if (!fixes.require({"sec"}, fsec, error) || !fixes.require({"residual_m"}, res, error))
            return false;
        for (std::size_t r = 0; r < fixes.rows(); ++r) {
            d.fix_minutes.push_back((fixes.at(r, fsec) - d.first_seconds) / 60.0);
            d.fix_residual_m.push_back(fixes.at(r, res));
        }
    }
    error.clear();
    if (!o.truth.empty()) {
        if (!read_truth(o.truth, d.truth, error)) return false;
        for (const TruthLine& t : d.truth)
            d.truth_minutes.push_back(
                (t.seconds_from(f.epoch_year, f.epoch_day) - d.first_seconds) / 60.0);
    }
    return true;
}

std::vector<double> per_line(const ReportData& d, int what) {
    std::vector<double> v(d.file.blocks.size());
    for (std::size_t l = 0; l < v.size(); ++l)
        v[l] = what < 3 ? static_cast<double>(d.file.blocks[l].att[what])
                        : static_cast<double>(d.file.tilt[l]);
    return v;
}

void draw_attitude(const ReportData& d, const std::string& path) {
    Figure fig(path, 900);
    plstream& p = fig.p();
    const char* names[4] = {"yaw (deg)", "roll (deg)", "pitch (deg)", "tilt (deg)"};
    double t0 = 0.0, t1 = 0.0;
    range_of(d.minutes, t0, t1);
    for (int q = 0; q < 4; ++q) {
        const std::vector<double> nav = per_line(d, q);
        std::vector<double> truth;
        for (const TruthLine& t : d.truth) truth.push_back(q < 3 ? t.att[q] : t.tilt);
        double lo = kInf, hi = -kInf;
        range_of(nav, lo, hi);
        range_of(truth, lo, hi);
        padded(lo, hi);
        p.col0(kInk);
        const double top = 0.95 - q * 0.225;
        p.vpor(0.09, 0.97, top - 0.18, top);
        p.wind(t0, std::max(t1, t0 + 1e-3), lo, hi);
        p.box(q == 3 ? "bcnst" : "bcst", 0.0, 0, "bcnstv", 0.0, 0);
        p.mtex("l", 5.0, 0.5, 0.5, names[q]);
        if (q == 3) p.mtex("b", 3.0, 0.5, 0.5, "minutes from the first line");
        if (q == 0)
            p.mtex("t", 1.0, 1.0, 1.0,
                   d.truth.empty() ? "navigated (blue)" : "navigated (blue), truth (red)");
        p.col0(kNavigated);
        broken_line(p, d.minutes, nav);
        if (!truth.empty()) {
            p.col0(kTruth);
            p.width(2.0);
            broken_line(p, d.truth_minutes, truth);
            p.width(1.0);
        }
    }
}

void draw_flags(const ReportData& d, const std::string& path) {
    Figure fig(path, 420);
    plstream& p = fig.p();
    double t0 = 0.0, t1 = 0.0;
    range_of(d.minutes, t0, t1);
    t1 = std::max(t1, t0 + 1e-3);
    p.col0(kInk);
    p.vpor(0.2, 0.97, 0.15, 0.9);
    p.wind(t0, t1, 0.5, 8.5);
    const char* labels[8] = {
        "1 navigation failed", "2 no orbit", "3 no sun sensor", "4 no horizon scanner",
        "5 attitude",          "6 time tag", "7 tilt",          "8 attitude degraded"};
    const std::size_t n = d.file.blocks.size();
    // Half a line's time either side of each flagged line.
    const double half = n > 1 ? 0.5 * (t1 - t0) / static_cast<double>(n - 1) : 0.5;
    for (int k = 0; k < 8; ++k) {
        const double row = 8 - k;
        for (std::size_t l = 0; l < n;) {
            const int32_t v = d.file.blocks[l].navflg[k];
            std::size_t e = l;
            while (e + 1 < n && d.file.blocks[e + 1].navflg[k] == v) ++e;
            if (v != 0 && std::isfinite(d.minutes[l]) && std::isfinite(d.minutes[e])) {
                const PLFLT x[4] = {d.minutes[l] - half, d.minutes[e] + half, d.minutes[e] + half,
                                    d.minutes[l] - half};
                const PLFLT y[4] = {row - 0.35, row - 0.35, row + 0.35, row + 0.35};
                p.col0(v == 1 ? kFlagOne : v == 2 ? kFlagTwo : kFlagOther);
                p.fill(4, x, y);
            }
            l = e + 1;
        }
        p.col0(kInk);
        p.mtex("lv", 1.0, (row - 0.5) / 8.0, 1.0, labels[k]);
    }
    p.col0(kInk);
    p.box("bcnst", 0.0, 0, "bc", 0.0, 0);
    p.mtex("b", 3.0, 0.5, 0.5, "minutes from the first line");
    p.mtex("t", 1.0, 0.0, 0.0, "flag words set: 1 (red), 2 (orange), other (purple)");
}

void draw_residuals(const ReportData& d, const std::string& path) {
    Figure fig(path, 380);
    plstream& p = fig.p();
    double t0 = 0.0, t1 = 0.0, lo = 0.0, hi = 1.0;
    range_of(d.minutes, t0, t1);
    range_of(d.fix_minutes, t0, t1);
    range_of(d.fix_residual_m, lo, hi);
    padded(lo, hi);
    p.col0(kInk);
    p.vpor(0.09, 0.97, 0.17, 0.88);
    p.wind(t0, std::max(t1, t0 + 1e-3), std::max(0.0, lo), hi);
    p.box("bcnst", 0.0, 0, "bcnstv", 0.0, 0);
    p.mtex("l", 5.0, 0.5, 0.5, "GPS - orbit (m)");
    p.mtex("b", 3.0, 0.5, 0.5, "minutes from the first line");
    p.mtex("t", 1.0, 0.0, 0.0,
           "orbit-fit residuals: distance of each GPS fix from the fitted orbit");
    if (!d.fix_minutes.empty()) {
        p.col0(kNavigated);
        p.poin(static_cast<PLINT>(d.fix_minutes.size()), d.fix_minutes.data(),
               d.fix_residual_m.data(), 17);
    } else {
        p.mtex("t", -2.0, 0.5, 0.5, "no GPS fixes in the file");
    }
}

// Longitudes moved by 360 degrees into 0 .. 360 when that makes the
// track's span shorter: a pass across the date line stays in one piece.
double longitude_shift(const std::vector<double>& lon) {
    double lo = kInf, hi = -kInf, lo360 = kInf, hi360 = -kInf;
    for (double v : lon) {
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        const double w = v < 0.0 ? v + 360.0 : v;
        lo360 = std::min(lo360, w);
        hi360 = std::max(hi360, w);
    }
    return hi360 - lo360 < hi - lo ? 360.0 : 0.0;
}

void draw_map(const ReportData& d, const std::string& path) {
    std::vector<double> lat(d.centre_lat.begin(), d.centre_lat.end());
    std::vector<double> lon(d.centre_lon.begin(), d.centre_lon.end());
    std::vector<double> edge_lon[2] = {d.edge_lon[0], d.edge_lon[1]};
    const double shift = longitude_shift(lon);
    for (auto* v : {&lon, &edge_lon[0], &edge_lon[1]})
        for (double& x : *v)
            if (x < 0.0) x += shift;
    double lat0 = kInf, lat1 = -kInf, lon0 = kInf, lon1 = -kInf;
    range_of(lat, lat0, lat1);
    range_of(lon, lon0, lon1);
    for (int e = 0; e < 2; ++e) {
        range_of(d.edge_lat[e], lat0, lat1);
        range_of(edge_lon[e], lon0, lon1);
    }
    constexpr double kMarginDeg = 8.0;
    if (!(lat0 <= lat1) || lon1 - lon0 > 200.0) {
        // The whole earth, in longitudes -180 .. 180 as they were.
        lat0 = -90.0, lat1 = 90.0, lon0 = -180.0, lon1 = 180.0;
        for (auto* v : {&lon, &edge_lon[0], &edge_lon[1]})
            for (double& x : *v)
                if (x > 180.0) x -= 360.0;
    } else {
        lat0 = std::max(-90.0, lat0 - kMarginDeg);
        lat1 = std::min(90.0, lat1 + kMarginDeg);
        lon0 -= kMarginDeg;
        lon1 += kMarginDeg;
    }
    // Degrees of longitude shown shorter by the cosine of the mid latitude.
    const double mid = 0.5 * (lat0 + lat1) * 3.14159265358979323846 / 180.0;
    const double aspect = (lat1 - lat0) / ((lon1 - lon0) * std::max(0.2, std::cos(mid)));
    const PLINT height = static_cast<PLINT>(std::clamp(kFigureWidth * aspect, 450.0, 1100.0));
    Figure fig(path, height);
    plstream& p = fig.p();
    p.col0(kInk);
    p.vpas(0.08, 0.97, 0.11, 0.94, aspect);
    p.wind(lon0, lon1, lat0, lat1);
    p.col0(kCoast);
    p.map(nullptr, "globe", lon0, lon1, lat0, lat1);
    p.col0(kGrid);
    p.lsty(2);
    const double step = lon1 - lon0 > 90.0 ? 30.0 : 10.0;
    p.meridians(nullptr, step, step, lon0, lon1, lat0, lat1);
    p.lsty(1);
    p.col0(kSwath);
    p.width(1.5);
    for (int e = 0; e < 2; ++e) broken_line(p, edge_lon[e], d.edge_lat[e], 180.0);
    p.col0(kNavigated);
    p.width(2.0);
    broken_line(p, lon, lat, 180.0);
    p.width(1.0);
    p.col0(kInk);
    p.box("bcnst", 0.0, 0, "bcnstv", 0.0, 0);
    p.mtex("b", 3.0, 0.5, 0.5, "longitude (deg)");
    p.mtex("l", 4.5, 0.5, 0.5, "latitude (deg)");
    p.mtex("t", 1.0, 0.0, 0.0, "ground track (blue) and swath edges (green) over coastlines");
}

std::string base64(const std::string& bytes) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const auto b = [&](std::size_t k) {
            return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0u;
        };
        const unsigned v = (b(i) << 16) | (b(i + 1) << 8) | b(i + 2);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? table[v & 63] : '=';
    }
    return out;
}

std::string html_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string image(const std::string& png_path, const char* alt) {
    std::ifstream in(png_path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    return std::string("<img alt=\"") + alt + "\" src=\"data:image/png;base64," + base64(bytes) +
           "\">\n";
}

std::string summary(const ReportOptions& o, const ReportData& d) {
    std::ostringstream s;
    const std::size_t n = d.file.blocks.size();
    int flagged = 0, per_flag[8] = {};
    for (const navblk& b : d.file.blocks) {
        flagged += b.navflg[ZZ_FLAG_FAILED] != 0;
        for (int k = 0; k < 8; ++k) per_flag[k] += b.navflg[k] != 0;
    }
    double t0 = kInf, t1 = -kInf;
    range_of(d.minutes, t0, t1);
    char buf[256];
    s << "<table class=\"facts\">\n";
    s << "<tr><th>navigated file</th><td>" << html_escape(o.prefix) << "</td></tr>\n";
    std::snprintf(buf, sizeof buf, "%zu, over %.1f minutes from %04d day %03d, %.3f s", n, t1 - t0,
                  d.file.epoch_year, d.file.epoch_day, d.first_seconds);
    s << "<tr><th>scan lines</th><td>" << buf << "</td></tr>\n";
    std::snprintf(buf, sizeof buf, "%.2f%%",
                  n > 0 ? 100.0 * flagged / static_cast<double>(n) : 0.0);
    s << "<tr><th>lines with flag word 1 set</th><td>" << buf << "</td></tr>\n";
    s << "<tr><th>lines with each flag word set</th><td>";
    for (int k = 0; k < 8; ++k) {
        std::snprintf(buf, sizeof buf, "%s%d: %.1f%%", k ? ", " : "", k + 1,
                      n > 0 ? 100.0 * per_flag[k] / static_cast<double>(n) : 0.0);
        s << buf;
    }
    s << "</td></tr>\n";
    std::snprintf(buf, sizeof buf, "%zu", d.fix_minutes.size());
    s << "<tr><th>GPS fixes compared with the orbit</th><td>" << buf << "</td></tr>\n";
    if (!d.orbit_source.empty()) {
        if (d.orbit_source == "stored elements without fit")
            std::snprintf(buf, sizeof buf, "%s (%.0f GPS fixes accepted from %.0f records)",
                          d.orbit_source.c_str(), d.gps_fixes, d.gps_records);
        else
            std::snprintf(buf, sizeof buf,
                          "%s: %.0f of %.0f GPS fixes kept, %.0f iterations, residual %.1f m RMS",
                          d.orbit_source.c_str(), d.fixes_used, d.gps_fixes, d.iterations,
                          d.residual_rms_m);
        s << "<tr><th>orbit</th><td>" << html_escape(buf) << "</td></tr>\n";
    }
    s << "</table>\n";
    if (!d.orbit_source.empty() && d.orbit_source != "fitted" &&
        !(d.orbit_source == "stored elements without fit" && d.gps_records == 0.0))
        s << "<p class=\"warning\">The orbit of this file is degraded: "
          << (d.orbit_source == "failed fit"
                  ? "its fit to the GPS fixes did not converge, and it is the fit's last estimate."
                  : "it is the stored elements' without a fit to the file's GPS fixes.")
          << "</p>\n";
    if (!d.truth.empty()) {
        Comparison c;
        std::string error;
        if (compare_with_truth(d.file, d.centre_lat, d.centre_lon, d.truth, c, error)) {
            s << "<h2>Against the truth</h2>\n<table class=\"errors\"><tr><th>quantity</th>"
                 "<th>RMS</th><th>max</th><th>unit</th></tr>\n";
            for (const ErrorFigure& f : c.figures) {
                std::snprintf(buf, sizeof buf,
                              "<tr><td>%s</td><td>%.4f</td><td>%.4f</td><td>%s</td></tr>\n",
                              f.quantity, f.rms, f.max, f.unit);
                s << buf;
            }
            s << "</table>\n<p>On the " << c.good_lines
              << " lines whose flag word 1 is clear.</p>\n";
        } else {
            s << "<p>The truth could not be compared: " << html_escape(error) << "</p>\n";
        }
    }
    return s.str();
}

}  // namespace

bool write_report(const ReportOptions& o) {
    ReportData d;
    std::string error;
    if (!load(o, d, error)) return complain(error);
    // The figures are drawn into files and read back into the page.
    const TempFolder scratch("zuzivurez_report_", error);
    if (scratch.path().empty()) return complain(error);
    const std::string dir = scratch.path() + "/";
    draw_attitude(d, dir + "attitude.png");
    draw_flags(d, dir + "flags.png");
    draw_residuals(d, dir + "residuals.png");
    draw_map(d, dir + "map.png");

    const std::string title = o.title.empty() ? "Navigation report: " + o.prefix : o.title;
    std::ofstream out(o.out, std::ios::binary | std::ios::trunc);
    if (!out) return complain(o.out + ": cannot be written");
    out << "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>"
        << html_escape(title)
        << "</title>\n<style>\nbody{font-family:sans-serif;margin:2em;max-width:1150px;color:#222}"
           "\nimg{display:block;max-width:100%;margin:0.5em 0 1.5em 0;border:1px solid #ddd}"
           "\ntable{border-collapse:collapse;margin:0.5em 0}\nth,td{padding:0.2em 0.8em;"
           "text-align:left;border-bottom:1px solid #eee}\ntd{font-variant-numeric:tabular-nums}"
           "\n.warning{color:#a40000;font-weight:bold}\n</style></head><body>\n<h1>"
        << html_escape(title) << "</h1>\n"
        << summary(o, d) << "<h2>Attitude and tilt</h2>\n"
        << image(dir + "attitude.png", "yaw, roll, pitch and tilt against time")
        << "<h2>Flag words</h2>\n"
        << image(dir + "flags.png", "the eight flag words") << "<h2>Orbit fit</h2>\n"
        << image(dir + "residuals.png", "orbit-fit residuals") << "<h2>Ground track</h2>\n"
        << image(dir + "map.png", "ground track and swath") << "<p>Written by zuzivurez "
        << ZZ_VERSION << ".</p>\n</body></html>\n";
    out.close();
    if (!out) return complain(o.out + ": cannot be written");
    return true;
}

void add_report_command(CLI::App& app) {
    auto* cmd = app.add_subcommand("report", "One HTML page of figures for a navigated file");
    cmd->footer(
        "Example:\n"
        "  zuzivurez report pass/frames --truth pass/truth.csv --out pass/report.html\n"
        "reads pass/frames.navblk, pass/frames.csv and pass/frames.gps.csv, as navigate\n"
        "wrote them, and writes one self-contained page.");
    auto o = std::make_shared<ReportOptions>();
    cmd->add_option("PREFIX", o->prefix, "Prefix of navigate's output files")->required();
    cmd->add_option("--out", o->out, "The HTML page to write")->required();
    cmd->add_option("--truth", o->truth, "The simulator's truth.csv, overlaid");
    cmd->add_option("--title", o->title, "Heading of the page");
    cmd->add_option("--half-swath", o->half_swath, "Scan angle of the swath edges, degrees")
        ->check(number_within(0.0, 89.0))
        ->capture_default_str();
    cmd->callback([o] {
        if (!write_report(*o)) throw CLI::RuntimeError(kFailedStatus);
        std::printf(" report written to %s\n", o->out.c_str());
    });
}

}  // namespace zuzivurez::tool
