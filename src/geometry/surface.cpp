#include "geometry/surface.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "geometry/folded_atan2.h"
#include "sibling/raster/raster.h"
#include "sibling/text_io/site.h"

namespace zuzivurez::geometry {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr const char* kGeoidVariable = "ZUZIVUREZ_GEOID";
constexpr const char* kGeoidGrid = "egm96_15.gtx";
constexpr int kMaxGeoidIterations = 10;
// The march along a line of sight never steps less than this (km).
constexpr double kShortestStep = 1.0e-4;
// The search for a crossing ends once it is bracketed this closely (km).
constexpr double kCrossingBracket = 1.0e-6;
// The geoid's steepest slope, well above EGM96's.
constexpr double kGeoidSlope = 1.0e-3;
// The elevation model's tile bounds: tiles of 4 cells a side, then of
// 16 and 64.
constexpr int32_t kFinestTile = 4;
constexpr int32_t kTileGrowth = 4;
constexpr int kTileLevels = 3;
// A degree of latitude is at least kMeridianKm on the ground, one of
// longitude at least kKmPerDegree times the cosine of the latitude (each
// a little less, for the ground below the ellipsoid).
constexpr double kKmPerDegree = 111.32;
constexpr double kMeridianKm = 110.57 * 0.999;
constexpr double kParallelKm = 111.31 * 0.999;
constexpr double kEarthRadiusKm = 6356.0;
// The longest stretch of a line of sight bracketed at once (km).
constexpr double kLongestFall = 50.0;
constexpr double kRadiansPerDegree = kPi / 180.0;
// The pixel flags of a pixel without a ground point.
constexpr int32_t kNoGroundPoint = ZZ_PIXEL_NAV_FAILED | ZZ_PIXEL_MISSES_EARTH | ZZ_PIXEL_BAD_INPUT;

// A line of sight from the spacecraft: p + λ d, d of unit length, km.
struct Ray {
    double p[3], d[3];
    double at(int i, double lambda) const { return p[i] + lambda * d[i]; }
};

// A point in geodetic coordinates.
struct Geodetic {
    double x, y, z;           // earth-fixed, km
    double sin_lat, cos_lat;  // of the ellipsoid normal through the point
    double sin_lon, cos_lon;
    double lat_deg, lon_deg;
    double height;  // above the ellipsoid, km
};

struct Ellipsoid {
    double a, b, e2, ep2;
    explicit Ellipsoid(const sibling::GConst& g)
        : a(g.re), b(g.re * std::sqrt(g.flatfac)), e2(1.0 - g.flatfac),
          ep2((1.0 - g.flatfac) / g.flatfac) {}

    // Nearer and farther distance along the ray to the ellipsoid raised by
    // h (semi-axes a + h and b + h); false when the ray misses it or
    // starts inside it.
    bool raised(const Ray& r, double h, double& near, double& far) const {
        const double wa = 1.0 / ((a + h) * (a + h)), wb = 1.0 / ((b + h) * (b + h));
        const double qa = wa * (r.d[0] * r.d[0] + r.d[1] * r.d[1]) + wb * r.d[2] * r.d[2];
        const double qb = 2.0 * (wa * (r.p[0] * r.d[0] + r.p[1] * r.d[1]) + wb * r.p[2] * r.d[2]);
        const double qc = wa * (r.p[0] * r.p[0] + r.p[1] * r.p[1]) + wb * r.p[2] * r.p[2] - 1.0;
        const double disc = qb * qb - 4.0 * qa * qc;
        if (!(disc >= 0.0 && qb < 0.0 && qc > 0.0)) return false;
        const double q = -0.5 * (qb - std::sqrt(disc));
        near = qc / q;
        far = q / qa;
        return true;
    }

    // Geodetic coordinates of (x, y, z) by Bowring's formula: one step
    // from the parametric latitude, within a millimetre for heights of
    // the earth's surface.
    Geodetic geodetic(double x, double y, double z, double radeg) const {
        Geodetic p{};
        p.x = x;
        p.y = y;
        p.z = z;
        const double rho = std::sqrt(x * x + y * y);
        const double t = std::sqrt(z * a * z * a + rho * b * rho * b);
        const double su = t > 0.0 ? z * a / t : 1.0, cu = t > 0.0 ? rho * b / t : 0.0;
        const double num = z + ep2 * b * su * su * su;
        const double den = rho - e2 * a * cu * cu * cu;
        const double n = std::sqrt(num * num + den * den);
        p.sin_lat = num / n;
        p.cos_lat = den / n;
        p.cos_lon = rho > 0.0 ? x / rho : 1.0;
        p.sin_lon = rho > 0.0 ? y / rho : 0.0;
        p.lat_deg = atan2_folded(num, den) * radeg;
        p.lon_deg = atan2_folded(y, x) * radeg;
        p.height =
            rho * p.cos_lat + z * p.sin_lat - a * std::sqrt(1.0 - e2 * p.sin_lat * p.sin_lat);
        return p;
    }

