#include "report_figures.h"

#include <plstream.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <optional>

#include "sibling/earth_time/constants.h"
#include "sibling/earth_time/daynum.h"
#include "sibling/numeric/angles.h"
#include "time/calendar.h"

namespace zuzivurez::tool {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
using sibling::kRadiansPerDegree;

// Colours of the figures: PLplot colour map 0 indices, and their values
// for the figures and the legends alike.
enum Colour : PLINT {
    kBackground,
    kInk,
    kNavigated,
    kTruth,
    kFlagOne,
    kFlagTwo,
    kFlagOther,
    kCoast,
    kGrid,
    kSwathEdge,
    kSubSatellite,
    kNight,
    kShadow,
    kEdited,
    kColours
};
constexpr std::array<std::array<int, 3>, kColours> kRgb{{
    {255, 255, 255},  // background
    {0, 0, 0},        // axes and text
    {31, 90, 180},    // navigated; the swath centre
    {220, 60, 40},    // truth
    {200, 30, 30},    // flag value 1
    {240, 160, 20},   // flag value 2
    {130, 60, 160},   // other flag values
    {150, 150, 150},  // coastlines
    {205, 205, 205},  // grid
    {40, 150, 70},    // swath edges
    {20, 20, 20},     // sub-satellite track, start marker, flight arrows
    {232, 232, 244},  // ground below at night
    {206, 206, 228},  // spacecraft in the earth's shadow
    {215, 40, 40},    // fixes the fit left out
}};

std::string hex(Colour c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", kRgb[c][0], kRgb[c][1], kRgb[c][2]);
    return text;
}

LegendEntry legend(LegendEntry::Swatch swatch, Colour c, std::string text) {
    return {swatch, hex(c), std::move(text)};
}

// Plot width in SVG units; heights per figure.
constexpr PLINT kFigureWidth = 1100;

// A figure drawn by PLplot's SVG driver into memory.  PLplot closes the
// memory stream when the plot ends, which completes the buffer.
class Figure {
public:
    explicit Figure(PLINT height) {
        file_ = open_memstream(&buffer_, &size_);
        if (file_ == nullptr) return;
        plstream& p = stream_.emplace();
        p.sdev("svg");
        // Each figure would otherwise define clip paths of the same
        // names, which clash once several figures share a page.
        p.setopt("drvopt", "text_clipping=0");
        p.sfile(file_);
        p.spage(0.0, 0.0, kFigureWidth, height, 0, 0);
        p.scmap0n(kColours);
        for (PLINT c = 0; c < kColours; ++c) p.scol0(c, kRgb[c][0], kRgb[c][1], kRgb[c][2]);
        p.init();
        p.adv(0);
        p.schr(0.0, 0.9);
    }
    ~Figure() {
        stream_.reset();
        free(buffer_);
    }
    Figure(const Figure&) = delete;
    Figure& operator=(const Figure&) = delete;

    bool ok() const { return file_ != nullptr; }
    plstream& p() { return *stream_; }

