/*
 * Advances a satellite state in fixed steps and records it once per output interval. Lagrange
 * polynomials are first integrated, as constant expressions, into weights for three formulas that
 * share one scheme: start-up, predictor and corrector. integrate_orbit builds the frame table,
 * wraps it in Forces, lets start fill the first twelve points with their derivatives, and then
 * steps onward with those derivatives held in a ring buffer. Forces::prepare must run for a time
 * before derivative is called at it, which lets several trial states at one time share the
 * rotation and the sun and moon. A state rejected by sound ends the run with false.
 */
#include "sibling/orbit_engine/orbit_integrator.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "sibling/earth_time/constants.h"
#include "sibling/orbit_engine/atmosphere.h"
#include "sibling/orbit_engine/lunisolar.h"

namespace zuzivurez::sibling {
namespace {

constexpr int kOrder = 12;  // points of the predictor's history
constexpr double kJ2000 = 2451545.0;
constexpr double kDaysPerCentury = 36525.0;

// Nominal ballistic factor Cd A / m of the spacecraft, m^2/kg, scaled by
// cdrg; the factor 1000 turns rho * B (1/m) into 1/km.
constexpr double kBallisticFactor = 0.01;
constexpr double kDragScale = 0.5 * kBallisticFactor * 1000.0;
// The drag model's height is above the WGS-84 ellipsoid.
constexpr double kEllipsoidRadius = kWgs84EquatorialRadius;  // km
constexpr double kFlattening = kWgs84Flattening;

// Integral over [lo, hi] of the Lagrange basis polynomial of node i of
// `nodes`, in long double so that the weights are exact to double
// rounding.
template <std::size_t N>
constexpr long double lagrange_integral(const std::array<long double, N>& nodes, int i,
                                        long double lo, long double hi) {
    // Multiplies out the basis polynomial one factor (x - nodes[j]) / (nodes[i] - nodes[j]) at a
    // time. With nodes {0, -1}, i = 0 gives 1 + x, whose integral over [0, 1] is 1.5, and i = 1
    // gives -x with -0.5: the two-point Adams-Bashforth weights. The nodes must be distinct, or
    // scale divides by zero.
    std::array<long double, N> poly{};  // coefficients, lowest degree first
    poly[0] = 1.0L;
    int degree = 0;
    for (int j = 0; j < static_cast<int>(N); ++j) {
        if (j == i) continue;
        const long double scale = 1.0L / (nodes[i] - nodes[j]);
        // Runs downward because the product is formed in place: poly[d - 1] must still hold the
        // coefficient from before this factor when poly[d] is computed.
        for (int d = degree + 1; d >= 0; --d) {
            const long double lower = d > 0 ? poly[d - 1] : 0.0L;
            const long double here = d <= degree ? poly[d] : 0.0L;
            poly[d] = (lower - nodes[j] * here) * scale;
        }
        ++degree;
    }
    // At degree d, phi and plo hold hi and lo to the power d + 1, as the antiderivative of x^d
    // needs.
    long double sum = 0.0L, phi = hi, plo = lo;
    for (int d = 0; d <= degree; ++d) {
        sum += poly[d] * (phi - plo) / (d + 1);
        phi *= hi;
        plo *= lo;
    }
    return sum;
}

// Predictor: y(n+1) = y(n) + h sum_i p[i] f(n - i).
constexpr std::array<double, kOrder> predictor_weights() {
    std::array<long double, kOrder> nodes{};
    // Nodes are in units of h with step n at 0, so the step being taken is the interval [0, 1] and
    // the weights do not depend on h.
    for (int i = 0; i < kOrder; ++i) nodes[i] = -i;
    std::array<double, kOrder> w{};
    for (int i = 0; i < kOrder; ++i) w[i] = static_cast<double>(lagrange_integral(nodes, i, 0.0L, 1.0L));
    return w;
}

// Corrector: y(n+1) = y(n) + h sum_i c[i] f(n + 1 - i).
constexpr std::array<double, kOrder + 1> corrector_weights() {
    std::array<long double, kOrder + 1> nodes{};
    // Node 0 lies at 1, the new point itself, so weight 0 belongs to the derivative at the
    // predicted state; the other twelve are the predictor's nodes.
    for (int i = 0; i <= kOrder; ++i) nodes[i] = 1 - i;
    std::array<double, kOrder + 1> w{};
    for (int i = 0; i <= kOrder; ++i) {
        w[i] = static_cast<double>(lagrange_integral(nodes, i, 0.0L, 1.0L));
    }
    return w;
}

// Start-up: y(j) = y(0) + h sum_i s[j][i] f(i) for the first kOrder points.
constexpr std::array<std::array<double, kOrder>, kOrder> startup_weights() {
    std::array<long double, kOrder> nodes{};
    for (int i = 0; i < kOrder; ++i) nodes[i] = i;
    std::array<std::array<double, kOrder>, kOrder> w{};
    // Row 0 stays zero because y(0) is given. Each other row uses all twelve nodes, including
    // those later than j, so the formula is implicit and start has to iterate it.
    for (int j = 1; j < kOrder; ++j) {
        for (int i = 0; i < kOrder; ++i) {
            w[j][i] = static_cast<double>(lagrange_integral(nodes, i, 0.0L, static_cast<long double>(j)));
        }
    }
    return w;
}

constexpr auto kPredictor = predictor_weights();
constexpr auto kCorrector = corrector_weights();
constexpr auto kStartup = startup_weights();

// What the forces need of one instant.
struct Instant {
    double t = 0.0;
    double rot[3][3] = {};  // inertial -> earth-fixed
    double sun[3] = {};     // inertial, km
    double moon[3] = {};
};

// Keeps references to the field, frame table and epoch, which must outlive it, but its own copy of
// the model. The TT offset is taken once, at the start of the epoch day, and used for every
// instant.
class Forces {
public:
    Forces(const GravityField& field, const FrameTable& frames, const EpochDay& epoch,
           const ForceModel& model)
        : field_(field), frames_(frames), epoch_(epoch), model_(model),
          tt_offset_(tt_minus_utc_days(epoch.jd0, 0.0)) {}