    Geodetic along(const Ray& r, double lambda, double radeg) const {
        return geodetic(r.at(0, lambda), r.at(1, lambda), r.at(2, lambda), radeg);
    }
};

// One line's slice of pixels on a geoid grid around the earth, worked as
// vector code: every pixel goes through the same two intersections at
// once, the grid interpolated in the loop itself.  The first meets the
// ellipsoid and reads the geoid there; the second meets the ellipsoid
// raised to that height, where the geoid differs by millimetres across
// the correction's few tens of metres.
constexpr int32_t kSlice = 512;
struct GeoidSlice {
    double raise[kSlice], lat[kSlice], lon[kSlice], height[kSlice], geoid[kSlice];
    double sin_lon[kSlice], cos_lon[kSlice], sin_lat[kSlice], cos_lat[kSlice], spread[kSlice];
    double dx[kSlice], dy[kSlice], dz[kSlice];
    int32_t hits[kSlice], done[kSlice];
};

// The intersections for pixels 0 .. n-1 looking along u1 a1 + u3 a3 from
// p; done[k] is set where the ground point lies within the tolerance of
// the geoid, and the rest is left to the scalar iteration.  Divisions and
// square roots bound the loops' speed: each quotient by one value is one
// reciprocal and products.
__attribute__((target_clones("avx512f", "avx2", "default"))) void geoid_slice(
    const Ellipsoid& e, const sibling::GridView& grid, const double p[3], const double a1[3],
    const double a3[3], const double* dir_u1, const double* dir_u3, int32_t n, double radeg,
    const double sun[3], int32_t warning_bits, const PixelRow& out, float* height_out,
    GeoidSlice& w) {
    const double a = e.a, b = e.b, e2 = e.e2, ep2 = e.ep2;
    const double px = p[0], py = p[1], pz = p[2];
    const float* const cells = grid.cells;
    const int32_t cols = grid.columns, rows = grid.rows;
    const double west = grid.west, ox = grid.origin_x, oy = grid.origin_y;
    const double sx = grid.step_x, sy = grid.step_y;
    const double per_x = 1.0 / sx, per_y = 1.0 / sy;
    // The plain ellipsoid's quadric, the same for every pixel of the line.
    const double wa0 = 1.0 / (a * a), wb0 = 1.0 / (b * b);
    const double qc0 = wa0 * (px * px + py * py) + wb0 * pz * pz - 1.0;
    // Raising both semi-axes by h moves the surface by h times
    // (rho^2/a^3 + z^2/b^3) / sqrt(rho^2/a^4 + z^2/b^4) along its normal
    // (1 at the equator and the poles, a little less between).
    const double per_a3 = wa0 / a, per_b3 = wb0 / b, per_a4 = wa0 * wa0, per_b4 = wb0 * wb0;
#pragma GCC ivdep
    for (int32_t k = 0; k < n; ++k) {
        const double u1 = dir_u1[k], u3 = dir_u3[k];
        const double dx = u1 * a1[0] + u3 * a3[0], dy = u1 * a1[1] + u3 * a3[1],
                     dz = u1 * a1[2] + u3 * a3[2];
        const double per_dn = 1.0 / std::sqrt(dx * dx + dy * dy + dz * dz);
        w.dx[k] = dx * per_dn;
        w.dy[k] = dy * per_dn;
        w.dz[k] = dz * per_dn;
        w.done[k] = 0;
    }
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 0) {
            // On the ellipsoid the geodetic latitude follows from the point
            // itself: tan(lat) = z / ((1 - e2) rho).
#pragma GCC ivdep
            for (int32_t k = 0; k < n; ++k) {
                const double dx = w.dx[k], dy = w.dy[k], dz = w.dz[k];
                const double qa = wa0 * (dx * dx + dy * dy) + wb0 * dz * dz;
                const double qb = 2.0 * (wa0 * (px * dx + py * dy) + wb0 * pz * dz);
                const double disc = qb * qb - 4.0 * qa * qc0;
                const bool hits = (disc >= 0.0) & (qb < 0.0) & (qc0 > 0.0);
                const double root = std::sqrt(hits ? disc : 0.0);
                const double denom = root - qb;
                const double lambda = 2.0 * qc0 / (hits ? denom : 1.0);
                const double x = px + lambda * dx, y = py + lambda * dy, z = pz + lambda * dz;
                const double rho2 = x * x + y * y;
                w.lat[k] = atan2_folded(z, (1.0 - e2) * std::sqrt(rho2)) * radeg;
                w.lon[k] = atan2_folded(y, x) * radeg;
                w.spread[k] =
                    (rho2 * per_a3 + z * z * per_b3) / std::sqrt(rho2 * per_a4 + z * z * per_b4);
                w.hits[k] = hits ? 1 : 0;
            }
        } else {
#pragma GCC ivdep
            for (int32_t k = 0; k < n; ++k) {
                const double dx = w.dx[k], dy = w.dy[k], dz = w.dz[k];
                const double ra = a + w.raise[k], rb = b + w.raise[k];
                const double ra2 = ra * ra, rb2 = rb * rb;
                const double per_ab = 1.0 / (ra2 * rb2);
                const double wa = rb2 * per_ab, wb = ra2 * per_ab;
                const double qa = wa * (dx * dx + dy * dy) + wb * dz * dz;
                const double qb = 2.0 * (wa * (px * dx + py * dy) + wb * pz * dz);
                const double qc = wa * (px * px + py * py) + wb * pz * pz - 1.0;
                const double disc = qb * qb - 4.0 * qa * qc;
                const bool hits = (disc >= 0.0) & (qb < 0.0) & (qc > 0.0);
                const double root = std::sqrt(hits ? disc : 0.0);
                const double denom = root - qb;
                const double lambda = 2.0 * qc / (hits ? denom : 1.0);
                const double x = px + lambda * dx, y = py + lambda * dy, z = pz + lambda * dz;
                // Bowring's geodetic latitude and height, as Ellipsoid::geodetic.
                const double rho = std::sqrt(x * x + y * y);
                const double t = std::sqrt(z * a * z * a + rho * b * rho * b);
                const double per_t = 1.0 / (t > 0.0 ? t : 1.0);
                const double su = z * a * per_t, cu = rho * b * per_t;
                const double num = z + ep2 * b * su * su * su;
                const double den = rho - e2 * a * cu * cu * cu;
                const double per_nn = 1.0 / std::sqrt(num * num + den * den);
                const bool on_axis = !(rho > 0.0);
                const double per_rho = 1.0 / (on_axis ? 1.0 : rho);
                const double sl = num * per_nn, cl = den * per_nn;
                w.height[k] = rho * cl + z * sl - a * std::sqrt(1.0 - e2 * sl * sl);
                w.lat[k] = atan2_folded(num, den) * radeg;
                w.lon[k] = atan2_folded(y, x) * radeg;
                w.cos_lon[k] = on_axis ? 1.0 : x * per_rho;
                w.sin_lon[k] = on_axis ? 0.0 : y * per_rho;
                w.sin_lat[k] = sl;
                w.cos_lat[k] = cl;
                w.hits[k] = (hits & (w.hits[k] != 0)) ? 1 : 0;
            }
        }
        // The grid's bilinear height, as Raster::height_at, in km: the
        // cells gathered by index, a pixel without a point at a cell in
        // range.
#pragma GCC ivdep
        for (int32_t k = 0; k < n; ++k) {
            double from_west = w.lon[k] - west;
            from_west -= 360.0 * std::floor(from_west * (1.0 / 360.0));
            double c = (west + from_west - ox) * per_x - 0.5;
            double r = (w.lat[k] - oy) * per_y - 0.5;
            const bool usable =
                (w.hits[k] != 0) & (c >= -1.0) & (c <= cols) & (r >= -1.0) & (r <= rows);
            c = usable ? c : 0.0;
            r = usable ? r : 0.0;
            const double c0 = std::floor(c), r0 = std::floor(r);
            const double tc = c - c0, tr = r - r0;
            const auto ic = static_cast<int32_t>(c0), ir = static_cast<int32_t>(r0);
            const int32_t i0 = ic < 0 ? cols - 1 : ic >= cols ? ic - cols : ic;
            const int32_t i1 = ic + 1 >= cols ? ic + 1 - cols : ic + 1;
            const int32_t j0 = ir < 0 ? 0 : ir > rows - 1 ? rows - 1 : ir;
            const int32_t j1 = ir + 1 > rows - 1 ? rows - 1 : ir + 1 < 0 ? 0 : ir + 1;
            const double v00 = static_cast<double>(cells[j0 * cols + i0]);
            const double v01 = static_cast<double>(cells[j0 * cols + i1]);
            const double v10 = static_cast<double>(cells[j1 * cols + i0]);
            const double v11 = static_cast<double>(cells[j1 * cols + i1]);
            const double upper = v00 + tc * (v01 - v00);
            const double lower = v10 + tc * (v11 - v10);
            w.geoid[k] = (upper + tr * (lower - upper)) * 1.0e-3;
            w.hits[k] = usable ? 1 : 0;
        }
        if (pass == 0) {
#pragma GCC ivdep
            for (int32_t k = 0; k < n; ++k) w.raise[k] = w.geoid[k] / w.spread[k];
        }
    }