    // Ends the plot; the SVG element without the XML prolog.
    std::string finish() {
        stream_.reset();
        const std::string text(buffer_ != nullptr ? buffer_ : "", size_);
        const std::size_t at = text.find("<svg");
        return at == std::string::npos ? std::string() : text.substr(at);
    }

private:
    char* buffer_ = nullptr;
    std::size_t size_ = 0;
    FILE* file_ = nullptr;
    std::optional<plstream> stream_;
};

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

// Draws y(x) as polylines broken wherever a value is not finite or x
// jumps by more than `jump` (a longitude across the date line).
void broken_line(plstream& p, const std::vector<double>& x, const std::vector<double>& y,
                 double jump = kInf) {
    std::vector<PLFLT> xs, ys;
    auto flush = [&] {
        if (xs.size() > 1) p.line(static_cast<PLINT>(xs.size()), xs.data(), ys.data());
        xs.clear();
        ys.clear();
    };
    for (std::size_t k = 0; k < x.size() && k < y.size(); ++k) {
        if (!std::isfinite(x[k]) || !std::isfinite(y[k])) {
            flush();
            continue;
        }
        if (!xs.empty() && std::fabs(x[k] - xs.back()) > jump) flush();
        xs.push_back(x[k]);
        ys.push_back(y[k]);
    }
    flush();
}

// Calls visit(first, last) for every run of lines with the same key.
template <typename Key, typename Visit>
void for_each_run(std::size_t n, Key key, Visit visit) {
    for (std::size_t l = 0; l < n;) {
        std::size_t e = l;
        while (e + 1 < n && key(e + 1) == key(l)) ++e;
        visit(l, e);
        l = e + 1;
    }
}

// The time axis of the lines: seconds from 00:00 UTC of the epoch day,
// labelled in UTC.
struct TimeAxis {
    double t0 = 0.0, t1 = 1.0;
    double half_line = 0.5;  // half a line's time, either side of a line's band
};

// The lines' times, widened to take other times (the GPS fixes').
TimeAxis time_axis(const ReportData& d, const std::vector<double>& others) {
    TimeAxis a;
    a.t0 = d.first_time;
    a.t1 = std::max(d.last_time, a.t0 + 1.0);
    const std::size_t n = d.file.blocks.size();
    if (n > 1) a.half_line = 0.5 * (a.t1 - a.t0) / static_cast<double>(n - 1);
    range_of(others, a.t0, a.t1);
    return a;
}

// A figure of panels against time, its time axes labelled in UTC.
class StripChart : public Figure {
public:
    StripChart(const ReportData& d, PLINT height, const std::vector<double>& other_times = {})
        : Figure(height), axis_(time_axis(d, other_times)) {
        if (!ok()) return;
        int32_t month = 0, day = 0;
        timing::yd2ymd(d.file.epoch_year, d.file.epoch_day, month, day);
        // Seconds from 00:00 UTC of the epoch day; PLplot counts months from 0.
        p().configtime(1.0 / sibling::kSecondsPerDay, 0.0, 0.0, 0, true, d.file.epoch_year,
                       month - 1, day, 0, 0, 0.0);
        p().timefmt(axis_.t1 - axis_.t0 > 600.0 ? "%H:%M" : "%H:%M:%S");
    }
    const TimeAxis& axis() const { return axis_; }

private:
    TimeAxis axis_;
};

std::string time_caption(const ReportData& d) { return "UTC, from " + utc_text(d, d.first_time); }

// y against time t drawn as broken_line does, keeping of the points in
// each thousandth of the window only the first, lowest, highest and last,
// in their order: at the figure's size the line looks the same, and the
// page holds a few thousand points of a line instead of every scan line's.
void time_series(plstream& p, const TimeAxis& a, const std::vector<double>& t,
                 const std::vector<double>& y) {
    const double width = (a.t1 - a.t0) / 1000.0;
    const std::size_t n = std::min(t.size(), y.size());
    auto known = [&](std::size_t k) { return std::isfinite(t[k]) && std::isfinite(y[k]); };
    auto bucket = [&](std::size_t k) { return std::floor((t[k] - a.t0) / width); };
    std::vector<double> xs, ys;
    for (std::size_t k = 0; k < n;) {
        if (!known(k)) {
            xs.push_back(t[k]);
            ys.push_back(y[k]);
            ++k;
            continue;
        }
        std::size_t lo = k, hi = k, e = k;
        while (e + 1 < n && known(e + 1) && bucket(e + 1) == bucket(k)) {
            ++e;
            if (y[e] < y[lo]) lo = e;
            if (y[e] > y[hi]) hi = e;
        }
        std::size_t keep[4] = {k, std::min(lo, hi), std::max(lo, hi), e};
        for (int j = 0; j < 4; ++j)
            if (j == 0 || keep[j] != keep[j - 1]) {
                xs.push_back(t[keep[j]]);
                ys.push_back(y[keep[j]]);
            }
        k = e + 1;
    }
    broken_line(p, xs, ys);
}

// A band over the lines from time first to last, half a line wider on
// either side, between y0 and y1.  It is kept inside the time window:
// PLplot drops a polygon that holds the whole window.
void band(plstream& p, const TimeAxis& a, double first, double last, double y0, double y1) {
    const double x0 = std::max(a.t0, first - a.half_line), x1 = std::min(a.t1, last + a.half_line);
    const PLFLT x[4] = {x0, x1, x1, x0}, y[4] = {y0, y0, y1, y1};
    p.fill(4, x, y);
}

// Bands behind a strip chart (window a.t0 .. a.t1, lo .. hi) where the
// ground below was dark: lighter at night, darker where the spacecraft
// was in the earth's shadow too.
void shade_dark_lines(plstream& p, const ReportData& d, const TimeAxis& a, double lo, double hi) {
    const std::vector<double>& t = d.file.time;
    for_each_run(
        d.light.size(), [&](std::size_t l) { return d.light[l]; },
        [&](std::size_t l, std::size_t e) {
            if (d.light[l] != Light::night && d.light[l] != Light::shadow) return;
            if (!std::isfinite(t[l]) || !std::isfinite(t[e])) return;
            p.col0(d.light[l] == Light::night ? kNight : kShadow);
            band(p, a, t[l], t[e], lo, hi);
        });
}

std::vector<LegendEntry> dark_legend(const ReportData& d) {
    const bool night = std::count(d.light.begin(), d.light.end(), Light::night) > 0;
    const bool shadow = std::count(d.light.begin(), d.light.end(), Light::shadow) > 0;
    std::vector<LegendEntry> l;
    if (night)
        l.push_back(legend(LegendEntry::Swatch::patch, kNight,
                           "night below the spacecraft, spacecraft sunlit"));
    if (shadow)
        l.push_back(legend(LegendEntry::Swatch::patch, kShadow,
                           "night below, spacecraft in the earth's shadow"));
    return l;
}

// ---- Ground track ------------------------------------------------------

double wrap180(double lon) { return lon - 360.0 * std::round(lon / 360.0); }

// Longitudes made continuous along the flight, and the points of one
// line put beside its sub-satellite point: a pass across the date line
// stays in one piece, with longitudes beyond 180 that the axis labels
// name as east or west again.
void unwrap(const ReportData& d, std::vector<double>* lons[4]) {
    double previous = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t l = 0; l < d.file.blocks.size(); ++l) {
        double ref = d.sub_satellite.lon[l];
        if (!std::isfinite(ref)) ref = d.centre.lon[l];
        if (!std::isfinite(ref)) continue;
        if (std::isfinite(previous)) ref = previous + wrap180(ref - previous);
        previous = ref;
        for (int k = 0; k < 4; ++k) {
            double& v = (*lons[k])[l];
            if (std::isfinite(v)) v = ref + wrap180(v - ref);
        }
    }
}