    void prepare(double t, Instant& at) const {
        at.t = t;
        frames_.rotation(t, at.rot);
        // Without lunisolar forces the sun and moon vectors keep their previous contents;
        // derivative does not read them in that case.
        if (!model_.lunisolar) return;
        sun_and_moon(epoch_, tt_offset_, t, at.sun, at.moon);
    }

    // dy = (velocity, acceleration) of the state y at the instant.
    void derivative(const Instant& at, const double y[6], double dy[6]) const {
        double ref[3], aef[3];
        for (int i = 0; i < 3; ++i) {
            ref[i] = at.rot[i][0] * y[0] + at.rot[i][1] * y[1] + at.rot[i][2] * y[2];
        }
        field_.acceleration(model_.degree, model_.order, ref, aef);
        double acc[3];
        for (int i = 0; i < 3; ++i) {
            // The indices of rot are swapped here: the transpose of a rotation is its inverse, so
            // this turns the earth-fixed acceleration back into the inertial frame before the
            // other forces are added.
            acc[i] = at.rot[0][i] * aef[0] + at.rot[1][i] * aef[1] + at.rot[2][i] * aef[2];
        }
        if (model_.cdrg != 0.0) add_drag(model_.cdrg, y, acc);
        if (model_.lunisolar) {
            add_third_body(kSunGM, at.sun, y, acc);
            add_third_body(kMoonGM, at.moon, y, acc);
        }
        for (int i = 0; i < 3; ++i) {
            dy[i] = y[i + 3];
            dy[i + 3] = acc[i];
        }
    }

private:
    // The origin is the earth's centre, which the body also accelerates, so that pull (the ks
    // term) is subtracted from the pull on the satellite (the kd term). What remains is the small
    // tidal difference; dropping ks would leave a large spurious acceleration.
    static void add_third_body(double gm, const double s[3], const double y[6], double acc[3]) {
        const double d[3] = {s[0] - y[0], s[1] - y[1], s[2] - y[2]};
        const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        const double s2 = s[0] * s[0] + s[1] * s[1] + s[2] * s[2];
        const double kd = gm / (d2 * std::sqrt(d2));
        const double ks = gm / (s2 * std::sqrt(s2));
        for (int i = 0; i < 3; ++i) acc[i] += kd * d[i] - ks * s[i];
    }

