#include "simulator/sensors.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sibling/earth_time/constants.h"
#include "sibling/numeric/angles.h"

namespace zuzivurez::simulator {
namespace {

using sibling::kRadiansPerDegree;
constexpr double kRe = sibling::kWgs84EquatorialRadius;
constexpr double kWgs84Polar = sibling::kWgs84PolarRadius;

// The navigation's horizon surface: flattening 1/185 less 1/640 of the
// sun's polar component, equatorial radius 4.5 km lower and centre
// 11.5 km higher per unit of it.
constexpr double kHorizonFlattening = 1.0 / 185.0;
constexpr double kHorizonFlatteningSun = 1.0 / 640.0;
constexpr double kHorizonRadiusSun = 4.5;
constexpr double kHorizonCentreSun = 11.5;

// Azimuth steps of the search for the cone's horizon crossings.
constexpr int kAzimuthSteps = 720;
constexpr int kBisections = 60;

// Linkage: crank radius and the squared sums of its arms (see the
// instrument's tilt telemetry description), and the zero offset.
constexpr double kCrank = 1.025;
constexpr double kA1 = 51.290367126464844, kB1 = 14.530399322509766;
constexpr double kA2 = 37.05062484741211, kB2 = 12.299999237060547;
constexpr double kCoupler2 = 16.56490135192871;
constexpr double kTiltZero = 35.068;
// Crank angles (degrees) of the two readings: the zero of the first
// reading, the gain of the second, and the offset of each crank.
constexpr double kReading1Zero = 1.5, kCrank1Offset = 80.0;
constexpr double kCrank2Gain = 0.964, kCrank2Offset = 235.0;
// The readings path: value23 from 51 to 224 while value22 falls from 197
// to 55, both inside the plausible range (48, 225) of a moving instrument.
constexpr double kPath23[2] = {51.0, 224.0};
constexpr double kPath22[2] = {197.0, 55.0};

// Tangency function of the cone direction at azimuth psi: positive when
// the line of sight meets the surface in front, negative when it misses;
// continuous through the horizontal direction.
struct Cone {
    double axis_x[3], axis_y[3], axis_z[3];  // scanner axes, earth-fixed
    double sk, ck;
    double q[3];  // scaled position relative to the centre
    double scale[3];