void degree_label(PLINT axis, PLFLT value, char* label, PLINT length, PLPointer) {
    const double v = axis == PL_X_AXIS ? wrap180(value) : value;
    const double a = std::fabs(v);
    const char* side = a < 1e-9 || std::fabs(a - 180.0) < 1e-9 ? ""
                       : axis == PL_X_AXIS                     ? (v > 0 ? "E" : "W")
                                                               : (v > 0 ? "N" : "S");
    std::snprintf(label, static_cast<std::size_t>(length), "%.0f°%s", a, side);
}

// The map's scale: longitude degrees shown shorter by the cosine of the
// middle latitude, so that marks drawn in screen degrees keep their shape.
struct MapScale {
    double cos_mid = 1.0;
    double size = 1.0;  // of the marks, degrees of latitude
};

void start_marker(plstream& p, const MapScale& s, double lon, double lat) {
    PLFLT x[24], y[24];
    for (int k = 0; k < 24; ++k) {
        const double a = 2.0 * std::numbers::pi * k / 24.0;
        x[k] = lon + 0.45 * s.size * std::cos(a) / s.cos_mid;
        y[k] = lat + 0.45 * s.size * std::sin(a);
    }
    p.col0(kSubSatellite);
    p.fill(24, x, y);
}

// An arrowhead at (lon, lat) pointing along (dlon, dlat).
void flight_arrow(plstream& p, const MapScale& s, double lon, double lat, double dlon,
                  double dlat) {
    const double ex = dlon * s.cos_mid, ey = dlat, norm = std::hypot(ex, ey);
    if (!(norm > 0.0)) return;
    const double ux = ex / norm, uy = ey / norm, L = 1.1 * s.size, W = 0.45 * s.size;
    const double tip[2] = {ux * L * 0.5, uy * L * 0.5};
    const double back[2] = {-ux * L * 0.5, -uy * L * 0.5};
    const PLFLT x[3] = {lon + tip[0] / s.cos_mid, lon + (back[0] - uy * W) / s.cos_mid,
                        lon + (back[0] + uy * W) / s.cos_mid};
    const PLFLT y[3] = {lat + tip[1], lat + back[1] + ux * W, lat + back[1] - ux * W};
    p.col0(kSubSatellite);
    p.fill(3, x, y);
}