    const GravityField& field_;
    const FrameTable& frames_;
    const EpochDay& epoch_;
    ForceModel model_;
    double tt_offset_;
};

bool sound(const double y[6]) {
    for (int i = 0; i < 6; ++i) {
        if (!std::isfinite(y[i])) return false;
    }
    // The comparison is strict, so a state exactly at kDecayRadius already counts as decayed.
    return y[0] * y[0] + y[1] * y[1] + y[2] * y[2] > kDecayRadius * kDecayRadius;
}

// One classical Runge-Kutta step, for the first guess of the start-up.
void runge_kutta_step(const Forces& forces, double t, double h, const double y[6], double out[6]) {
    // The out array may be the same as y, as start relies on: y is last read component by
    // component in the final loop, after all four slopes are known. The midpoint instant is
    // prepared once for both middle slopes.
    Instant at;
    double k[4][6], tmp[6];
    forces.prepare(t, at);
    forces.derivative(at, y, k[0]);
    forces.prepare(t + 0.5 * h, at);
    for (int i = 0; i < 6; ++i) tmp[i] = y[i] + 0.5 * h * k[0][i];
    forces.derivative(at, tmp, k[1]);
    for (int i = 0; i < 6; ++i) tmp[i] = y[i] + 0.5 * h * k[1][i];
    forces.derivative(at, tmp, k[2]);
    forces.prepare(t + h, at);
    for (int i = 0; i < 6; ++i) tmp[i] = y[i] + h * k[2][i];
    forces.derivative(at, tmp, k[3]);
    for (int i = 0; i < 6; ++i) {
        out[i] = y[i] + h / 6.0 * (k[0][i] + 2.0 * (k[1][i] + k[2][i]) + k[3][i]);
    }
}

// The first kOrder points y[j] = y(t0 + j h) and their derivatives f[j].
bool start(const Forces& forces, double t0, double h, double y[kOrder][6], double f[kOrder][6]) {
    constexpr int kGuessSubsteps = 4;
    constexpr int kMaxSweeps = 40;
    constexpr double kSettled = 1e-13;  // relative change of the points that ends the sweeps
    Instant at[kOrder];
    // The instants depend on time alone, so they are prepared once and reused by every sweep.
    for (int j = 0; j < kOrder; ++j) forces.prepare(t0 + j * h, at[j]);
    // Each guess continues from the previous point in four substeps; with h = 30 s they are 7.5 s
    // long.
    for (int j = 1; j < kOrder; ++j) {
        double tmp[6];
        std::copy(y[j - 1], y[j - 1] + 6, tmp);
        for (int s = 0; s < kGuessSubsteps; ++s) {
            const double hs = h / kGuessSubsteps;
            runge_kutta_step(forces, t0 + (j - 1) * h + s * hs, hs, tmp, tmp);
        }
        std::copy(tmp, tmp + 6, y[j]);
    }
    for (int j = 0; j < kOrder; ++j) {
        if (!sound(y[j])) return false;
        forces.derivative(at[j], y[j], f[j]);
    }
    // Position and velocity changes are judged against their own initial magnitudes; c / 3 below
    // picks entry 0 for components 0 to 2 and entry 1 for 3 to 5.
    const double scale[2] = {std::hypot(y[0][0], y[0][1], y[0][2]),
                             std::hypot(y[0][3], y[0][4], y[0][5])};
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        double change = 0.0;
        // All points are updated from the derivatives of the previous sweep, which are refreshed
        // in a separate loop afterwards.
        for (int j = 1; j < kOrder; ++j) {
            for (int c = 0; c < 6; ++c) {
                double sum = 0.0;
                for (int i = 0; i < kOrder; ++i) sum += kStartup[j][i] * f[i][c];
                const double next = y[0][c] + h * sum;
                change = std::max(change, std::fabs(next - y[j][c]) / scale[c / 3]);
                y[j][c] = next;
            }
        }
        for (int j = 1; j < kOrder; ++j) {
            if (!sound(y[j])) return false;
            forces.derivative(at[j], y[j], f[j]);
        }
        // Tested after the derivatives are refreshed, so that f matches the final y when the loop
        // ends; the main loop takes f over as its history.
        if (change < kSettled) break;
    }
    return true;
}

}  // namespace

void add_drag(double cdrg, const double y[6], double acc[3]) {
    const double r = std::sqrt(y[0] * y[0] + y[1] * y[1] + y[2] * y[2]);
    const double sin_lat = y[2] / r;
    // The ellipsoid's radius is approximated to first order in the flattening, from the geocentric
    // latitude: the full equatorial radius at the equator and (1 - kFlattening) times it at a
    // pole.
    const double height = r - kEllipsoidRadius * (1.0 - kFlattening * sin_lat * sin_lat);
    // Velocity relative to the atmosphere, which turns with the earth.
    const double vr[3] = {y[3] + kEarthRotationRate * y[1], y[4] - kEarthRotationRate * y[0],
                          y[5]};
    const double speed = std::sqrt(vr[0] * vr[0] + vr[1] * vr[1] + vr[2] * vr[2]);
    // One factor of speed here and the vector vr below make the drag quadratic in the relative
    // velocity; the minus sign opposes it.
    const double k = -kDragScale * cdrg * atmospheric_density(height) * speed;
    for (int i = 0; i < 3; ++i) acc[i] += k * vr[i];
}

