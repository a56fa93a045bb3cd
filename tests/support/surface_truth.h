// Truth geolocation on the real surface, written apart from the library:
// the line of sight sampled densely from above the highest ground down
// to below the lowest, its geodetic height from GeographicLib, and the
// first change of sign of the height above the ground bisected to a
// millimetre.  The ground is a grid of heights at cell centres with its
// own bilinear interpolation: the geoid read straight from the bytes of
// a GTX file, or an elevation model given as cells.
#pragma once

#include <GeographicLib/Geocentric.hpp>
#include <GeographicLib/PolarStereographic.hpp>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "support/truth_geometry.h"
#include "zuzivurez.h"

namespace zuzivurez::testing {

// Heights (metres) at the centres of a regular grid: value (i, j) at
// x0 + i dx, y0 + j dy; NaN for no value.
struct HeightGrid {
    int columns = 0, rows = 0;
    double x0 = 0, y0 = 0, dx = 1, dy = 1;
    bool wraps = false;  // x is longitude once around the earth
    std::vector<double> h;

    double cell(int i, int j) const { return h[static_cast<std::size_t>(j) * columns + i]; }
    // Bilinear at (x, y); the edge cells hold within half a cell of the
    // edge; NaN outside.
    double at(double x, double y) const {
        double fi = (x - x0) / dx, fj = (y - y0) / dy;
        if (wraps) fi = std::fmod(std::fmod(fi, columns) + columns, columns);
        if (fj < -0.5 || fj > rows - 0.5 || fi < -0.5 || (!wraps && fi > columns - 0.5))
            return std::numeric_limits<double>::quiet_NaN();
        const int i = static_cast<int>(std::floor(fi)), j = static_cast<int>(std::floor(fj));
        const double s = fi - i, t = fj - j;
        auto col = [&](int k) {
            return wraps ? (k % columns + columns) % columns : std::clamp(k, 0, columns - 1);
        };
        auto row = [&](int k) { return std::clamp(k, 0, rows - 1); };
        const double a = cell(col(i), row(j)), b = cell(col(i + 1), row(j));
        const double c = cell(col(i), row(j + 1)), d = cell(col(i + 1), row(j + 1));
        return (1 - t) * ((1 - s) * a + s * b) + t * ((1 - s) * c + s * d);
    }
};

// The geoid grid of a GTX file: a big-endian header of the south-west
// centre, the steps, rows and columns, then the rows from the south.
inline bool read_gtx(const std::string& path, HeightGrid& g) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[40];
    if (!in.read(reinterpret_cast<char*>(head), 40)) return false;
    auto be = [](const unsigned char* p, int n) {
        uint64_t v = 0;
        for (int k = 0; k < n; ++k) v = (v << 8) | p[k];
        return v;
    };
    auto dbl = [&](int at) {
        const uint64_t v = be(head + at, 8);
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    };
    g.y0 = dbl(0);
    g.x0 = dbl(8);
    g.dy = dbl(16);
    g.dx = dbl(24);
    g.rows = static_cast<int>(be(head + 32, 4));
    g.columns = static_cast<int>(be(head + 36, 4));
    g.wraps = std::fabs(g.dx * g.columns - 360.0) < 1e-9;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(g.rows) * g.columns * 4);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return false;
    g.h.resize(bytes.size() / 4);
    for (std::size_t k = 0; k < g.h.size(); ++k) {
        const auto v = static_cast<uint32_t>(be(bytes.data() + 4 * k, 4));
        float f;
        std::memcpy(&f, &v, 4);
        g.h[k] = static_cast<double>(f);
    }
    return true;
}