bool draw_map(const ReportData& d, float half_swath, FigureSection& out) {
    std::vector<double> sub_lon = d.sub_satellite.lon, centre_lon = d.centre.lon,
                        edge_lon[2] = {d.edges[0].lon, d.edges[1].lon};
    std::vector<double>* lons[4] = {&sub_lon, &centre_lon, &edge_lon[0], &edge_lon[1]};
    unwrap(d, lons);
    const std::vector<double>* lats[4] = {&d.sub_satellite.lat, &d.centre.lat, &d.edges[0].lat,
                                          &d.edges[1].lat};
    double lat0 = kInf, lat1 = -kInf, lon0 = kInf, lon1 = -kInf;
    for (int k = 0; k < 4; ++k) {
        range_of(*lats[k], lat0, lat1);
        range_of(*lons[k], lon0, lon1);
    }
    double jump = kInf;
    constexpr double kMarginDeg = 8.0;
    if (!(lat0 <= lat1) || lon1 - lon0 > 200.0) {
        // The whole earth, longitudes -180 .. 180, lines broken at the date line.
        lat0 = -90.0, lat1 = 90.0, lon0 = -180.0, lon1 = 180.0;
        for (auto* v : lons)
            for (double& x : *v) x = wrap180(x);
        jump = 180.0;
    } else {
        lat0 = std::max(-90.0, lat0 - kMarginDeg);
        lat1 = std::min(90.0, lat1 + kMarginDeg);
        lon0 -= kMarginDeg;
        lon1 += kMarginDeg;
    }
    MapScale scale;
    scale.cos_mid = std::max(0.2, std::cos(0.5 * (lat0 + lat1) * kRadiansPerDegree));
    scale.size = 0.022 * (lat1 - lat0);
    const double aspect = (lat1 - lat0) / ((lon1 - lon0) * scale.cos_mid);
    const PLINT height = static_cast<PLINT>(std::clamp(kFigureWidth * aspect, 450.0, 1100.0));
    Figure fig(height);
    if (!fig.ok()) return false;
    plstream& p = fig.p();
    p.col0(kInk);
    p.vpas(0.08, 0.97, 0.08, 0.97, aspect);
    p.wind(lon0, lon1, lat0, lat1);
    p.col0(kCoast);
    p.map(nullptr, "globe", lon0, lon1, lat0, lat1);
    p.col0(kGrid);
    p.lsty(2);
    const double step = lon1 - lon0 > 90.0 ? 30.0 : 10.0;
    p.meridians(nullptr, step, step, lon0, lon1, lat0, lat1);
    p.lsty(1);
    p.col0(kSwathEdge);
    p.width(1.5);
    for (int e = 0; e < 2; ++e) broken_line(p, edge_lon[e], d.edges[e].lat, jump);
    // The swath centre over the sub-satellite track: at nadir it runs
    // inside it, tilted it runs ahead or behind on the same line.
    p.col0(kSubSatellite);
    p.width(3.0);
    broken_line(p, sub_lon, d.sub_satellite.lat, jump);
    p.col0(kNavigated);
    p.width(1.5);
    broken_line(p, centre_lon, d.centre.lat, jump);
    p.width(1.0);

    // The start, and arrowheads along the flight at a quarter, half and
    // three quarters of the lines with a sub-satellite point.
    std::vector<std::size_t> known;
    for (std::size_t l = 0; l < sub_lon.size(); ++l)
        if (std::isfinite(sub_lon[l]) && std::isfinite(d.sub_satellite.lat[l])) known.push_back(l);
    if (!known.empty()) {
        const std::size_t first = known.front();
        start_marker(p, scale, sub_lon[first], d.sub_satellite.lat[first]);
        p.col0(kInk);
        const std::string label = "  start " + utc_text(d, d.file.time[first], false);
        p.ptex(sub_lon[first], d.sub_satellite.lat[first], 1.0, 0.0, 0.0, label.c_str());
        const std::size_t step_lines = std::max<std::size_t>(1, known.size() / 50);
        for (double f : {0.25, 0.5, 0.75}) {
            const std::size_t k = static_cast<std::size_t>(f * static_cast<double>(known.size()));
            if (k < step_lines || k + step_lines >= known.size()) continue;
            const std::size_t a = known[k - step_lines], b = known[k + step_lines], m = known[k];
            if (std::fabs(sub_lon[b] - sub_lon[a]) > 90.0) continue;  // across the date line
            flight_arrow(p, scale, sub_lon[m], d.sub_satellite.lat[m], sub_lon[b] - sub_lon[a],
                         d.sub_satellite.lat[b] - d.sub_satellite.lat[a]);
        }
    }
    p.col0(kInk);
    p.slabelfunc(degree_label, nullptr);
    p.box("bcnsto", 0.0, 0, "bcnstvo", 0.0, 0);
    out.id = "track";
    out.heading = "Ground track";
    out.svg = fig.finish();
    char edges[96];
    std::snprintf(edges, sizeof edges, "swath edges, scan angles %.1f° either side",
                  static_cast<double>(half_swath));
    out.legend = {legend(LegendEntry::Swatch::line, kSubSatellite, "sub-satellite track"),
                  legend(LegendEntry::Swatch::mark, kSubSatellite, "start of the file"),
                  legend(LegendEntry::Swatch::arrow, kSubSatellite, "flight direction"),
                  legend(LegendEntry::Swatch::line, kNavigated, "swath centre (centre pixel)"),
                  legend(LegendEntry::Swatch::line, kSwathEdge, edges),
                  legend(LegendEntry::Swatch::line, kCoast, "coastlines")};
    return true;
}