void sun_and_moon(const EpochDay& epoch, double tt_offset, double t, double sun[3],
                  double moon[3]) {
    // Julian centuries of TT since J2000. Subtracting kJ2000 first removes the large common part
    // of the Julian date before the fractions of a day are added.
    const double centuries =
        (epoch.jd0 - kJ2000 + (t / kSecondsPerDay + tt_offset)) / kDaysPerCentury;
    double sun2000[3], moon2000[3];
    sun_position(centuries, sun2000);
    moon_position(centuries, moon2000);
    for (int i = 0; i < 3; ++i) {
        // The same epoch-day matrix applies for every t, so the result stays in one non-rotating
        // frame through the whole integration.
        sun[i] = epoch.npb0[i][0] * sun2000[0] + epoch.npb0[i][1] * sun2000[1] +
                 epoch.npb0[i][2] * sun2000[2];
        moon[i] = epoch.npb0[i][0] * moon2000[0] + epoch.npb0[i][1] * moon2000[1] +
                  epoch.npb0[i][2] * moon2000[2];
    }
}

bool integrate_orbit(const GravityField& field, FrameTable& frames, const EpochDay& epoch,
                     const ForceModel& model, double step, double t0, const double y0[6], int nout,
                     double* tout, double (*yout)[6], double& t_fail) {
    // The step is recomputed so that a whole number of steps fills an output interval: 30 gives 2
    // steps of 30 s, and any step too long to fit is cut to 60 s.
    const int per_output = std::max(1, static_cast<int>(std::lround(kOutputInterval / step)));
    const double h = kOutputInterval / per_output;
    const int last = (nout - 1) * per_output;  // steps to integrate
    // The start-up evaluates kOrder points even for a short run. With 5 outputs at 30 s, last is
    // 8, yet the table must reach step 11.
    frames.build(epoch, t0, t0 + std::max(last, kOrder - 1) * h);
    const Forces forces(field, frames, epoch, model);

    // Times and zeros are written beforehand, so an early return leaves the outputs not reached at
    // zero.
    for (int k = 0; k < nout; ++k) {
        tout[k] = t0 + kOutputInterval * k;
        std::fill(yout[k], yout[k] + 6, 0.0);
    }
    // A failure in the initial state or the start-up reports t0, and no output state has been
    // copied by then.
    t_fail = t0;

    // History of derivatives: f[n % kOrder] belongs to step n.
    double y[kOrder][6], f[kOrder][6];
    std::copy(y0, y0 + 6, y[0]);
    if (!sound(y[0]) || !start(forces, t0, h, y, f)) return false;
    // The bound on last keeps start-up points beyond a short request from being written past the
    // end of yout.
    for (int j = 0; j < kOrder && j <= last; ++j) {
        if (j % per_output == 0) std::copy(y[j], y[j] + 6, yout[j / per_output]);
    }

    double current[6];
    std::copy(y[kOrder - 1], y[kOrder - 1] + 6, current);
    Instant at;
    for (int n = kOrder - 1; n < last; ++n) {
        double pred[6], fp[6], next[6];
        for (int c = 0; c < 6; ++c) {
            double sum = 0.0;
            // Since n is at least 11 and i at most 11, the index is never negative. At n = 11 the
            // sum runs from slot 11, the newest, down to slot 0.
            for (int i = 0; i < kOrder; ++i) sum += kPredictor[i] * f[(n - i) % kOrder][c];
            pred[c] = current[c] + h * sum;
        }
        // Both evaluations of this step, at the predicted and at the corrected state, lie at the
        // same time and share this instant.
        forces.prepare(t0 + (n + 1) * h, at);
        forces.derivative(at, pred, fp);
        for (int c = 0; c < 6; ++c) {
            double sum = kCorrector[0] * fp[c];
            // Reads the same twelve slots as the predictor, including the oldest, so the new
            // derivative may be stored only after this sum.
            for (int i = 1; i <= kOrder; ++i) sum += kCorrector[i] * f[(n + 1 - i) % kOrder][c];
            next[c] = current[c] + h * sum;
        }
        // Checked before the state is stored or evaluated, so an unsound state reaches neither the
        // history nor the outputs.
        if (!sound(next)) {
            t_fail = at.t;
            return false;
        }
        // The slot of step n + 1 - kOrder, no longer needed, takes step n + 1.
        forces.derivative(at, next, f[(n + 1) % kOrder]);
        std::copy(next, next + 6, current);
        if ((n + 1) % per_output == 0) std::copy(next, next + 6, yout[(n + 1) / per_output]);
    }
    t_fail = t0 + last * h;
    return true;
}

}  // namespace zuzivurez::sibling
