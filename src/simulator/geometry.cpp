/*
 * Builds the fixed mounting geometry of the sensors and does the frame algebra of the forward
 * models. The vector helpers at the bottom carry the rest: orbit_frame takes earth-fixed vectors
 * to the orbit frame, attitude_matrix takes those on to the body frame, and the columns of sunmat
 * and hsmat then link body and sensor axes. Nothing here changes shared state; the default
 * geometry is one constant object. Results go to arrays of the caller, which must not overlap the
 * inputs except in unit.
 */
#include "simulator/geometry.h"

#include <cmath>

#include "sibling/earth_time/constants.h"
#include "sibling/numeric/angles.h"

namespace zuzivurez::simulator {
namespace {

using sibling::kRadiansPerDegree;
// WGS84 flattening and mean radius, and the earth's rotation rate (rad/s), as the navigation uses
// them.
constexpr double kFlattening = sibling::kWgs84Flattening;
constexpr double kMeanRadius = sibling::kWgs84MeanRadius;
constexpr double kRotationRate = sibling::kEarthRotationRate;

SensorGeometry make_default() {
    SensorGeometry g{};
    // Sun sensor 1 to the zenith (-1 body), 2 aft (+2: the orbit frame's
    // second axis points against the flight), 3 ahead (-2); columns are
    // the sensor axes in body coordinates.
    const double sun_axes[3][3][3] = {
        {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
        {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}},
    };
    // The table lists one sensor axis per row but sunmat keeps axes as columns, so the copy
    // transposes: the boresight {0, 1, 0} of sensor 2 becomes column 0 of sunmat[1].
    for (int s = 0; s < 3; ++s)
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) g.sunmat[s][r][c] = sun_axes[s][c][r];
    for (int s = 0; s < 3; ++s) {
        g.sunscl[s][0] = g.sunscl[s][1] = 1.0;
        g.sunbias[s][0] = g.sunbias[s][1] = 0.0;
    }
    // Scanner 1 about +3 body, scanner 2 about -3 body, phase 0 to nadir.
    const double hs_axes[2][3][3] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
    };
    for (int s = 0; s < 2; ++s)
        for (int c = 0; c < 3; ++c)
            for (int r = 0; r < 3; ++r) g.hsmat[s][r][c] = hs_axes[s][c][r];
    g.hscone_deg[0] = g.hscone_deg[1] = 45.0;
    g.tiltfix_deg[0] = 20.0;
    g.tiltfix_deg[1] = -20.0;
    g.tiltaxis[0] = 0.0;
    g.tiltaxis[1] = 0.0;
    g.tiltaxis[2] = 1.0;
    return g;
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference.
const SensorGeometry& default_geometry() {
    static const SensorGeometry g = make_default();
    return g;
}

void mat_vec(const Mat3 m, const double v[3], double out[3]) {
    for (int r = 0; r < 3; ++r) out[r] = m[r][0] * v[0] + m[r][1] * v[1] + m[r][2] * v[2];
}
void mat_t_vec(const Mat3 m, const double v[3], double out[3]) {
    for (int c = 0; c < 3; ++c) out[c] = m[0][c] * v[0] + m[1][c] * v[1] + m[2][c] * v[2];
}
void mat_mul(const Mat3 a, const Mat3 b, Mat3 c) {
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            c[r][k] = a[r][0] * b[0][k] + a[r][1] * b[1][k] + a[r][2] * b[2][k];
}
double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void cross(const double a[3], const double b[3], double c[3]) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}
double norm(const double a[3]) { return std::sqrt(dot(a, a)); }
// Divides in place without a length test: a zero vector becomes NaN, so callers must pass one with
// a direction.
void unit(double a[3]) {
    const double n = norm(a);
    for (int k = 0; k < 3; ++k) a[k] /= n;
}

// The cross product gives the sine and the dot product the cosine, both times the two lengths, so
// neither input need be a unit vector. An arc cosine would lose digits near 0 and 180 degrees.
double angle_deg(const double a[3], const double b[3]) {
    double c[3];
    cross(a, b, c);
    return std::atan2(norm(c), dot(a, b)) / kRadiansPerDegree;
}

void orbit_frame(const double pos[3], const double vel[3], Mat3 m) {
    const double flatfac = (1.0 - kFlattening) * (1.0 - kFlattening);
    const double r = norm(pos);
    // At r = kMeanRadius t equals flatfac, which gives the direction of the ellipsoid normal; far
    // out t tends to 1, the geocentric direction.
    const double t = (flatfac * kMeanRadius + r - kMeanRadius) / r;
    double x[3] = {-t * pos[0], -t * pos[1], -pos[2]};
    unit(x);
    // Adds the earth's rotation cross pos, giving the inertial velocity still expressed in
    // earth-fixed axes.
    const double vi[3] = {vel[0] - kRotationRate * pos[1], vel[1] + kRotationRate * pos[0], vel[2]};
    double z[3], y[3];
    cross(vi, x, z);
    unit(z);
    // No unit call is needed, since z and x are perpendicular unit vectors. For pos along +X and
    // flight along +Y, x is -X, z is +Z and y is -Y, against the flight.
    cross(z, x, y);
    for (int c = 0; c < 3; ++c) {
        m[0][c] = x[c];
        m[1][c] = y[c];
        m[2][c] = z[c];
    }
}

void attitude_matrix(const double ypr[3], Mat3 m) {
    const double yaw = ypr[0] * kRadiansPerDegree, roll = ypr[1] * kRadiansPerDegree,
                 pitch = ypr[2] * kRadiansPerDegree;
    const double cy = std::cos(yaw), sy = std::sin(yaw);
    const double cr = std::cos(roll), sr = std::sin(roll);
    const double cp = std::cos(pitch), sp = std::sin(pitch);
    const Mat3 x = {{1, 0, 0}, {0, cy, sy}, {0, -sy, cy}};
    const Mat3 y = {{cr, 0, sr}, {0, 1, 0}, {-sr, 0, cr}};
    const Mat3 z = {{cp, -sp, 0}, {sp, cp, 0}, {0, 0, 1}};
    Mat3 yz;
    mat_mul(y, z, yz);
    // An orbit-frame vector meets pitch first, then roll, then yaw; changing the order changes the
    // attitude. X is frame_rotation about axis 1 by +yaw, while Y and Z match it with the angle
    // negated.
    mat_mul(x, yz, m);
}

// The axis e must have unit length, or the result is no rotation. With 90 degrees about axis 3,
// (1, 0, 0) maps to (0, -1, 0).
void frame_rotation(const double e[3], double ang_deg, Mat3 m) {
    // Transpose of the rotation of a vector by ang about e (Rodrigues).
    const double c = std::cos(ang_deg * kRadiansPerDegree),
                 s = std::sin(ang_deg * kRadiansPerDegree), v = 1.0 - c;
    const double x = e[0], y = e[1], z = e[2];
    const Mat3 r = {{x * x * v + c, x * y * v - z * s, x * z * v + y * s},
                    {x * y * v + z * s, y * y * v + c, y * z * v - x * s},
                    {x * z * v - y * s, y * z * v + x * s, z * z * v + c}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = r[j][i];
}

}  // namespace zuzivurez::simulator
