#include "geometry/surface.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "geometry/dem_slice.h"
#include "geometry/folded_atan2.h"
#include "geometry/ground_angles.h"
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

// The cell of a geoid grid around the earth under a point, as
// Raster::height_at finds it, in single precision: its four heights (m),
// its first column and row, and where in it the point lies.  A point off
// the grid, or of a pixel without one, takes a cell in range and is not
// usable.
struct GridPatch {
    float v00, v01, v10, v11;  // first and second column of the first row, then of the second
    float column, row;         // of the first, as whole numbers
    float tc, tr;              // from the first to the second column and row, 0 .. 1
    bool usable;
    // The bilinear height at fractions (c, r), m.
    float at(float c, float r) const {
        const float upper = v00 + c * (v01 - v00);
        const float lower = v10 + c * (v11 - v10);
        return upper + r * (lower - upper);
    }
};

// The grid's cell coordinates of (lat, lon), degrees: longitudes from the
// western edge, once around.
[[gnu::always_inline]] inline void grid_coordinates(const sibling::GridView& grid, float per_x,
                                                    float per_y, float lat_deg, float lon_deg,
                                                    float& c, float& r) {
    const auto single = [](double v) { return static_cast<float>(v); };
    const float west = single(grid.west);
    float from_west = lon_deg - west;
    from_west -= 360.0f * std::floor(from_west * (1.0f / 360.0f));
    c = (west + from_west - single(grid.origin_x)) * per_x - 0.5f;
    r = (lat_deg - single(grid.origin_y)) * per_y - 0.5f;
}

// The heights around a cell, four 16-bit fixed-point numbers of
// kCornerUnit m in one word: one load, where four would cost a pixel loop
// more than all its arithmetic.  They lie within half a unit of the grid's.
constexpr float kCornerUnit = 1.0f / 256.0f;
constexpr float kCornerError = 0.5f * kCornerUnit;

// The cell of (lat, lon), degrees, on a grid around the earth whose
// corners are packed: row r of `corners` holds the cells from grid row
// r - 1 (clamped, as the edge rows hold).
[[gnu::always_inline]] inline GridPatch grid_patch(const sibling::GridView& grid,
                                                   const uint64_t* corners, float per_x,
                                                   float per_y, float lat_deg, float lon_deg,
                                                   bool has_point) {
    float c = 0.0f, r = 0.0f;
    grid_coordinates(grid, per_x, per_y, lat_deg, lon_deg, c, r);
    const int32_t cols = grid.columns, rows = grid.rows;
    const bool usable = has_point & (c >= -1.0f) & (c <= static_cast<float>(cols)) & (r >= -1.0f) &
                        (r <= static_cast<float>(rows));
    c = usable ? c : 0.0f;
    r = usable ? r : 0.0f;
    const float c0 = std::floor(c), r0 = std::floor(r);
    const auto ic = static_cast<int32_t>(c0), ir = static_cast<int32_t>(r0);
    // Columns wrap around the earth; in arithmetic, not branches, which
    // would keep the load out of vector code.
    const int32_t i0 =
        ic + cols * (static_cast<int32_t>(ic < 0) - static_cast<int32_t>(ic >= cols));
    const uint64_t q = corners[(ir + 1) * cols + i0];
    // Each number sign-extended by shifts of the whole word, which every
    // vector unit has.
    const auto corner = [q](int k) {
        const auto units = static_cast<int64_t>(q << (48 - 16 * k)) >> 48;
        return static_cast<float>(static_cast<int32_t>(units)) * kCornerUnit;
    };
    return {corner(0), corner(1), corner(2), corner(3), c0, r0, c - c0, r - r0, usable};
}