// ---- Strip charts -----------------------------------------------------

bool draw_attitude(const ReportData& d, FigureSection& out) {
    StripChart fig(d, 900);
    if (!fig.ok()) return false;
    plstream& p = fig.p();
    const TimeAxis& a = fig.axis();
    const char* names[4] = {"yaw (deg)", "roll (deg)", "pitch (deg)", "tilt (deg)"};
    for (int q = 0; q < 4; ++q) {
        std::vector<double> nav(d.file.blocks.size()), truth;
        for (std::size_t l = 0; l < nav.size(); ++l)
            nav[l] = q < 3 ? static_cast<double>(d.file.blocks[l].att[q])
                           : static_cast<double>(d.file.tilt[l]);
        for (const TruthLine& t : d.truth) truth.push_back(q < 3 ? t.att[q] : t.tilt);
        double lo = kInf, hi = -kInf;
        range_of(nav, lo, hi);
        range_of(truth, lo, hi);
        padded(lo, hi);
        const double top = 0.96 - q * 0.225;
        p.vpor(0.09, 0.97, top - 0.18, top);
        p.wind(a.t0, a.t1, lo, hi);
        shade_dark_lines(p, d, a, lo, hi);
        p.col0(kInk);
        p.box(q == 3 ? "bcnstd" : "bcstd", 0.0, 0, "bcnstv", 0.0, 0);
        p.mtex("l", 5.0, 0.5, 0.5, names[q]);
        if (q == 3) p.mtex("b", 3.0, 0.5, 0.5, time_caption(d).c_str());
        p.col0(kNavigated);
        time_series(p, a, d.file.time, nav);
        if (!truth.empty()) {
            p.col0(kTruth);
            p.width(2.0);
            time_series(p, a, d.truth_time, truth);
            p.width(1.0);
        }
    }
    out.id = "attitude";
    out.heading = "Attitude and tilt";
    out.svg = fig.finish();
    out.legend = {legend(LegendEntry::Swatch::line, kNavigated, "navigated")};
    if (!d.truth.empty()) out.legend.push_back(legend(LegendEntry::Swatch::line, kTruth, "truth"));
    for (LegendEntry& e : dark_legend(d)) out.legend.push_back(std::move(e));
    out.note =
        "Positive tilt turns the sensor about the orbit normal toward the orbit frame's "
        "second axis, which points against the flight: it looks aft.";
    return true;
}