#pragma GCC ivdep
    for (int32_t k = 0; k < n; ++k)
        w.done[k] =
            ((std::fabs(w.geoid[k] - w.height[k]) < kHeightTolerance) & (w.hits[k] != 0)) ? 1 : 0;
    // Every pixel's outputs as write_pixel gives them; the scalar
    // iteration writes those of the pixels not done over them.
    const double sx3 = sun[0], sy3 = sun[1], sz3 = sun[2];
    float* const lat_out = out.lat;
    float* const lon_out = out.lon;
    float* const senz_out = out.senz;
    float* const sena_out = out.sena;
    float* const solz_out = out.solz;
    float* const sola_out = out.sola;
    int32_t* const flags_out = out.flags;
#pragma GCC ivdep
    for (int32_t k = 0; k < n; ++k) {
        const double cos_lon = w.cos_lon[k], sin_lon = w.sin_lon[k];
        const double sin_lat = w.sin_lat[k], cos_lat = w.cos_lat[k];
        const double dx = w.dx[k], dy = w.dy[k], dz = w.dz[k];
        const double ve = dx * sin_lon - dy * cos_lon;
        const double vn = dx * sin_lat * cos_lon + dy * sin_lat * sin_lon - dz * cos_lat;
        const double vu = -(dx * cos_lat * cos_lon + dy * cos_lat * sin_lon + dz * sin_lat);
        const double se = -sx3 * sin_lon + sy3 * cos_lon;
        const double sn = -sx3 * sin_lat * cos_lon - sy3 * sin_lat * sin_lon + sz3 * cos_lat;
        const double su = sx3 * cos_lat * cos_lon + sy3 * cos_lat * sin_lon + sz3 * sin_lat;
        lat_out[k] = static_cast<float>(w.lat[k]);
        lon_out[k] = static_cast<float>(w.lon[k]);
        height_out[k] = static_cast<float>(w.height[k] * 1000.0);
        senz_out[k] = static_cast<float>(atan2_folded(std::sqrt(ve * ve + vn * vn), vu) * radeg);
        sena_out[k] = static_cast<float>(atan2_folded(ve, vn) * radeg);
        solz_out[k] = static_cast<float>(atan2_folded(std::sqrt(se * se + sn * sn), su) * radeg);
        sola_out[k] = static_cast<float>(atan2_folded(se, sn) * radeg);
        flags_out[k] = warning_bits;
    }
}

