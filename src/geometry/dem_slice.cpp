#include "geometry/dem_slice.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "geometry/folded_atan2.h"
#include "geometry/ground_angles.h"
#include "geometry/surface.h"

namespace zuzivurez::geometry {
namespace {

constexpr double kEarthRadiusKm = 6356.0;
// Newton's steps on the quadratics for every pixel of a slice; the few
// not yet on the ground then take more.
constexpr int kSearchSteps = 3;
constexpr int kStragglerSteps = 4;
// The longest stretch of a line of sight searched on quadratics (km),
// the most longitude it may turn through either side of its middle
// (rad), and the least distance of its middle from the axis in halves of
// it, inverted: the third-order terms left out stay below 2 mm.
constexpr double kLongestStretch = 10.0;
constexpr double kWidestTurn = 1.0e-3;
constexpr double kNearestAxis = 1.0e-2;

// A point in geodetic coordinates by Bowring's formula, as the march
// takes it, with its distance from the axis and sqrt(1 - e2 sin^2 lat).
struct Geodetic {
    double lat_deg, lon_deg, height;
    double sin_lat, cos_lat, sin_lon, cos_lon;
    double rho, per_rho, w;
};

[[gnu::always_inline]] inline Geodetic bowring(const EllipsoidAxes& e, double x, double y, double z,
                                               double radeg) {
    const double a = e.a, b = e.b;
    const double rho = std::sqrt(x * x + y * y);
    const double t = std::sqrt(z * a * z * a + rho * b * rho * b);
    const double per_t = 1.0 / (t > 0.0 ? t : 1.0);
    const double su = t > 0.0 ? z * a * per_t : 1.0, cu = t > 0.0 ? rho * b * per_t : 0.0;
    const double num = z + e.ep2 * b * su * su * su;
    const double den = rho - e.e2 * a * cu * cu * cu;
    const double nn = num * num + den * den;
    const double per_n = 1.0 / std::sqrt(nn > 0.0 ? nn : 1.0);
    const bool on_axis = !(rho > 0.0);
    Geodetic q;
    q.rho = rho;
    q.per_rho = 1.0 / (on_axis ? 1.0 : rho);
    q.sin_lat = num * per_n;
    q.cos_lat = den * per_n;
    q.cos_lon = on_axis ? 1.0 : x * q.per_rho;
    q.sin_lon = on_axis ? 0.0 : y * q.per_rho;
    q.lat_deg = atan2_folded(num, den) * radeg;
    q.lon_deg = atan2_folded(y, x) * radeg;
    const double w2 = 1.0 - e.e2 * q.sin_lat * q.sin_lat;
    q.w = std::sqrt(w2 > 0.0 ? w2 : 0.0);
    q.height = rho * q.cos_lat + z * q.sin_lat - a * q.w;
    return q;
}

// The cell coordinates of a longitude and latitude, as the raster's
// bilinear heights take them: longitudes from the grid's western edge.
struct Cell {
    double c, r;
};
[[gnu::always_inline]] inline Cell cell_of(const sibling::GridView& grid, double per_x,
                                           double per_y, double lon_deg, double lat_deg) {
    double from_west = lon_deg - grid.west;
    from_west -= 360.0 * std::floor(from_west * (1.0 / 360.0));
    return {(grid.west + from_west - grid.origin_x) * per_x - 0.5,
            (lat_deg - grid.origin_y) * per_y - 0.5};
}

// Bilinear heights of a grid at cell coordinates (c, r) (cell centres at
// whole numbers), metres, and their rates per cell.
struct Bilinear {
    double value, per_col, per_row;
};
[[gnu::always_inline]] inline Bilinear bilinear(double v00, double v01, double v10, double v11,
                                                double tc, double tr) {
    const double top_rate = v01 - v00, bottom_rate = v11 - v10;
    const double upper = v00 + tc * top_rate;
    const double lower = v10 + tc * bottom_rate;
    return {upper + tr * (lower - upper), top_rate + tr * (bottom_rate - top_rate), lower - upper};
}

// NaN to lo, else v into lo .. hi.
[[gnu::always_inline]] inline double clamped(double v, double lo, double hi) {
    return v > lo ? (v < hi ? v : hi) : lo;
}

// The cells are gathered by index in loops of their own, the indices
// read from memory: an index taken out of a vector register costs more
// than the load itself.

// The elevation model's cells under (c, r), as Raster::height_at takes
// them between the first and last cell centres (beyond, the edge cells'
// bilinear surface goes on): the first of the four and the fractions.
[[gnu::always_inline]] inline void model_cells(const sibling::GridView& grid, double c, double r,
                                               DemSearch& w, int32_t k) {
    const double cn = c == c ? c : 0.0, rn = r == r ? r : 0.0;
    const double cf = std::floor(clamped(cn, 0.0, grid.columns - 2.0));
    const double rf = std::floor(clamped(rn, 0.0, grid.rows - 2.0));
    w.cell[k] = static_cast<int32_t>(rf) * grid.columns + static_cast<int32_t>(cf);
    w.tc[k] = cn - cf;
    w.tr[k] = rn - rf;
}

// Two neighbouring cells of a row read as one 8-byte value: half the
// loads of four single cells.
[[gnu::always_inline]] inline void cell_pair(const float* cells, int32_t at, double& first,
                                             double& second) {
    uint64_t bits = 0;
    std::memcpy(&bits, cells + at, sizeof bits);
    const int low = std::endian::native == std::endian::little ? 0 : 32;
    first = static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(bits >> low)));
    second = static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(bits >> (32 - low))));
}