// One line's slice of pixels on a geoid grid around the earth, as vector
// code.  The ray meets the ellipsoid; raising both semi-axes by r moves
// the point back along the ray by l1 r + l2 r^2 / 2 (the derivatives of
// the quadric's root; the next term is some micrometres for the geoid's
// heights), and the geoid's bilinear cell there, carried along with it,
// gives the raise r at which ray and geoid meet.  The ground point is
// where the ray meets the ellipsoid raised that much (the raised surface
// lies within 2e-6 of the raise above the ellipsoid, its normal within
// 1e-10 rad of the geodetic vertical): kept where it lies on that surface
// within a millimetre and the geoid of the same cell there within the
// tolerance of the raise (done[k] set); the rest is left to the scalar
// iteration.
constexpr int32_t kSlice = 512;
constexpr float kGeoidTolerance = static_cast<float>(kHeightTolerance * 1000.0);  // m
// A millimetre off the raised surface, as its quadric's value.
constexpr double kOnSurface = 2.0e-6 / 6378.0;
// The steps of longitude and latitude taken as their tangents (rad): the
// angle's cube below 1e-11.
constexpr double kSmallAngle = 3.0e-4;
struct GeoidSlice {
    double lambda0[kSlice], lat0[kSlice], lon0[kSlice], rise1[kSlice], rise2[kSlice];
    double dx[kSlice], dy[kSlice], dz[kSlice];
    float raise_m[kSlice], v00[kSlice], v01[kSlice], v10[kSlice], v11[kSlice];
    float column[kSlice], row[kSlice];
    float rho[kSlice], gz[kSlice], x[kSlice], y[kSlice], ex[kSlice], ey[kSlice], ez[kSlice];
    int32_t meets[kSlice], done[kSlice];
};