bool draw_flags(const ReportData& d, FigureSection& out) {
    StripChart fig(d, 440);
    if (!fig.ok()) return false;
    plstream& p = fig.p();
    const TimeAxis& a = fig.axis();
    p.vpor(0.2, 0.97, 0.15, 0.96);
    p.wind(a.t0, a.t1, 0.5, 8.5);
    shade_dark_lines(p, d, a, 0.5, 8.5);
    const std::size_t n = d.file.blocks.size();
    const std::vector<double>& t = d.file.time;
    for (int k = 0; k < 8; ++k) {
        const double row = 8 - k;
        auto value = [&](std::size_t l) { return d.file.blocks[l].navflg[k]; };
        for_each_run(n, value, [&](std::size_t l, std::size_t e) {
            const int32_t v = value(l);
            if (v == 0 || !std::isfinite(t[l]) || !std::isfinite(t[e])) return;
            p.col0(v == 1 ? kFlagOne : v == 2 ? kFlagTwo : kFlagOther);
            band(p, a, t[l], t[e], row - 0.35, row + 0.35);
        });
        p.col0(kInk);
        p.mtex("lv", 1.0, (row - 0.5) / 8.0, 1.0, kFlagWordNames[k]);
    }
    p.col0(kInk);
    p.box("bcnstd", 0.0, 0, "bc", 0.0, 0);
    p.mtex("b", 3.0, 0.5, 0.5, time_caption(d).c_str());
    out.id = "flags";
    out.heading = "Flag words";
    out.svg = fig.finish();
    out.legend = {
        legend(LegendEntry::Swatch::patch, kFlagOne,
               "value 1: the row's condition holds (navigation failed: the line is unusable)"),
        legend(LegendEntry::Swatch::patch, kFlagTwo,
               "value 2: usable with care (tilt: angle smoothed across a tilt change)"),
        legend(LegendEntry::Swatch::patch, kFlagOther, "another value, carried in from the input")};
    for (LegendEntry& e : dark_legend(d)) out.legend.push_back(std::move(e));
    // Why the sensor path finds no sun vector, where the shadow is why.
    std::size_t no_sun = 0, in_shadow = 0;
    for (std::size_t l = 0; l < n; ++l)
        if (d.file.blocks[l].navflg[ZZ_FLAG_NO_SUN] != 0) {
            ++no_sun;
            in_shadow += d.light[l] == Light::shadow;
        }
    if (no_sun > 0) {
        char note[192];
        std::snprintf(note, sizeof note,
                      "No sun-sensor vector on %.1f %% of the lines; %.1f %% of those lie in the "
                      "earth's shadow, where no sun sensor sees the sun.",
                      100.0 * static_cast<double>(no_sun) / static_cast<double>(n),
                      100.0 * static_cast<double>(in_shadow) / static_cast<double>(no_sun));
        out.note = note;
    }
    return true;
}

bool draw_residuals(const ReportData& d, FigureSection& out) {
    std::vector<double> fix_times;
    for (const FixOffset& f : d.fixes) fix_times.push_back(f.time);
    StripChart fig(d, 760, fix_times);
    if (!fig.ok()) return false;
    plstream& p = fig.p();
    const TimeAxis& a = fig.axis();
    const char* names[3] = {"along track (m)", "cross track (m)", "radial (m)"};
    std::size_t edited = 0;
    for (const FixOffset& f : d.fixes) edited += f.edited;
    for (int q = 0; q < 3; ++q) {
        auto component = [q](const FixOffset& f) {
            return q == 0 ? f.along_m : q == 1 ? f.cross_m : f.radial_m;
        };
        // The range of the fixes the fit kept: an outlier it left out is
        // drawn at the edge rather than flattening the rest.
        const bool any_kept = edited < d.fixes.size();
        std::vector<double> values;
        for (const FixOffset& f : d.fixes)
            if (!f.edited || !any_kept) values.push_back(component(f));
        double lo = kInf, hi = -kInf;
        range_of(values, lo, hi);
        padded(lo, hi);
        std::vector<double> cut[2];
        for (const FixOffset& f : d.fixes)
            if (f.edited && std::isfinite(component(f))) {
                cut[0].push_back(f.time);
                cut[1].push_back(std::clamp(component(f), lo, hi));
            }
        const double top = 0.95 - q * 0.3;
        p.vpor(0.09, 0.97, top - 0.24, top);
        p.wind(a.t0, a.t1, lo, hi);
        shade_dark_lines(p, d, a, lo, hi);
        p.col0(kGrid);
        const PLFLT zx[2] = {a.t0, a.t1}, zy[2] = {0.0, 0.0};
        if (lo < 0.0 && hi > 0.0) p.line(2, zx, zy);
        p.col0(kInk);
        p.box(q == 2 ? "bcnstd" : "bcstd", 0.0, 0, "bcnstv", 0.0, 0);
        p.mtex("l", 5.0, 0.5, 0.5, names[q]);
        if (q == 2) p.mtex("b", 3.0, 0.5, 0.5, time_caption(d).c_str());
        std::vector<PLFLT> x, y;
        for (const FixOffset& f : d.fixes)
            if (!f.edited) {
                x.push_back(f.time);
                y.push_back(component(f));
            }
        p.col0(kNavigated);
        if (!x.empty()) p.poin(static_cast<PLINT>(x.size()), x.data(), y.data(), 17);
        p.col0(kEdited);
        p.ssym(0.0, 1.6);
        if (!cut[0].empty())
            p.poin(static_cast<PLINT>(cut[0].size()), cut[0].data(), cut[1].data(), 5);
        p.ssym(0.0, 1.0);
        if (d.fixes.empty()) {
            p.col0(kInk);
            p.mtex("t", -2.0, 0.5, 0.5, "no GPS fixes in the file");
        }
    }
    out.id = "orbit-fit";
    out.heading = "Orbit fit";
    out.svg = fig.finish();
    out.legend = {legend(LegendEntry::Swatch::mark, kNavigated, "GPS fix minus fitted orbit"),
                  legend(LegendEntry::Swatch::mark, kEdited,
                         "fix the fit left out (×; beyond the axis, drawn at its edge)")};
    for (LegendEntry& e : dark_legend(d)) out.legend.push_back(std::move(e));
    out.note =
        "Along track: positive ahead of the orbit; cross track: along the orbit normal; "
        "radial: positive up.";
    return true;
}