[[gnu::always_inline]] inline Bilinear model_heights(const sibling::GridView& grid,
                                                     const DemSearch& w, int32_t k) {
    double v00 = 0.0, v01 = 0.0, v10 = 0.0, v11 = 0.0;
    cell_pair(grid.cells, w.cell[k], v00, v01);
    cell_pair(grid.cells, w.cell[k] + grid.columns, v10, v11);
    return bilinear(v00, v01, v10, v11, w.tc[k], w.tr[k]);
}

// The geoid's cells under (c, r) once around the earth, as
// Raster::height_at takes them: rows held at the edge, the first column
// following the last.
[[gnu::always_inline]] inline void geoid_cells(const sibling::GridView& grid, double c, double r,
                                               DemSearch& w, int32_t k) {
    const int32_t cols = grid.columns, rows = grid.rows;
    const double cn = c == c ? c : 0.0, rn = r == r ? r : 0.0;
    const double cf = std::floor(clamped(cn, -1.0, cols - 1.0));
    const double rf = std::floor(clamped(rn, -1.0, rows - 1.0));
    const auto ic = static_cast<int32_t>(cf), ir = static_cast<int32_t>(rf);
    // ic and ir are -1 at least and the last index at most.
    const int32_t i0 = ic + (ic < 0) * cols, i1 = ic + 1 - (ic + 1 >= cols) * cols;
    const int32_t j0 = ir + (ir < 0), j1 = ir + 1 - (ir + 1 >= rows);
    w.geoid_cell[0][k] = j0 * cols + i0;
    w.geoid_cell[1][k] = j0 * cols + i1;
    w.geoid_cell[2][k] = j1 * cols + i0;
    w.geoid_cell[3][k] = j1 * cols + i1;
    w.geoid_tc[k] = cn - cf;
    w.geoid_tr[k] = rn - rf;
}

[[gnu::always_inline]] inline Bilinear geoid_heights(const sibling::GridView& grid,
                                                     const DemSearch& w, int32_t k) {
    const float* cells = grid.cells;
    return bilinear(static_cast<double>(cells[w.geoid_cell[0][k]]),
                    static_cast<double>(cells[w.geoid_cell[1][k]]),
                    static_cast<double>(cells[w.geoid_cell[2][k]]),
                    static_cast<double>(cells[w.geoid_cell[3][k]]), w.geoid_tc[k], w.geoid_tr[k]);
}