__attribute__((target_clones("avx512f", "avx2", "default"))) int32_t geoid_slice(
    const Ellipsoid& e, const sibling::GridView& grid, const uint64_t* corners, const double p[3],
    const double a1[3], const double a3[3], const double* dir_u1, const double* dir_u3, int32_t n,
    double radeg, const double sun[3], int32_t warning_bits, const PixelRow& out, float* height_out,
    GeoidSlice& w) {
    const double a = e.a, b = e.b;
    const double px = p[0], py = p[1], pz = p[2];
    const double per_x = 1.0 / grid.step_x, per_y = 1.0 / grid.step_y;
    // The ellipsoid's quadric w_a (x^2 + y^2) + w_b z^2 = 1, the same for
    // every pixel of the line, and its derivatives in the raise.
    const double wa0 = 1.0 / (a * a), wb0 = 1.0 / (b * b), rd0 = wb0 / wa0;
    const double wa1 = -2.0 * wa0 / a, wb1 = -2.0 * wb0 / b;
    const double wa2 = 6.0 * wa0 / (a * a), wb2 = 6.0 * wb0 / (b * b);
    const double per_a = 1.0 / a, per_b = 1.0 / b;
    const double qh = px * px + py * py, qz = pz * pz;
    const double qc0 = wa0 * qh + wb0 * qz - 1.0;
    const auto single = [](double v) { return static_cast<float>(v); };
    const float fradeg = single(radeg), frd = single(rd0);
    const float fpx = single(px), fpy = single(py), fpz = single(pz);
    const float fper_x = single(per_x), fper_y = single(per_y);
    // Cells per metre of raise, per radian of longitude and latitude moved
    // per km of it.
    const float cells_x = single(radeg * per_x * 1.0e-3), cells_y = single(radeg * per_y * 1.0e-3);
    const float fsx = single(sun[0]), fsy = single(sun[1]), fsz = single(sun[2]);
    int32_t* const done = w.done;
    float* const lat_out = out.lat;
    float* const lon_out = out.lon;
    float* const senz_out = out.senz;
    float* const sena_out = out.sena;
    float* const solz_out = out.solz;
    float* const sola_out = out.sola;
    int32_t* const flags_out = out.flags;

    // Where each ray meets the ellipsoid, and how that point moves with
    // the raise.
#pragma GCC ivdep
    for (int32_t k = 0; k < n; ++k) {
        const double u1 = dir_u1[k], u3 = dir_u3[k];
        const double dx = u1 * a1[0] + u3 * a3[0], dy = u1 * a1[1] + u3 * a3[1],
                     dz = u1 * a1[2] + u3 * a3[2];
        const double qa = wa0 * (dx * dx + dy * dy) + wb0 * dz * dz;
        const double qb = 2.0 * (wa0 * (px * dx + py * dy) + wb0 * pz * dz);
        const double disc = qb * qb - 4.0 * qa * qc0;
        const bool meets = (disc >= 0.0) & (qb < 0.0) & (qc0 > 0.0);
        // A ray that misses is worked all the same, and not kept.
        const double lambda0 = 2.0 * qc0 / (std::sqrt(std::fabs(disc)) - qb);
        const double x0 = px + lambda0 * dx, y0 = py + lambda0 * dy, z0 = pz + lambda0 * dz;
        const double rho2 = x0 * x0 + y0 * y0, rho0 = std::sqrt(rho2), gz0 = rd0 * z0;
        // The quadric's derivatives along the ray (l) and in the raise (r)
        // at the point, and its root's first and second in the raise.
        const double h_l = 2.0 * (x0 * dx + y0 * dy), z_l = 2.0 * z0 * dz, zz = z0 * z0;
        const double f_l = wa0 * h_l + wb0 * z_l;
        const double f_r = wa1 * rho2 + wb1 * zz;
        const double f_rl = wa1 * h_l + wb1 * z_l;
        const double f_rr = wa2 * rho2 + wb2 * zz;
        const double per_f_l = 1.0 / f_l;
        const double l1 = -f_r * per_f_l;
        const double l2 = -(f_rr + 2.0 * f_rl * l1 + 2.0 * qa * l1 * l1) * per_f_l;
        w.lambda0[k] = lambda0;
        w.rise1[k] = l1;
        w.rise2[k] = l2;
        w.lat0[k] = atan2_folded(gz0, rho0);
        w.lon0[k] = atan2_folded(y0, x0);
        w.dx[k] = dx;
        w.dy[k] = dy;
        w.dz[k] = dz;
        w.meets[k] = meets ? 1 : 0;
    }
    // The raise (m) where the geoid of the moving point meets it, within
    // the cell: the fixed point contracts by the geoid's slope times the
    // ray's tilt, a thousandth at most, so that one step from the geoid at
    // the ellipsoid leaves micrometres.
#pragma GCC ivdep
    for (int32_t k = 0; k < n; ++k) {
        // The moves of longitude and latitude per km of raise, for the
        // geoid's cell: single precision is plenty.
        const float ex = single(w.dx[k]), ey = single(w.dy[k]), ez = single(w.dz[k]);
        w.ex[k] = ex;
        w.ey[k] = ey;
        w.ez[k] = ez;
        const float fl0 = single(w.lambda0[k]), fl1 = single(w.rise1[k]);
        const float fx = fpx + fl0 * ex, fy = fpy + fl0 * ey, fz = fpz + fl0 * ez;
        const float mx = fl1 * ex, my = fl1 * ey, mz = fl1 * ez;
        const float frho2 = fx * fx + fy * fy, frho = std::sqrt(frho2), fgz = frd * fz;
        const float dlon = (fx * my - fy * mx) / frho2;
        const float dlat =
            (frho2 * mz - fz * (fx * mx + fy * my)) * frd / (frho * (frho2 + fgz * fgz));
        const float move_c = dlon * cells_x, move_r = dlat * cells_y;
        const GridPatch cell = grid_patch(grid, corners, fper_x, fper_y, single(w.lat0[k]) * fradeg,
                                          single(w.lon0[k]) * fradeg, w.meets[k] != 0);
        const float first = cell.at(cell.tc, cell.tr);
        const float raise_m = cell.at(cell.tc + move_c * first, cell.tr + move_r * first);
        w.raise_m[k] = cell.usable ? raise_m : 0.0f;
        w.v00[k] = cell.v00;
        w.v01[k] = cell.v01;
        w.v10[k] = cell.v10;
        w.v11[k] = cell.v11;
        w.column[k] = cell.column;
        w.row[k] = cell.row;
        w.meets[k] = cell.usable ? 1 : 0;
    }
    // The ground point, and whether it is kept.
    int32_t kept = 0;
#pragma GCC ivdep
    for (int32_t k = 0; k < n; ++k) {
        const double dx = w.dx[k], dy = w.dy[k], dz = w.dz[k];
        const float raise_m = w.raise_m[k];
        const double raise = static_cast<double>(raise_m) * 1.0e-3;
        const double lambda0 = w.lambda0[k];
        const double x0 = px + lambda0 * dx, y0 = py + lambda0 * dy, z0 = pz + lambda0 * dz;
        const double back = raise * (w.rise1[k] + 0.5 * w.rise2[k] * raise);
        const double mx = back * dx, my = back * dy, mz = back * dz;
        const double x = x0 + mx, y = y0 + my, z = z0 + mz;
        // The raised quadric, its semi-axes' inverse squares from their
        // series in raise / a (a few 1e-5, so that its cube is below the
        // rounding).
        const double ra = raise * per_a, rb = raise * per_b;
        const double wa = wa0 * (1.0 + ra * (-2.0 + 3.0 * ra));
        const double wb = wb0 * (1.0 + rb * (-2.0 + 3.0 * rb));
        const double rho2 = x * x + y * y;
        const bool on_surface = std::fabs(wa * rho2 + wb * z * z - 1.0) < kOnSurface;
        // Distance from the axis, latitude of the normal (x, y, rd z) and
        // longitude, as steps from those at the ellipsoid: the distance by
        // its square root's series, the angles as their tangents.
        const double rho2_0 = x0 * x0 + y0 * y0;
        const double eps = (rho2 - rho2_0) / (rho2_0 > 0.0 ? rho2_0 : 1.0);
        const double rho0 = std::sqrt(rho2_0);
        const double rho = rho0 * (1.0 + eps * (0.5 - eps * (0.125 - 0.0625 * eps)));
        const double gz0 = rd0 * z0, gz = (a + raise) * (a + raise) * wb * z;
        const double lat_step = (gz * rho0 - rho * gz0) / (rho * rho0 + gz * gz0);
        const double lon_step = (y * x0 - x * y0) / (x * x0 + y * y0);
        const double lat = (w.lat0[k] + lat_step) * radeg;
        const double lon = (w.lon0[k] + lon_step) * radeg;
        const bool small =
            (std::fabs(lat_step) < kSmallAngle) & (std::fabs(lon_step) < kSmallAngle);
        // The geoid there, from the same cell.
        float c = 0.0f, r = 0.0f;
        grid_coordinates(grid, fper_x, fper_y, single(lat), single(lon), c, r);
        const float tc = c - w.column[k], tr = r - w.row[k];
        const bool same_cell = (tc >= 0.0f) & (tc <= 1.0f) & (tr >= 0.0f) & (tr <= 1.0f);
        const GridPatch cell{w.v00[k], w.v01[k], w.v10[k], w.v11[k], 0.0f, 0.0f, tc, tr, true};
        done[k] = ((w.meets[k] != 0) & on_surface & small & same_cell &
                   (std::fabs(cell.at(tc, tr) - raise_m) < kGeoidTolerance - kCornerError))
                      ? 1
                      : 0;
        kept += done[k];
        lat_out[k] = single(lat);
        // A step across the date line comes back into -180 .. 180.
        const float lon_single = single(lon);
        lon_out[k] = lon_single > 180.0f    ? lon_single - 360.0f
                     : lon_single < -180.0f ? lon_single + 360.0f
                                            : lon_single;
        height_out[k] = raise_m;
        w.rho[k] = single(rho);
        w.gz[k] = single(gz);
        w.x[k] = single(x);
        w.y[k] = single(y);
    }

    // Towards the spacecraft, back along the ray, and towards the sun, in
    // the local east, north and up: angles given in single precision are
    // worked in it.
#pragma GCC ivdep
    for (int32_t k = 0; k < n; ++k) {
        const float ex = w.ex[k], ey = w.ey[k], ez = w.ez[k];
        const float frho = w.rho[k], fgz = w.gz[k];
        const float per_gnorm = 1.0f / std::sqrt(frho * frho + fgz * fgz);
        const bool on_axis = !(frho > 0.0f);
        const float per_rho = 1.0f / (on_axis ? 1.0f : frho);
        const float cos_lon = on_axis ? 1.0f : w.x[k] * per_rho;
        const float sin_lon = on_axis ? 0.0f : w.y[k] * per_rho;
        const float cos_lat = frho * per_gnorm, sin_lat = fgz * per_gnorm;
        // The local north and up in earth-fixed axes, shared by both.
        const float north_x = -sin_lat * cos_lon, north_y = -sin_lat * sin_lon;
        const float up_x = cos_lat * cos_lon, up_y = cos_lat * sin_lon;
        const float ve = ex * sin_lon - ey * cos_lon;
        const float vn = -(ex * north_x + ey * north_y + ez * cos_lat);
        const float vu = -(ex * up_x + ey * up_y + ez * sin_lat);
        const float se = -fsx * sin_lon + fsy * cos_lon;
        const float sn = fsx * north_x + fsy * north_y + fsz * cos_lat;
        const float su = fsx * up_x + fsy * up_y + fsz * sin_lat;
        senz_out[k] = atan2_folded_single(std::sqrt(ve * ve + vn * vn), vu) * fradeg;
        sena_out[k] = atan2_folded_single(ve, vn) * fradeg;
        solz_out[k] = atan2_folded_single(std::sqrt(se * se + sn * sn), su) * fradeg;
        sola_out[k] = atan2_folded_single(se, sn) * fradeg;
        flags_out[k] = warning_bits;
    }
    return kept;
}