    double tangency(double psi) const {
        double w[3];
        const double cp = std::cos(psi) * sk, sp = std::sin(psi) * sk;
        for (int k = 0; k < 3; ++k)
            w[k] = (cp * axis_x[k] + sp * axis_y[k] + ck * axis_z[k]) * scale[k];
        const double qw = dot(q, w), ww = dot(w, w), qq = dot(q, q);
        return qw < 0.0 ? (qw * qw - ww * (qq - 1.0)) / ww : -(qq - 1.0) - qw * qw / ww;
    }
};

double bisect(const Cone& cone, double lo, double hi) {
    const bool lo_positive = cone.tangency(lo) > 0.0;
    for (int it = 0; it < kBisections; ++it) {
        const double mid = 0.5 * (lo + hi);
        if ((cone.tangency(mid) > 0.0) == lo_positive)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

double wrap360(double d) { return d - 360.0 * std::floor(d / 360.0); }

}  // namespace

bool sun_angles(const SensorGeometry& g, int s, const double sun_body[3], bool sunlit,
                double fov_tangent, double angles[2]) {
    if (!sunlit) return false;
    double v[3];
    mat_t_vec(g.sunmat[s], sun_body, v);
    if (v[0] <= 0.0) return false;
    const double ta = v[1] / v[0], tb = v[2] / v[0];
    if (std::fabs(ta) > fov_tangent || std::fabs(tb) > fov_tangent) return false;
    // The navigation forms tangent = angle * scale - bias.
    angles[0] = (ta + g.sunbias[s][0]) / g.sunscl[s][0];
    angles[1] = (tb + g.sunbias[s][1]) / g.sunscl[s][1];
    return true;
}

HorizonEllipsoid horizon_surface(HorizonSurface kind, double sunz, double height_km) {
    if (kind == HorizonSurface::wgs84_raised)
        return {kRe + height_km, kWgs84Polar + height_km, 0.0};
    const double f = kHorizonFlattening - sunz * kHorizonFlatteningSun;
    const double a = kRe - kHorizonRadiusSun * sunz;
    return {a, a * (1.0 - f), kHorizonCentreSun * sunz};
}

bool horizon_width_phase(const SensorGeometry& g, int s, const double pos[3], const Mat3 body,
                         const HorizonEllipsoid& surface, double& width, double& phase) {
    Cone cone{};
    const double kappa = g.hscone_deg[s] * kRadiansPerDegree;
    cone.sk = std::sin(kappa);
    cone.ck = std::cos(kappa);
    double* axes[3] = {cone.axis_x, cone.axis_y, cone.axis_z};
    for (int c = 0; c < 3; ++c) {
        const double in_body[3] = {g.hsmat[s][0][c], g.hsmat[s][1][c], g.hsmat[s][2][c]};
        mat_t_vec(body, in_body, axes[c]);
    }
    cone.scale[0] = cone.scale[1] = 1.0 / surface.a;
    cone.scale[2] = 1.0 / surface.b;
    const double rel[3] = {pos[0], pos[1], pos[2] - surface.zc};
    for (int k = 0; k < 3; ++k) cone.q[k] = rel[k] * cone.scale[k];

    const double step = 2.0 * std::numbers::pi / kAzimuthSteps;
    int entries = 0, exits = 0;
    double enter = 0.0, leave = 0.0;
    double prev = cone.tangency(0.0);
    for (int i = 1; i <= kAzimuthSteps; ++i) {
        const double psi = i * step;
        const double cur = cone.tangency(psi);
        if ((prev > 0.0) != (cur > 0.0)) {
            const double root = bisect(cone, psi - step, psi);
            if (cur > 0.0) {
                enter = root;
                ++entries;
            } else {
                leave = root;
                ++exits;
            }
        }
        prev = cur;
    }
    if (entries != 1 || exits != 1) return false;
    width = wrap360((leave - enter) / kRadiansPerDegree);
    phase = wrap360(enter / kRadiansPerDegree + 0.5 * width);
    return true;
}

double linkage_angle(double value22, double value23) {
    const double t1 = (value23 - kReading1Zero + kCrank1Offset) * kRadiansPerDegree;
    const double e = std::sqrt(kA1 - kB1 * std::cos(t1));
    const double t2 = (kCrank2Gain * value22 + kCrank2Offset) * kRadiansPerDegree;
    const double f = std::sqrt(kA2 - kB2 * std::cos(t2));
    const double gamma =
        std::acos(std::clamp((e * e + f * f - kCoupler2) / (2.0 * e * f), -1.0, 1.0));
    const double lambda = std::asin(kCrank * std::sin(t1) / e);
    const double mu = std::asin(kCrank * std::sin(t2) / f);
    return (gamma - lambda - mu) / kRadiansPerDegree - kTiltZero;
}

void tilt_readings(double angle, double& value22, double& value23) {
    auto at = [](double u, double& v22, double& v23) {
        v23 = kPath23[0] + u * (kPath23[1] - kPath23[0]);
        v22 = kPath22[0] + u * (kPath22[1] - kPath22[0]);
    };
    double lo = 0.0, hi = 1.0;
    for (int it = 0; it < kBisections; ++it) {
        const double mid = 0.5 * (lo + hi);
        double v22, v23;
        at(mid, v22, v23);
        if (linkage_angle(v22, v23) < angle)
            lo = mid;
        else
            hi = mid;
    }
    at(0.5 * (lo + hi), value22, value23);
}

}  // namespace zuzivurez::simulator