// Pixel i of one search as pixel j of another.
void copy_pixel(const DemSearch& from, int32_t i, DemSearch& to, int32_t j) {
    for (auto values : {&DemSearch::mid_lat,     &DemSearch::mid_lon,     &DemSearch::mid_sin_lat,
                        &DemSearch::mid_cos_lat, &DemSearch::mid_sin_lon, &DemSearch::mid_cos_lon,
                        &DemSearch::geoid_col,   &DemSearch::geoid_row,   &DemSearch::dx,
                        &DemSearch::dy,          &DemSearch::dz,          &DemSearch::middle,
                        &DemSearch::half,        &DemSearch::s,           &DemSearch::above,
                        &DemSearch::below,       &DemSearch::lat,         &DemSearch::lon,
                        &DemSearch::height,      &DemSearch::sin_lat,     &DemSearch::cos_lat,
                        &DemSearch::sin_lon,     &DemSearch::cos_lon})
        (to.*values)[j] = (from.*values)[i];
    for (auto values : {&DemSearch::col, &DemSearch::row, &DemSearch::lift, &DemSearch::rise})
        for (int power = 0; power < 3; ++power) (to.*values)[power][j] = (from.*values)[power][i];
    to.usable[j] = from.usable[i];
    to.done[j] = from.done[i];
}

// What the search of a slice reads of the line and the ground.
struct Scene {
    EllipsoidAxes e;
    sibling::GridView dem, geoid;
    double px, py, pz, radeg;
    double per_x, per_y, geoid_per_x, geoid_per_y;
    double geoid_km;  // the geoid's metres as km of the ground, 0 where it is not under it
};

// Newton's steps on the height above the ground along the quadratics
// for pixels 0 .. n-1, kept inside the bracket (halving it where a step
// would leave it).
[[gnu::always_inline]] inline void search(const Scene& scene, int steps, int32_t n, DemSearch& w) {
    const sibling::GridView dem = scene.dem;
    for (int step = 0; step < steps; ++step) {
#pragma GCC ivdep
        for (int32_t k = 0; k < n; ++k) {
            const double s = w.s[k];
            // Within the bracket the quadratics stay a cell inside the model.
            const double c = w.col[0][k] + s * (w.col[1][k] + s * w.col[2][k]);
            const double r = w.row[0][k] + s * (w.row[1][k] + s * w.row[2][k]);
            const double cf = std::floor(c), rf = std::floor(r);
            w.cell[k] = static_cast<int32_t>(rf) * dem.columns + static_cast<int32_t>(cf);
            w.tc[k] = c - cf;
            w.tr[k] = r - rf;
        }
#pragma GCC ivdep
        for (int32_t k = 0; k < n; ++k) {
            const double s = w.s[k];
            const double h = w.rise[0][k] + s * (w.rise[1][k] + s * w.rise[2][k]);
            const double dc = w.col[1][k] + 2.0 * s * w.col[2][k];
            const double dr = w.row[1][k] + 2.0 * s * w.row[2][k];
            const double dh = w.rise[1][k] + 2.0 * s * w.rise[2][k];
            const Bilinear g = model_heights(dem, w, k);
            const double clearance = h - g.value * 1.0e-3;
            const double rate = dh - (g.per_col * dc + g.per_row * dr) * 1.0e-3;
            const bool above = clearance > 0.0;
            const double lo = above ? s : w.above[k], hi = above ? w.below[k] : s;
            const bool falling = rate < 0.0;
            const double next = s - clearance / (falling ? rate : -1.0);
            const bool inside = falling & (next > lo) & (next < hi);
            // A point found stays: on it the next step turns on rounding.
            const bool found = std::fabs(clearance) < 0.01 * kHeightTolerance;
            w.above[k] = lo;
            w.below[k] = hi;
            w.s[k] = found ? s : inside ? next : 0.5 * (lo + hi);
        }
    }
}

// The sine and cosine of a + d from those of a, for |d| below 0.01 rad:
// the series of d's to d^5 and d^4.
[[gnu::always_inline]] inline void turned(double sin_a, double cos_a, double d, double& sin_ad,
                                          double& cos_ad) {
    const double d2 = d * d;
    const double sin_d = d * (1.0 - d2 * (1.0 / 6.0 - d2 * (1.0 / 120.0)));
    const double cos_d = 1.0 - d2 * (0.5 - d2 * (1.0 / 24.0));
    sin_ad = sin_a * cos_d + cos_a * sin_d;
    cos_ad = cos_a * cos_d - sin_a * sin_d;
}