// An elevation model of the truth: heights above the geoid or the
// ellipsoid on a grid of longitude and latitude, or of polar
// stereographic x and y (metres, true scale at 70 degrees north, central
// meridian 45 degrees west).
struct TruthDem {
    HeightGrid grid;
    bool polar_stereographic = false;
    bool above_geoid = true;
    double at(double lat, double lon) const {
        if (!polar_stereographic) {
            // Longitudes from the grid's western edge, once around.
            const double west = grid.x0 - 0.5 * grid.dx;
            return grid.at(west + std::fmod(std::fmod(lon - west, 360.0) + 360.0, 360.0), lat);
        }
        GeographicLib::PolarStereographic ps(GeographicLib::Constants::WGS84_a(),
                                             GeographicLib::Constants::WGS84_f(), 1.0);
        ps.SetScale(70.0, 1.0);
        double x = 0, y = 0;
        ps.Forward(true, lat, lon + 45.0, x, y);
        return grid.at(x, y);
    }
};

struct TruthPixel {
    bool hit = false;
    bool on_dem = false;                  // an elevation model's cell lies under the point
    double lat = 0, lon = 0, height = 0;  // degrees, metres above the ellipsoid
    Vec point{};                          // earth-fixed, km
};

// Where the pixel of scan angle theta of block b first meets the ground:
// the geoid (dem null) or the elevation model over it, sampled every
// step_m along the ray from top_m above the ellipsoid down to bottom_m.
inline TruthPixel truth_on_surface(const navblk& b, double theta_deg, const HeightGrid& geoid,
                                   const TruthDem* dem, double top_m, double bottom_m,
                                   double step_m) {
    const GeographicLib::Geocentric earth(kWgs84A * 1000.0, kWgs84Flattening);
    const double u1 = std::cos(theta_deg * kDeg), u3 = std::sin(theta_deg * kDeg);
    Vec d{}, p = scale(1000.0, widen(b.scpos));
    for (int i = 0; i < 3; ++i)
        d[i] =
            u1 * static_cast<double>(b.smat[3 * i]) + u3 * static_cast<double>(b.smat[2 + 3 * i]);
    d = unit(d);
    auto above = [&](double s, TruthPixel& px) {
        const Vec x = add(p, scale(s, d));
        double lat = 0, lon = 0, h = 0;
        earth.Reverse(x[0], x[1], x[2], lat, lon, h);
        const double n = geoid.at(lon, lat);
        double ground = n;
        px.on_dem = false;
        if (dem != nullptr) {
            const double v = dem->at(lat, lon);
            if (std::isfinite(v)) {
                ground = dem->above_geoid ? v + n : v;
                px.on_dem = true;
            }
        }
        px.lat = lat;
        px.lon = lon;
        px.height = h;
        px.point = scale(1e-3, x);
        return h - ground;
    };
    double s_top = 0, s_bottom = 0;
    const auto at_height = [&](double h, double& s) {
        // |p + s d| on the ellipsoid of semi-axes a + h, b + h.
        const double a = kWgs84A * 1000.0 + h, c = kWgs84A * 1000.0 * (1 - kWgs84Flattening) + h;
        const double qa = (d[0] * d[0] + d[1] * d[1]) / (a * a) + d[2] * d[2] / (c * c);
        const double qb = 2 * ((p[0] * d[0] + p[1] * d[1]) / (a * a) + p[2] * d[2] / (c * c));
        const double qc = (p[0] * p[0] + p[1] * p[1]) / (a * a) + p[2] * p[2] / (c * c) - 1;
        const double disc = qb * qb - 4 * qa * qc;
        if (disc < 0 || qb > 0) return false;
        s = (-qb - std::sqrt(disc)) / (2 * qa);
        return true;
    };
    TruthPixel px;
    if (!at_height(top_m, s_top)) return px;
    if (!at_height(bottom_m, s_bottom)) s_bottom = s_top + 2.0e6;
    double prev = s_top;
    TruthPixel probe;
    for (double s = s_top + step_m; s <= s_bottom + step_m; s += step_m) {
        if (above(s, probe) > 0) {
            prev = s;
            continue;
        }
        double hi = prev, lo = s;
        while (lo - hi > 1e-3) {
            const double mid = 0.5 * (hi + lo);
            (above(mid, probe) > 0 ? hi : lo) = mid;
        }
        above(0.5 * (hi + lo), px);
        px.hit = true;
        return px;
    }
    return px;
}

}  // namespace zuzivurez::testing