// Latitude, longitude, height (m) and the four angles of a ground point
// seen along d (unit, from the spacecraft) with the sun at s (unit).
void write_pixel(const Geodetic& q, const double d[3], const double s[3], double radeg,
                 const PixelRow& out, float* height, std::ptrdiff_t k, int32_t warning_bits) {
    const GroundAngles v = ground_angles(q.sin_lat, q.cos_lat, q.sin_lon, q.cos_lon, d, s, radeg);
    out.lat[k] = static_cast<float>(q.lat_deg);
    out.lon[k] = static_cast<float>(q.lon_deg);
    height[k] = static_cast<float>(q.height * 1000.0);
    out.senz[k] = v.senz;
    out.sena[k] = v.sena;
    out.solz[k] = v.solz;
    out.sola[k] = v.sola;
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
    if (!dem) {
        s->pack_geoid_corners();
        return s;
    }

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

// Packs, for every cell of a geoid grid around the earth, the heights at
// its four corners as 16-bit multiples of kCornerUnit, in the order of
// GridPatch, with a row of cells clamped onto each pole's edge row.  Left
// empty where any height is missing or beyond 128 m.
void Surface::pack_geoid_corners() {
    sibling::GridView grid{};
    if (!geoid_->around_the_earth(grid)) return;
    const int32_t cols = grid.columns, rows = grid.rows;
    std::vector<uint64_t> packed(static_cast<std::size_t>(rows + 2) *
                                 static_cast<std::size_t>(cols));
    for (int32_t packed_row = 0; packed_row < rows + 2; ++packed_row) {
        const int32_t j0 = std::clamp(packed_row - 1, 0, rows - 1),
                      j1 = std::clamp(packed_row, 0, rows - 1);
        for (int32_t i0 = 0; i0 < cols; ++i0) {
            const int32_t i1 = i0 + 1 == cols ? 0 : i0 + 1;
            const float around[4] = {grid.cells[static_cast<std::size_t>(j0) * cols + i0],
                                     grid.cells[static_cast<std::size_t>(j0) * cols + i1],
                                     grid.cells[static_cast<std::size_t>(j1) * cols + i0],
                                     grid.cells[static_cast<std::size_t>(j1) * cols + i1]};
            uint64_t word = 0;
            for (int k = 0; k < 4; ++k) {
                const float units = std::round(around[k] / kCornerUnit);
                if (!(std::fabs(units) <= 32767.0f)) return;
                word |= static_cast<uint64_t>(static_cast<uint16_t>(static_cast<int16_t>(units)))
                        << (16 * k);
            }
            packed[static_cast<std::size_t>(packed_row) * cols + i0] = word;
        }
    }
    geoid_corners_ = std::move(packed);
}

std::size_t Surface::bytes() const {
    std::size_t tiles = 0;
    for (const TileBounds& t : tiles_) tiles += t.highest.size() * sizeof(float);
    return (geoid_ ? geoid_->bytes() : 0) + (dem_ ? dem_->bytes() : 0) + tiles +
           geoid_corners_.size() * sizeof(uint64_t);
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
    // The march along a line of sight over an elevation model goes from
    // where it comes down to the highest ground to where it passes below
    // the lowest.
    const double top = surface.highest_km_ + 0.005 * std::fabs(surface.highest_km_) + 1e-3;
    const double bottom = surface.lowest_km_ - 0.005 * std::fabs(surface.lowest_km_) - 1e-3;

    // The look directions a slice of pixels at a time, as geolocate_lines.
    double slice_u1[kSlice], slice_u3[kSlice];
    sibling::GridView geoid_grid{};
    const bool geoid_in_vectors = surface.kind() == SurfaceKind::geoid &&
                                  !surface.geoid_corners_.empty() &&
                                  surface.geoid_->around_the_earth(geoid_grid);
    // The vector code's work space of one surface or the other, on the
    // stack: nothing is allocated per call.
    union SliceWork {
        GeoidSlice geoid;
        DemSlice dem;
    } slice_work;
    GeoidSlice* const work = geoid_in_vectors ? &slice_work.geoid : nullptr;
    // An elevation model without gaps in geographic degrees: the pixels
    // whose lines of sight cross it once are worked as vector code.
    DemGround dem_ground{
        {}, {}, surface.dem_above_geoid_, top, bottom, surface.steepest_slope_, kLongestFall};
    const bool dem_in_vectors = surface.kind() == SurfaceKind::dem && surface.dem_whole_ &&
                                surface.dem_->regional_grid(dem_ground.dem) &&
                                dem_ground.dem.columns >= 3 && dem_ground.dem.rows >= 3 &&
                                surface.geoid_->around_the_earth(dem_ground.geoid);
    DemSlice* const dem_work = dem_in_vectors ? &slice_work.dem : nullptr;
    static_assert(kDemSlice == kSlice);
    const int32_t* const done = work ? work->done : dem_work ? dem_work->done : nullptr;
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
            if (done != nullptr && line_bits == 0) {
                double p[3], a1[3], a3[3];
                for (int i = 0; i < 3; ++i) {
                    p[i] = static_cast<double>(b.scpos[i]);
                    a1[i] = static_cast<double>(b.smat[3 * i]);
                    a3[i] = static_cast<double>(b.smat[2 + 3 * i]);
                }
                const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(line) * npix + first;
                const PixelRow row{out.lat + at,  out.lon + at,  out.senz + at, out.sena + at,
                                   out.solz + at, out.sola + at, out.flags + at};
                if (work) {
                    const int32_t kept = geoid_slice(
                        earth, geoid_grid, surface.geoid_corners_.data(), p, a1, a3, slice_u1,
                        slice_u3, slice, radeg, s, warning_bits, row, height + at, *work);
                    if (kept == slice) continue;
                } else {
                    dem_slice({earth.a, earth.b, earth.e2, earth.ep2}, dem_ground, p, a1, a3,
                              slice_u1, slice_u3, slice, radeg, s, warning_bits, row, height + at,
                              *dem_work);
                }
            }
            for (int32_t k = first; k < first + slice; ++k) {
                if (done != nullptr && line_bits == 0 && done[k - first] != 0) continue;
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

                // The elevation model, in steps no longer than the height
                // above the ground allows.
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