// The point found for pixels 0 .. n-1 on the quadratics, within 2 mm of
// Bowring's geodetic coordinates along the line of sight over the
// stretches searched, and the bilinear heights there; done where it lies
// within the height tolerance of the ground, in the bracket and between
// the model's first and last cell centres.
[[gnu::always_inline]] inline void settle(const Scene& scene, int32_t n, DemSearch& w) {
    const sibling::GridView dem = scene.dem, geoid = scene.geoid;
    const double step_x = scene.dem.step_x, step_y = scene.dem.step_y;
    const double turn_x = step_x / scene.radeg, turn_y = step_y / scene.radeg;
    const double geoid_cols = scene.geoid_per_x * step_x, geoid_rows = scene.geoid_per_y * step_y;
#pragma GCC ivdep
    for (int32_t k = 0; k < n; ++k) {
        const double s = w.s[k];
        const double dc = s * (w.col[1][k] + s * w.col[2][k]);
        const double dr = s * (w.row[1][k] + s * w.row[2][k]);
        const double c = w.col[0][k] + dc, r = w.row[0][k] + dr;
        const double lon = w.mid_lon[k] + dc * step_x;
        w.lat[k] = w.mid_lat[k] + dr * step_y;
        w.lon[k] = lon > 180.0 ? lon - 360.0 : (lon <= -180.0 ? lon + 360.0 : lon);
        w.height[k] = w.lift[0][k] + s * (w.lift[1][k] + s * w.lift[2][k]);
        turned(w.mid_sin_lat[k], w.mid_cos_lat[k], dr * turn_y, w.sin_lat[k], w.cos_lat[k]);
        turned(w.mid_sin_lon[k], w.mid_cos_lon[k], dc * turn_x, w.sin_lon[k], w.cos_lon[k]);
        model_cells(dem, c, r, w, k);
        geoid_cells(geoid, w.geoid_col[k] + dc * geoid_cols, w.geoid_row[k] + dr * geoid_rows, w,
                    k);
        const bool within = (c >= 0.0) & (c <= dem.columns - 1.0) & (r >= 0.0) &
                            (r <= dem.rows - 1.0) & (s >= -w.half[k]) & (s <= w.half[k]);
        w.done[k] = ((w.usable[k] != 0) & within) ? 1 : 0;
    }
#pragma GCC ivdep
    for (int32_t k = 0; k < n; ++k) {
        const double clearance = w.height[k] - model_heights(dem, w, k).value * 1.0e-3 -
                                 scene.geoid_km * geoid_heights(geoid, w, k).value;
        w.done[k] = ((w.done[k] != 0) & (std::fabs(clearance) < kHeightTolerance)) ? 1 : 0;
    }
}

}  // namespace