// Latitude, longitude, height (m) and the four angles of a ground point
// seen along d (unit, from the spacecraft) with the sun at s (unit).
void write_pixel(const Geodetic& q, const double d[3], const double s[3], double radeg,
                 const PixelRow& out, float* height, std::ptrdiff_t k, int32_t warning_bits) {
    const double ve = d[0] * q.sin_lon - d[1] * q.cos_lon;
    const double vn =
        d[0] * q.sin_lat * q.cos_lon + d[1] * q.sin_lat * q.sin_lon - d[2] * q.cos_lat;
    const double vu =
        -(d[0] * q.cos_lat * q.cos_lon + d[1] * q.cos_lat * q.sin_lon + d[2] * q.sin_lat);
    const double se = -s[0] * q.sin_lon + s[1] * q.cos_lon;
    const double sn =
        -s[0] * q.sin_lat * q.cos_lon - s[1] * q.sin_lat * q.sin_lon + s[2] * q.cos_lat;
    const double su =
        s[0] * q.cos_lat * q.cos_lon + s[1] * q.cos_lat * q.sin_lon + s[2] * q.sin_lat;
    out.lat[k] = static_cast<float>(q.lat_deg);
    out.lon[k] = static_cast<float>(q.lon_deg);
    height[k] = static_cast<float>(q.height * 1000.0);
    out.senz[k] = static_cast<float>(atan2_folded(std::sqrt(ve * ve + vn * vn), vu) * radeg);
    out.sena[k] = static_cast<float>(atan2_folded(ve, vn) * radeg);
    out.solz[k] = static_cast<float>(atan2_folded(std::sqrt(se * se + sn * sn), su) * radeg);
    out.sola[k] = static_cast<float>(atan2_folded(se, sn) * radeg);
    out.flags[k] = warning_bits;
}

void write_flagged(const PixelRow& out, float* height, std::ptrdiff_t k, int32_t bits) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    out.lat[k] = out.lon[k] = out.senz[k] = out.sena[k] = out.solz[k] = out.sola[k] = nan;
    height[k] = nan;
    out.flags[k] = bits;
}

}  // namespace

Surface::Surface() = default;
Surface::~Surface() = default;

std::unique_ptr<Surface> Surface::open(const SurfaceOptions& options, std::string& error) {
    auto s = std::make_unique<Surface>();
    const std::string& name = options.name;
    if (name == "ellipsoid") return s;
    const bool dem = name.rfind("dem:", 0) == 0;
    if (name != "geoid" && !(dem && name.size() > 4)) {
        error = "unknown surface '" + name + "': ellipsoid, geoid or dem:FILE";
        return nullptr;
    }
    std::string geoid_file = options.geoid_file;
    if (geoid_file.empty()) {
        const char* named = sibling::site_variable(kGeoidVariable);
        geoid_file = named != nullptr && *named != '\0' ? std::string(named)
                                                        : sibling::proj_data_file(kGeoidGrid);
    }
    if (geoid_file.empty()) {
        error = std::string("the geoid grid ") + kGeoidGrid +
                " is not in PROJ's data directories: install Debian's proj-data, or name the "
                "grid with " +
                kGeoidVariable + " or the geoid option";
        return nullptr;
    }
    std::string why;
    s->geoid_ = sibling::Raster::read(geoid_file, why);
    if (!s->geoid_ || !std::isfinite(s->geoid_->lowest())) {
        error = "geoid grid " + (s->geoid_ ? geoid_file + ": no finite height" : why);
        return nullptr;
    }
    s->kind_ = SurfaceKind::geoid;
    s->geoid_file_ = geoid_file;
    s->description_ = "geoid (" + geoid_file + ")";
    s->lowest_km_ = s->geoid_->lowest() / 1000.0;
    s->highest_km_ = s->geoid_->highest() / 1000.0;
    s->steepest_slope_ = kGeoidSlope;
    if (!dem) return s;

    const std::string dem_file = name.substr(4);
    s->dem_ = sibling::Raster::read(dem_file, why);
    if (!s->dem_) {
        error = "elevation model " + why;
        return nullptr;
    }
    switch (options.dem_heights) {
    case DemHeights::stated:
        s->dem_above_geoid_ = s->dem_->vertical() != sibling::VerticalReference::ellipsoid;
        break;
    case DemHeights::geoid:
        s->dem_above_geoid_ = true;
        break;
    case DemHeights::ellipsoid:
        s->dem_above_geoid_ = false;
        break;
    }
    s->kind_ = SurfaceKind::dem;
    s->dem_file_ = dem_file;
    s->description_ = "dem (" + dem_file + ", heights above the " +
                      (s->dem_above_geoid_ ? "geoid" : "ellipsoid") + "; " + s->description_ +
                      " where it has no cell)";
    if (std::isfinite(s->dem_->lowest())) {
        const double geoid_low = s->dem_above_geoid_ ? s->lowest_km_ : 0.0;
        const double geoid_high = s->dem_above_geoid_ ? s->highest_km_ : 0.0;
        s->lowest_km_ = std::min(s->lowest_km_, s->dem_->lowest() / 1000.0 + geoid_low);
        s->highest_km_ = std::max(s->highest_km_, s->dem_->highest() / 1000.0 + geoid_high);
        s->steepest_slope_ += s->dem_->steepest_slope();
    }
    s->cell_km_ = s->dem_->cell_metres() / 1000.0;
    s->bound_tiles();
    return s;
}