// Heights above the ellipsoid of the swath's ground points along the
// track: on the geoid the sea's undulation, on an elevation model the
// land under the swath.
bool draw_heights(const ReportData& d, float half_swath, FigureSection& out) {
    StripChart fig(d, 420);
    if (!fig.ok()) return false;
    plstream& p = fig.p();
    const TimeAxis& a = fig.axis();
    double lo = kInf, hi = -kInf;
    for (const std::vector<double>& h : d.heights) range_of(h, lo, hi);
    padded(lo, hi);
    p.vpor(0.09, 0.97, 0.2, 0.94);
    p.wind(a.t0, a.t1, lo, hi);
    shade_dark_lines(p, d, a, lo, hi);
    p.col0(kInk);
    p.box("bcnstd", 0.0, 0, "bcnstv", 0.0, 0);
    p.mtex("l", 5.0, 0.5, 0.5, "height (m)");
    p.mtex("b", 3.0, 0.5, 0.5, time_caption(d).c_str());
    const Colour colours[3] = {kSwathEdge, kNavigated, kSubSatellite};
    for (std::size_t k = 0; k < 3; ++k) {
        p.col0(colours[k]);
        time_series(p, a, d.file.time, d.heights[k]);
    }
    char edge[64];
    std::snprintf(edge, sizeof edge, "swath edge at %+.1f deg", -static_cast<double>(half_swath));
    const std::string first = edge;
    std::snprintf(edge, sizeof edge, "swath edge at %+.1f deg", static_cast<double>(half_swath));
    out.id = "heights";
    out.heading = "Heights of the swath";
    out.svg = fig.finish();
    out.legend = {legend(LegendEntry::Swatch::line, kSwathEdge, first),
                  legend(LegendEntry::Swatch::line, kNavigated, "centre pixel"),
                  legend(LegendEntry::Swatch::line, kSubSatellite, edge)};
    for (LegendEntry& e : dark_legend(d)) out.legend.push_back(std::move(e));
    out.note = "Heights of the ground points above the WGS84 ellipsoid, on the " + d.surface + ".";
    return true;
}

}  // namespace

bool draw_figures(const ReportData& d, float half_swath, std::vector<FigureSection>& figures,
                  std::string& error) {
    figures.assign(5, {});
    if (draw_map(d, half_swath, figures[0]) && draw_attitude(d, figures[1]) &&
        draw_flags(d, figures[2]) && draw_residuals(d, figures[3]) &&
        draw_heights(d, half_swath, figures[4]))
        return true;
    error = "no memory for the figures";
    return false;
}

}  // namespace zuzivurez::tool