// The crossings for pixels 0 .. n-1, n up to kDemChunk, as dem_slice.
[[gnu::always_inline]] inline void dem_chunk(const EllipsoidAxes& e, const DemGround& ground,
                                             const double p[3], const double a1[3],
                                             const double a3[3], const double* dir_u1,
                                             const double* dir_u3, int32_t n, double radeg,
                                             const double sun[3], int32_t warning_bits,
                                             const PixelRow& out, float* height_out,
                                             DemSlice& slice) {
    const sibling::GridView dem = ground.dem, geoid = ground.geoid;
    const Scene scene{e,
                      dem,
                      geoid,
                      p[0],
                      p[1],
                      p[2],
                      radeg,
                      1.0 / dem.step_x,
                      1.0 / dem.step_y,
                      1.0 / geoid.step_x,
                      1.0 / geoid.step_y,
                      ground.above_geoid ? 1.0e-3 : 0.0};
    const double px = p[0], py = p[1], pz = p[2];
    DemSearch& w = slice.pixels;
    // The ellipsoids raised to the top and bottom, the same for every
    // pixel of the line.
    const double wa_top = 1.0 / ((e.a + ground.top) * (e.a + ground.top));
    const double wb_top = 1.0 / ((e.b + ground.top) * (e.b + ground.top));
    const double wa_bottom = 1.0 / ((e.a + ground.bottom) * (e.a + ground.bottom));
    const double wb_bottom = 1.0 / ((e.b + ground.bottom) * (e.b + ground.bottom));
    const double qc_top = wa_top * (px * px + py * py) + wb_top * pz * pz - 1.0;
    const double qc_bottom = wa_bottom * (px * px + py * py) + wb_bottom * pz * pz - 1.0;
#pragma GCC ivdep
    for (int32_t k = 0; k < n; ++k) {
        const double u1 = dir_u1[k], u3 = dir_u3[k];
        const double dx0 = u1 * a1[0] + u3 * a3[0], dy0 = u1 * a1[1] + u3 * a3[1],
                     dz0 = u1 * a1[2] + u3 * a3[2];
        const double dn2 = dx0 * dx0 + dy0 * dy0 + dz0 * dz0;
        const double per_dn = 1.0 / std::sqrt(dn2 > 0.0 ? dn2 : 1.0);
        const double dx = dx0 * per_dn, dy = dy0 * per_dn, dz = dz0 * per_dn;
        // The nearer crossings of the raised ellipsoids, as Ellipsoid::raised.
        const double pd_a = px * dx + py * dy, pd_b = pz * dz, dd_a = dx * dx + dy * dy,
                     dd_b = dz * dz;
        const double qa_top = wa_top * dd_a + wb_top * dd_b;
        const double qb_top = 2.0 * (wa_top * pd_a + wb_top * pd_b);
        const double disc_top = qb_top * qb_top - 4.0 * qa_top * qc_top;
        const bool hits_top = (disc_top >= 0.0) & (qb_top < 0.0) & (qc_top > 0.0);
        const double q_top = -0.5 * (qb_top - std::sqrt(hits_top ? disc_top : 0.0));
        const double qa_bottom = wa_bottom * dd_a + wb_bottom * dd_b;
        const double qb_bottom = 2.0 * (wa_bottom * pd_a + wb_bottom * pd_b);
        const double disc_bottom = qb_bottom * qb_bottom - 4.0 * qa_bottom * qc_bottom;
        const bool hits_bottom = (disc_bottom >= 0.0) & (qb_bottom < 0.0) & (qc_bottom > 0.0);
        const double q_bottom = -0.5 * (qb_bottom - std::sqrt(hits_bottom ? disc_bottom : 0.0));
        const bool hits = hits_top & hits_bottom & (dn2 > 0.0);
        const double near_top = qc_top / (hits ? q_top : 1.0);
        const double near_bottom = qc_bottom / (hits ? q_bottom : 1.0);
        w.dx[k] = dx;
        w.dy[k] = dy;
        w.dz[k] = dz;
        w.half[k] = hits ? 0.5 * (near_bottom - near_top) : 0.0;
        w.middle[k] = hits ? 0.5 * (near_top + near_bottom) : 0.0;
        w.usable[k] = hits ? 1 : 0;
    }
    // The stretch as quadratics of s from the geodetic coordinates at its
    // middle and their first and second derivatives along the line of
    // sight (the third-order terms stay below a millimetre over tens of
    // km).  And whether the height above the ground falls all along the
    // stretch, as the march's single crossing: both ends a cell inside the
    // model and its steepest slope less steep than the line of sight.
    const double a = e.a, e2 = e.e2;
    const double to_col = scene.per_x * radeg, to_row = scene.per_y * radeg;
    const double last_c = dem.columns - 2.0, last_r = dem.rows - 2.0;
    const double slope_bound = 1.02 * std::sqrt(2.0) * ground.steepest_slope;
#pragma GCC ivdep
    for (int32_t k = 0; k < n; ++k) {
        const double dx = w.dx[k], dy = w.dy[k], dz = w.dz[k];
        const double t = w.middle[k];
        const double x = px + t * dx, y = py + t * dy, z = pz + t * dz;
        const Geodetic q = bowring(e, x, y, z, radeg);
        const double sl = q.sin_lat, cl = q.cos_lat, so = q.sin_lon, co = q.cos_lon;
        // The look direction east, north and up.
        const double de = dy * co - dx * so;
        const double dn = dz * cl - (dx * co + dy * so) * sl;
        const double du = (dx * co + dy * so) * cl + dz * sl;
        // Latitude: lat' = dn / (M + h), M the meridian's radius of
        // curvature, whose rate M' enters lat''.
        const double per_w = 1.0 / (q.w > 0.0 ? q.w : 1.0);
        const double m = a * (1.0 - e2) * per_w * per_w * per_w;
        const double per_mh = 1.0 / (m + q.height);
        const double lat1 = dn * per_mh;
        const double m1 = 3.0 * m * e2 * sl * cl * per_w * per_w * lat1;
        // Longitude from the axis: lon' = de / rho, lon'' = -2 lon' rho' / rho.
        const double lon1 = de * q.per_rho;
        const double rho1 = (x * dx + y * dy) * q.per_rho;
        const double lon2 = -2.0 * lon1 * rho1 * q.per_rho;
        const double lat2 = -(lat1 * (2.0 * du + m1) + lon1 * sl * de) * per_mh;
        // Height: h' = du, h'' = dn^2 / (M + h) + de^2 / (N + h), N + h = rho / cos(lat).
        const double rise2 = 0.5 * (dn * dn * per_mh + de * de * cl * q.per_rho);
        const Cell mid = cell_of(dem, scene.per_x, scene.per_y, q.lon_deg, q.lat_deg);
        const double c1 = to_col * lon1, c2 = 0.5 * to_col * lon2;
        const double r1 = to_row * lat1, r2 = 0.5 * to_row * lat2;
        w.lift[0][k] = w.rise[0][k] = q.height;
        w.lift[1][k] = w.rise[1][k] = du;
        w.lift[2][k] = w.rise[2][k] = rise2;
        w.mid_lat[k] = q.lat_deg;
        w.mid_lon[k] = q.lon_deg;
        w.mid_sin_lat[k] = sl;
        w.mid_cos_lat[k] = cl;
        w.mid_sin_lon[k] = so;
        w.mid_cos_lon[k] = co;
        const Cell geoid_mid =
            cell_of(geoid, scene.geoid_per_x, scene.geoid_per_y, q.lon_deg, q.lat_deg);
        geoid_cells(geoid, geoid_mid.c, geoid_mid.r, w, k);
        w.geoid_col[k] = geoid_mid.c;
        w.geoid_row[k] = geoid_mid.r;
        const double half = w.half[k];
        // Both ends a cell inside the model, and so all between: the
        // quadratics bulge by their last terms at most, which the search
        // relies on to read cells in range.
        const double c_bulge = std::fabs(c2) * half * half, r_bulge = std::fabs(r2) * half * half;
        const double c_along = c1 * half, r_along = r1 * half;
        const double c_reach = (c_along > 0.0 ? c_along : -c_along) + c_bulge;
        const double r_reach = (r_along > 0.0 ? r_along : -r_along) + r_bulge;
        const bool inside = (mid.c - c_reach >= 1.0) & (mid.c + c_reach <= last_c) &
                            (mid.r - r_reach >= 1.0) & (mid.r + r_reach <= last_r);
        // The descent at the ends, -h' there.
        const double down_first = -(du - 2.0 * half * rise2);
        const double down_last = -(du + 2.0 * half * rise2);
        const double length = 2.0 * half;
        const double margin = 1.0e-3 + length / kEarthRadiusKm;
        const double slowest = (down_first < down_last ? down_first : down_last) - margin;
        const double across_first = 1.0 - down_first * down_first;
        const double across_last = 1.0 - down_last * down_last;
        const double across = across_first > across_last ? across_first : across_last;
        const double widest = std::sqrt(across > 0.0 ? across : 0.0) + margin;
        const bool falls = slowest > slope_bound * widest;
        // Short enough for the quadratics, and far enough from the axis.
        const bool short_enough =
            (length > 0.0) & (length < ground.longest_fall) & (length < kLongestStretch) &
            (std::fabs(lon1) * half < kWidestTurn) & (half * q.per_rho < kNearestAxis);
        const bool usable = (w.usable[k] != 0) & inside & falls & short_enough;
        w.usable[k] = usable ? 1 : 0;
        // The pixels left to the march search on a cell in range, flat.
        w.col[0][k] = usable ? mid.c : 1.0;
        w.col[1][k] = usable ? c1 : 0.0;
        w.col[2][k] = usable ? c2 : 0.0;
        w.row[0][k] = usable ? mid.r : 1.0;
        w.row[1][k] = usable ? r1 : 0.0;
        w.row[2][k] = usable ? r2 : 0.0;
        w.s[k] = 0.0;
        w.above[k] = -half;
        w.below[k] = half;
    }
    // Where the model is above the geoid, the height above it: the geoid
    // by its bilinear surface at the middle, as a plane.
    const double geoid_cols = scene.geoid_per_x / scene.per_x;
    const double geoid_rows = scene.geoid_per_y / scene.per_y;
#pragma GCC ivdep
    for (int32_t k = 0; k < n; ++k) {
        const Bilinear g = geoid_heights(geoid, w, k);
        const double per_col = scene.geoid_km * g.per_col * geoid_cols;
        const double per_row = scene.geoid_km * g.per_row * geoid_rows;
        w.rise[0][k] -= scene.geoid_km * g.value;
        w.rise[1][k] -= per_col * w.col[1][k] + per_row * w.row[1][k];
        w.rise[2][k] -= per_col * w.col[2][k] + per_row * w.row[2][k];
    }
    search(scene, kSearchSteps, n, w);
    settle(scene, n, w);
    // The pixels not yet on the ground search on by themselves.
    DemSearch& more = slice.stragglers;
    int32_t stragglers = 0;
    for (int32_t k = 0; k < n; ++k) {
        slice.straggler[stragglers] = k;
        stragglers += (w.usable[k] != 0) & (w.done[k] == 0);
    }
    if (stragglers > 0) {
        for (int32_t j = 0; j < stragglers; ++j) copy_pixel(w, slice.straggler[j], more, j);
        search(scene, kStragglerSteps, stragglers, more);
        settle(scene, stragglers, more);
        for (int32_t j = 0; j < stragglers; ++j) copy_pixel(more, j, w, slice.straggler[j]);
    }
    // Every pixel's outputs as write_pixel gives them; the march writes
    // those of the pixels not done over them.
#pragma GCC ivdep
    for (int32_t k = 0; k < n; ++k) {
        const double d[3] = {w.dx[k], w.dy[k], w.dz[k]};
        const GroundAngles v =
            ground_angles(w.sin_lat[k], w.cos_lat[k], w.sin_lon[k], w.cos_lon[k], d, sun, radeg);
        out.lat[k] = static_cast<float>(w.lat[k]);
        out.lon[k] = static_cast<float>(w.lon[k]);
        height_out[k] = static_cast<float>(w.height[k] * 1000.0);
        out.senz[k] = v.senz;
        out.sena[k] = v.sena;
        out.solz[k] = v.solz;
        out.sola[k] = v.sola;
        out.flags[k] = warning_bits;
    }
}

__attribute__((target_clones("avx512f", "avx2", "default"))) void dem_slice(
    const EllipsoidAxes& e, const DemGround& ground, const double p[3], const double a1[3],
    const double a3[3], const double* dir_u1, const double* dir_u3, int32_t n, double radeg,
    const double sun[3], int32_t warning_bits, const PixelRow& out, float* height_out,
    DemSlice& slice) {
    // A chunk at a time, its search held in the first level of cache.
    for (int32_t first = 0; first < n; first += kDemChunk) {
        const int32_t m = n - first < kDemChunk ? n - first : kDemChunk;
        dem_chunk(e, ground, p, a1, a3, dir_u1 + first, dir_u3 + first, m, radeg, sun, warning_bits,
                  {out.lat + first, out.lon + first, out.senz + first, out.sena + first,
                   out.solz + first, out.sola + first, out.flags + first},
                  height_out + first, slice);
        for (int32_t k = 0; k < m; ++k) slice.done[first + k] = slice.pixels.done[k];
    }
}

}  // namespace zuzivurez::geometry