void Surface::bound_tiles() {
    sibling::GridView grid{};
    if (!dem_->regional_grid(grid)) return;
    const int32_t cols = grid.columns, rows = grid.rows;
    TileBounds finest{kFinestTile,
                      (cols + kFinestTile - 1) / kFinestTile,
                      (rows + kFinestTile - 1) / kFinestTile,
                      {}};
    finest.highest.resize(static_cast<std::size_t>(finest.columns) *
                          static_cast<std::size_t>(finest.rows));
    // The geoid under a tile lies within its steepest slope times the
    // half diagonal of the tile and its margin of the geoid at the middle.
    const double half_diagonal_km = 0.5 * std::sqrt(2.0) * (kFinestTile + 2) *
                                    std::max(std::fabs(grid.step_x), std::fabs(grid.step_y)) *
                                    kKmPerDegree;
    bool whole = true;
    for (int32_t tj = 0; tj < finest.rows; ++tj) {
        for (int32_t ti = 0; ti < finest.columns; ++ti) {
            // Bilinear heights up to a cell outside the tile use the cells
            // from one before it to one after it.
            const int32_t i0 = std::max(0, ti * kFinestTile - 1);
            const int32_t i1 = std::min(cols - 1, ti * kFinestTile + kFinestTile + 1);
            const int32_t j0 = std::max(0, tj * kFinestTile - 1);
            const int32_t j1 = std::min(rows - 1, tj * kFinestTile + kFinestTile + 1);
            double top = -std::numeric_limits<double>::infinity();
            bool gap = false;
            for (int32_t j = j0; j <= j1; ++j)
                for (int32_t i = i0; i <= i1; ++i) {
                    const float c = grid.cells[static_cast<std::size_t>(j) * cols + i];
                    if (std::isnan(c))
                        gap = true;
                    else
                        top = std::max(top, static_cast<double>(c) / 1000.0);
                }
            const double middle_c = ti * kFinestTile + 0.5 * kFinestTile + 0.5;
            const double middle_r = tj * kFinestTile + 0.5 * kFinestTile + 0.5;
            const double geoid_here = geoid_height(grid.origin_y + middle_r * grid.step_y,
                                                   grid.origin_x + middle_c * grid.step_x);
            const double geoid_top = std::isfinite(geoid_here)
                                         ? geoid_here + kGeoidSlope * half_diagonal_km
                                         : geoid_->highest() / 1000.0;
            whole = whole && !gap;
            // Where a cell used is missing the ground is the geoid.
            const double bound = dem_above_geoid_ ? std::max(top, gap ? 0.0 : top) + geoid_top
                                                  : std::max(top, gap ? geoid_top : top);
            finest.highest[static_cast<std::size_t>(tj) * finest.columns + ti] =
                std::nextafter(static_cast<float>(bound), std::numeric_limits<float>::infinity());
        }
    }
    dem_whole_ = whole;
    tiles_.push_back(std::move(finest));
    for (int level = 1; level < kTileLevels; ++level) {
        const TileBounds& fine = tiles_.back();
        TileBounds coarse{fine.size * kTileGrowth,
                          (fine.columns + kTileGrowth - 1) / kTileGrowth,
                          (fine.rows + kTileGrowth - 1) / kTileGrowth,
                          {}};
        coarse.highest.assign(
            static_cast<std::size_t>(coarse.columns) * static_cast<std::size_t>(coarse.rows),
            -std::numeric_limits<float>::infinity());
        for (int32_t j = 0; j < fine.rows; ++j)
            for (int32_t i = 0; i < fine.columns; ++i) {
                float& c =
                    coarse.highest[static_cast<std::size_t>(j / kTileGrowth) * coarse.columns +
                                   i / kTileGrowth];
                c = std::max(c, fine.highest[static_cast<std::size_t>(j) * fine.columns + i]);
            }
        tiles_.push_back(std::move(coarse));
    }
}

