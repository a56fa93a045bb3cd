// Geometry of the truth that end-to-end tests and benchmarks build their
// telemetry from, in double precision and independent of the library:
// vectors, frame rotations, the attitude matrix, the WGS84 ellipsoid, and
// a circular orbit given in the earth-fixed frame.
#pragma once

#include <array>
#include <cmath>
#include <numbers>

#include "zuzivurez.h"

namespace zuzivurez::testing {

using Vec = std::array<double, 3>;
using Mat = std::array<Vec, 3>;  // rows

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

// The truth's earth: WGS84, its rotation rate and gravitational parameter.
constexpr double kWgs84A = 6378.137;
constexpr double kWgs84Flattening = 1.0 / 298.257223563;
constexpr double kEarthRate = 7.2921158553e-5;
constexpr double kEarthMu = 398600.4418;

// A single-precision vector of the library's records in double precision.
inline Vec widen(const float* v) {
    return {static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])};
}
inline Vec add(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec scale(double s, const Vec& a) { return {s * a[0], s * a[1], s * a[2]}; }
inline double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double norm(const Vec& a) { return std::sqrt(dot(a, a)); }
inline Vec unit(const Vec& a) { return scale(1.0 / norm(a), a); }
inline Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline Mat mul(const Mat& a, const Mat& b) {
    Mat c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
}
inline Vec times(const Mat& m, const Vec& u) { return {dot(m[0], u), dot(m[1], u), dot(m[2], u)}; }
// Mᵀ u: for a frame matrix M, a direction of its frame in the outer one.
inline Vec transpose_times(const Mat& m, const Vec& u) {
    return add(add(scale(u[0], m[0]), scale(u[1], m[1])), scale(u[2], m[2]));
}
inline Mat transpose(const Mat& m) {
    Mat t{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) t[i][j] = m[j][i];
    return t;
}
// A 3 x 3 matrix stored column by column (as the control record holds them).
inline Mat from_columns(const float* m) {
    Mat r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = static_cast<double>(m[i + 3 * j]);
    return r;
}

// Frame rotation by `deg` about the unit axis e: the transpose of the
// rotation that turns vectors by `deg` about e.
inline Mat frame_rotation(const Vec& e, double deg) {
    const double c = std::cos(deg * kDeg), s = std::sin(deg * kDeg), v = 1.0 - c;
    const Mat cross_e = {{{0.0, -e[2], e[1]}, {e[2], 0.0, -e[0]}, {-e[1], e[0], 0.0}}};
    Mat m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = (i == j ? c : 0.0) + v * e[i] * e[j] - s * cross_e[i][j];
    return m;
}

// Orbit frame to spacecraft frame: yaw about the nadir axis, roll about
// the along-track axis and pitch about the orbit normal, with the sign
// conventions of the spacecraft's attitude.
inline Mat attitude_matrix(const Vec& ypr) {
    const double cy = std::cos(ypr[0] * kDeg), sy = std::sin(ypr[0] * kDeg);
    const double cr = std::cos(ypr[1] * kDeg), sr = std::sin(ypr[1] * kDeg);
    const double cp = std::cos(ypr[2] * kDeg), sp = std::sin(ypr[2] * kDeg);
    const Mat x = {{{1, 0, 0}, {0, cy, sy}, {0, -sy, cy}}};
    const Mat y = {{{cr, 0, sr}, {0, 1, 0}, {-sr, 0, cr}}};
    const Mat z = {{{cp, -sp, 0}, {sp, cp, 0}, {0, 0, 1}}};
    return mul(x, mul(y, z));
}

// Unit vector from p along the WGS84 normal towards the surface.
inline Vec geodetic_nadir(const Vec& p) {
    const double e2 = kWgs84Flattening * (2.0 - kWgs84Flattening);
    const double rho = std::hypot(p[0], p[1]);
    double lat = std::atan2(p[2], rho * (1.0 - e2));
    for (int it = 0; it < 10; ++it) {
        const double n = kWgs84A / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
        const double h = rho / std::cos(lat) - n;
        lat = std::atan2(p[2], rho * (1.0 - e2 * n / (n + h)));
    }
    const double lon = std::atan2(p[1], p[0]);
    return {-std::cos(lat) * std::cos(lon), -std::cos(lat) * std::sin(lon), -std::sin(lat)};
}

// The orbit frame (rows: nadir, along track, orbit normal) in earth-fixed
// coordinates, from the geodetic nadir and the inertial velocity.
inline Mat orbit_frame(const Vec& p, const Vec& v) {
    const Vec x = geodetic_nadir(p);
    const Vec inertial_v = {v[0] - kEarthRate * p[1], v[1] + kEarthRate * p[0], v[2]};
    const Vec z = unit(cross(inertial_v, x));
    return {x, cross(z, x), z};
}

// Nearer root of qa λ² + qb λ + qc = 0.
inline double nearer_root(double qa, double qb, double qc) {
    return (-qb - std::sqrt(qb * qb - 4.0 * qa * qc)) / (2.0 * qa);
}
// Where the centre pixel of a navigation block, looking along sensor axis 1
// (the first row of its sensor matrix), meets the earth by the block's own
// ellipse coefficients.
inline Vec centre_pixel_ground(const navblk& b) {
    const Vec look = {static_cast<double>(b.smat[0]), static_cast<double>(b.smat[3]),
                      static_cast<double>(b.smat[6])};
    const double lambda =
        nearer_root(static_cast<double>(b.coef[0]), static_cast<double>(b.coef[3]),
                    static_cast<double>(b.coef[5]));
    return add(widen(b.scpos), scale(lambda, look));
}
// Where the ray p + λ d first meets the WGS84 ellipsoid.
inline Vec on_ellipsoid(const Vec& p, const Vec& d) {
    const double q = 1.0 / ((1.0 - kWgs84Flattening) * (1.0 - kWgs84Flattening));
    const double qa = d[0] * d[0] + d[1] * d[1] + q * d[2] * d[2];
    const double qb = 2.0 * (p[0] * d[0] + p[1] * d[1] + q * p[2] * d[2]);
    const double qc = p[0] * p[0] + p[1] * p[1] + q * p[2] * p[2] - kWgs84A * kWgs84A;
    return add(p, scale(nearer_root(qa, qb, qc), d));
}

// A circular orbit of the given radius (km) and inclination, descending
// through the equator at longitude node_lon (degrees) at time 0, where its
// inertial frame coincides with the earth-fixed one: earth-fixed position
// and velocity t seconds after the node.
struct CircularOrbit {
    double radius;
    double inclination;
    double node_lon;

    double mean_motion() const { return std::sqrt(kEarthMu / (radius * radius * radius)); }

    void state(double t, Vec& p, Vec& v) const {
        const double n = mean_motion();
        const double u = n * t;
        const double lon = node_lon * kDeg, inc = inclination * kDeg;
        const Vec node = {std::cos(lon), std::sin(lon), 0.0};
        const Vec south = {-std::sin(lon) * std::cos(inc), std::cos(lon) * std::cos(inc),
                           -std::sin(inc)};
        const Vec pi = add(scale(radius * std::cos(u), node), scale(radius * std::sin(u), south));
        const Vec vi = add(scale(-radius * n * std::sin(u), node),
                           scale(radius * n * std::cos(u), south));
        const double th = kEarthRate * t;
        const double c = std::cos(th), s = std::sin(th);
        p = {c * pi[0] + s * pi[1], -s * pi[0] + c * pi[1], pi[2]};
        const Vec rv = {c * vi[0] + s * vi[1], -s * vi[0] + c * vi[1], vi[2]};
        v = {rv[0] + kEarthRate * p[1], rv[1] - kEarthRate * p[0], rv[2]};
    }
};

}  // namespace zuzivurez::testing