std::size_t Surface::bytes() const {
    std::size_t tiles = 0;
    for (const TileBounds& t : tiles_) tiles += t.highest.size() * sizeof(float);
    return (geoid_ ? geoid_->bytes() : 0) + (dem_ ? dem_->bytes() : 0) + tiles;
}

double Surface::geoid_height(double lat_deg, double lon_deg) const {
    return geoid_ ? geoid_->height_at(lat_deg, lon_deg) / 1000.0 : 0.0;
}

double Surface::dem_height(double lat_deg, double lon_deg) const {
    if (!dem_) return kNaN;
    const double h = dem_->height_at(lat_deg, lon_deg) / 1000.0;
    if (!std::isfinite(h)) return kNaN;
    return dem_above_geoid_ ? h + geoid_height(lat_deg, lon_deg) : h;
}

void geolocate_lines(const sibling::GConst& g, const Surface& surface, const navblk* blocks,
                     int32_t nlines, const float* theta_deg, int32_t npix, const PixelRow& out,
                     float* height) {
    const std::ptrdiff_t total = static_cast<std::ptrdiff_t>(nlines) * npix;
    if (surface.kind() == SurfaceKind::ellipsoid) {
        geolocate_lines(g, blocks, nlines, theta_deg, npix, out);
        for (std::ptrdiff_t k = 0; k < total; ++k)
            height[k] = (out.flags[k] & kNoGroundPoint) == 0
                            ? 0.0f
                            : std::numeric_limits<float>::quiet_NaN();
        return;
    }
    const Ellipsoid earth(g);
    const double radeg = g.radeg;
    // The ground under a point, above the ellipsoid, and whether the
    // elevation model covers it.
    auto ground = [&](const Geodetic& q, bool& covered) {
        const double dem = surface.dem_height(q.lat_deg, q.lon_deg);
        covered = std::isfinite(dem);
        return covered ? dem : surface.geoid_height(q.lat_deg, q.lon_deg);
    };
    // How fast a line of sight through q descends and moves across the
    // ground, per km along it, with a margin for the turn of the normal
    // over a step of `reach` km.
    struct Rates {
        double descent, across;
    };
    auto rates_at = [](const Geodetic& q, const double d[3], double reach) {
        const double down =
            -(d[0] * q.cos_lat * q.cos_lon + d[1] * q.cos_lat * q.sin_lon + d[2] * q.sin_lat);
        const double margin = 1.0e-3 + reach / kEarthRadiusKm;
        return Rates{std::max(down, 0.0) + margin,
                     std::min(1.0, std::sqrt(std::max(0.0, 1.0 - down * down)) + margin)};
    };
    // The elevation model's cells as the tile bounds index them.
    sibling::GridView dem_grid{};
    if (!surface.tiles_.empty()) surface.dem_->regional_grid(dem_grid);
    const double cell_y_km = std::fabs(dem_grid.step_y) * kMeridianKm;
    const double cell_x_km = std::fabs(dem_grid.step_x) * kParallelKm;
    // Columns narrow towards the pole: a tile's poleward edge is at most
    // its height in degrees away, whose cosine and sine these are.
    struct Reach {
        double cos_reach, sin_reach, km;
    };
    Reach reach[kTileLevels] = {};
    for (std::size_t level = 0; level < surface.tiles_.size(); ++level) {
        const double deg = (surface.tiles_[level].size + 2) * std::fabs(dem_grid.step_y);
        reach[level] = {std::cos(deg * kRadiansPerDegree), std::sin(deg * kRadiansPerDegree),
                        deg * kKmPerDegree};
    }
    // The longest step from q that the tile bounds prove stays above the
    // ground: within the tile's margin of a cell and above its highest
    // ground; 0 where q is not above its finest tile.
    // The cell coordinates of q, as the raster's bilinear heights take them.
    auto cell_of = [&](const Geodetic& q, double& c, double& r) {
        double from_west = q.lon_deg - dem_grid.west;
        from_west -= 360.0 * std::floor(from_west / 360.0);
        c = (dem_grid.west + from_west - dem_grid.origin_x) / dem_grid.step_x - 0.5;
        r = (q.lat_deg - dem_grid.origin_y) / dem_grid.step_y - 0.5;
    };
    auto bounded_step = [&](const Geodetic& q, const double d[3]) {
        if (surface.tiles_.empty()) return 0.0;
        double c = 0.0, r = 0.0;
        cell_of(q, c, r);
        if (!(c >= -0.5 && c <= dem_grid.columns - 0.5 && r >= -0.5 && r <= dem_grid.rows - 0.5))
            return 0.0;
        double best = 0.0;
        for (std::size_t level = 0; level < surface.tiles_.size(); ++level) {
            const Surface::TileBounds& t = surface.tiles_[level];
            const int32_t ti =
                std::clamp(static_cast<int32_t>(std::floor(c / t.size)), 0, t.columns - 1);
            const int32_t tj =
                std::clamp(static_cast<int32_t>(std::floor(r / t.size)), 0, t.rows - 1);
            const double top =
                static_cast<double>(t.highest[static_cast<std::size_t>(tj) * t.columns + ti]);
            // A coarser tile's bound is no lower than a finer one's.
            if (!(q.height > top)) break;
            const double c0 = ti * t.size - 1.0, c1 = (ti + 1) * t.size + 1.0;
            const double r0 = tj * t.size - 1.0, r1 = (tj + 1) * t.size + 1.0;
            const Reach& at = reach[level];
            const double cos_edge = std::max(
                0.0, std::fabs(q.cos_lat) * at.cos_reach - std::fabs(q.sin_lat) * at.sin_reach);
            const double inside_km = std::min(std::min(c - c0, c1 - c) * cell_x_km * cos_edge,
                                              std::min(r - r0, r1 - r) * cell_y_km);
            const Rates rate = rates_at(q, d, at.km);
            best =
                std::max(best, std::min(inside_km / rate.across, (q.height - top) / rate.descent));
        }
        return best;
    };
    // Whether the height above the ground falls all along the ray from q0
    // to q1, so that it crosses the ground once at most: the model has no
    // gap and no edge there (both ends a cell inside it) and its steepest
    // slope, a little more for the ground distances of a degree, is less
    // steep than the line of sight.
    auto falls_throughout = [&](const Geodetic& q0, const Geodetic& q1, const double d[3],
                                double length) {
        if (!surface.dem_whole_ || !(length < kLongestFall)) return false;
        double c0 = 0.0, r0 = 0.0, c1 = 0.0, r1 = 0.0;
        cell_of(q0, c0, r0);
        cell_of(q1, c1, r1);
        const double last_c = dem_grid.columns - 2.0, last_r = dem_grid.rows - 2.0;
        if (!(c0 >= 1.0 && c0 <= last_c && r0 >= 1.0 && r0 <= last_r && c1 >= 1.0 && c1 <= last_c &&
              r1 >= 1.0 && r1 <= last_r))
            return false;
        auto down = [&](const Geodetic& q) {
            return -(d[0] * q.cos_lat * q.cos_lon + d[1] * q.cos_lat * q.sin_lon +
                     d[2] * q.sin_lat);
        };
        const double margin = 1.0e-3 + length / kEarthRadiusKm;
        const double slowest = std::min(down(q0), down(q1)) - margin;
        const double widest = std::max(std::sqrt(std::max(0.0, 1.0 - down(q0) * down(q0))),
                                       std::sqrt(std::max(0.0, 1.0 - down(q1) * down(q1)))) +
                              margin;
        return slowest > 1.02 * std::sqrt(2.0) * surface.steepest_slope_ * widest;
    };
    // Near the ground the march goes on in steps of an eighth of a cell:
    // between two such points the ground is one or two cells' bilinear
    // surface, which a line of sight cannot enter and leave again unseen
    // but at a grazing touch.
    const double shortest_step = std::max(kShortestStep, surface.cell_km_ / 8.0);

    // The look directions a slice of pixels at a time, as geolocate_lines.
    double slice_u1[kSlice], slice_u3[kSlice];
    sibling::GridView geoid_grid{};
    const bool geoid_in_vectors = surface.kind() == SurfaceKind::geoid && surface.geoid_ &&
                                  surface.geoid_->around_the_earth(geoid_grid);
    auto work = geoid_in_vectors ? std::make_unique<GeoidSlice>() : nullptr;
    for (int32_t first = 0; first < npix; first += kSlice) {
        const int32_t slice = std::min(npix - first, kSlice);
        scan_directions(g, theta_deg + first, slice, slice_u1, slice_u3);
        for (int32_t line = 0; line < nlines; ++line) {
            const navblk& b = blocks[line];
            const int32_t line_bits = line_flags(b), warning_bits = line_warnings(b);
            double s[3] = {static_cast<double>(b.sundir[0]), static_cast<double>(b.sundir[1]),
                           static_cast<double>(b.sundir[2])};
            const double sun_norm = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
            for (double& c : s) c /= sun_norm;
            if (work && line_bits == 0) {
                double p[3], a1[3], a3[3];
                for (int i = 0; i < 3; ++i) {
                    p[i] = static_cast<double>(b.scpos[i]);
                    a1[i] = static_cast<double>(b.smat[3 * i]);
                    a3[i] = static_cast<double>(b.smat[2 + 3 * i]);
                }
                const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(line) * npix + first;
                geoid_slice(earth, geoid_grid, p, a1, a3, slice_u1, slice_u3, slice, radeg, s,
                            warning_bits,
                            {out.lat + at, out.lon + at, out.senz + at, out.sena + at,
                             out.solz + at, out.sola + at, out.flags + at},
                            height + at, *work);
            }
            for (int32_t k = first; k < first + slice; ++k) {
                if (work && line_bits == 0 && work->done[k - first] != 0) continue;
                const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(line) * npix + k;
                const double u1 = slice_u1[k - first], u3 = slice_u3[k - first];
                if (line_bits != 0 || std::isnan(u1)) {
                    write_flagged(out, height, at,
                                  (line_bits != 0 ? line_bits : ZZ_PIXEL_BAD_INPUT) | warning_bits);
                    continue;
                }
                Ray ray{};
                double dn = 0.0;
                for (int i = 0; i < 3; ++i) {
                    ray.p[i] = static_cast<double>(b.scpos[i]);
                    ray.d[i] = u1 * static_cast<double>(b.smat[3 * i]) +
                               u3 * static_cast<double>(b.smat[2 + 3 * i]);
                    dn += ray.d[i] * ray.d[i];
                }
                dn = std::sqrt(dn);
                for (double& c : ray.d) c /= dn;

                double near = 0.0, far = 0.0;
                if (surface.kind() == SurfaceKind::geoid) {
                    // The ellipsoid raised to the geoid's height where the ray
                    // met the last one, until the point lies within 1 cm of it.
                    double raise = 0.0;
                    Geodetic q{};
                    bool hits = false;
                    for (int it = 0; it < kMaxGeoidIterations; ++it) {
                        hits = earth.raised(ray, raise, near, far);
                        if (!hits) break;
                        q = earth.along(ray, near, radeg);
                        const double miss = surface.geoid_height(q.lat_deg, q.lon_deg) - q.height;
                        if (!std::isfinite(miss)) {
                            hits = false;
                            break;
                        }
                        if (std::fabs(miss) < kHeightTolerance) break;
                        raise += miss;
                    }
                    if (hits)
                        write_pixel(q, ray.d, s, radeg, out, height, at, warning_bits);
                    else
                        write_flagged(out, height, at, ZZ_PIXEL_MISSES_EARTH | warning_bits);
                    continue;
                }

                // The elevation model: from where the ray comes down to the
                // highest ground to where it passes below the lowest, in steps
                // no longer than its height above the ground allows.
                const double top =
                    surface.highest_km_ + 0.005 * std::fabs(surface.highest_km_) + 1e-3;
                const double bottom =
                    surface.lowest_km_ - 0.005 * std::fabs(surface.lowest_km_) - 1e-3;
                if (!earth.raised(ray, top, near, far)) {
                    write_flagged(out, height, at, ZZ_PIXEL_MISSES_EARTH | warning_bits);
                    continue;
                }
                double end = far, below_near = 0.0, below_far = 0.0;
                const bool reaches_bottom = earth.raised(ray, bottom, below_near, below_far);
                if (reaches_bottom) end = below_near;
                bool covered = false, passed_over = false;
                double lambda = near;
                Geodetic q = earth.along(ray, lambda, radeg);
                double clearance = q.height - ground(q, covered);
                passed_over = covered;
                bool found = clearance <= 0.0;
                // Below the lowest ground the ray has crossed it: where it
                // crosses once at most, the crossing is bracketed at once.
                const Geodetic last =
                    surface.dem_whole_ ? earth.along(ray, end, radeg) : Geodetic{};
                const bool one_crossing = surface.dem_whole_ && reaches_bottom &&
                                          falls_throughout(q, last, ray.d, end - near);
                while (!found && lambda < end) {
                    // The height above the ground falls no faster than the
                    // ray descends plus the steepest slope over the ground
                    // it crosses (diagonally across the cells at worst).
                    const Rates rate = rates_at(q, ray.d, shortest_step);
                    const double closing =
                        rate.descent + std::sqrt(2.0) * surface.steepest_slope_ * rate.across;
                    const double next =
                        one_crossing
                            ? end
                            : std::min(end, lambda + std::max({shortest_step, clearance / closing,
                                                               bounded_step(q, ray.d)}));
                    bool next_covered = false;
                    const Geodetic nq = one_crossing ? last : earth.along(ray, next, radeg);
                    const double next_clearance = nq.height - ground(nq, next_covered);
                    if (next_clearance <= 0.0) {
                        // The crossing between the last point above the
                        // ground and the first below, by false position
                        // (Illinois: the end that stays has its clearance
                        // halved), which a cliff's jump also brackets.
                        double hi = lambda, lo = next;
                        double hi_clear = clearance, lo_clear = next_clearance;
                        int kept = 0;
                        Geodetic bq = nq;
                        bool bq_covered = next_covered;
                        while (lo - hi > kCrossingBracket) {
                            const double mid = hi + (lo - hi) * hi_clear / (hi_clear - lo_clear);
                            bool mid_covered = false;
                            const Geodetic mq = earth.along(ray, mid, radeg);
                            const double mid_clearance = mq.height - ground(mq, mid_covered);
                            bq = mq;
                            bq_covered = mid_covered;
                            if (std::fabs(mid_clearance) < kHeightTolerance) break;
                            if (mid_clearance > 0.0) {
                                hi = mid;
                                hi_clear = mid_clearance;
                                if (kept == -1) lo_clear *= 0.5;
                                kept = -1;
                            } else {
                                lo = mid;
                                lo_clear = mid_clearance;
                                if (kept == 1) hi_clear *= 0.5;
                                kept = 1;
                            }
                        }
                        q = bq;
                        covered = bq_covered;
                        found = true;
                        break;
                    }
                    lambda = next;
                    q = nq;
                    clearance = next_clearance;
                    passed_over = passed_over || next_covered;
                }
                if (!found || !std::isfinite(q.height)) {
                    write_flagged(out, height, at, ZZ_PIXEL_MISSES_EARTH | warning_bits);
                    continue;
                }
                write_pixel(q, ray.d, s, radeg, out, height, at,
                            warning_bits | (covered ? 0
                                                    : ZZ_PIXEL_DEM_FALLBACK |
                                                          (passed_over ? ZZ_PIXEL_LEFT_DEM : 0)));
            }
        }
    }
}

}  // namespace zuzivurez::geometry
