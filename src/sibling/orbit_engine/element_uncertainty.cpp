#include "sibling/orbit_engine/element_uncertainty.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sibling/numeric/angles.h"
#include "sibling/orbit_engine/mean_elements.h"
#include "sibling/orbit_engine/orbit_integrator.h"

namespace zuzivurez::sibling {
namespace {

// Along-track acceleration the force model leaves out besides the error
// of its drag (solar radiation pressure on the nominal spacecraft, about
// 5e-8 m/s^2, mostly cancels over a revolution; what eclipses leave of
// it, and tides), km/s^2.
constexpr double kUnmodelledAcceleration = 1e-11;
// The static atmosphere's density is off by up to its own size over a
// solar cycle: the drag acceleration is uncertain by this share of itself.
constexpr double kDragUncertainty = 1.0;
// The force model's other approximations (the field beyond the degree
// propagated, the analytic sun and moon) displace the spacecraft by a few
// metres in every direction, a displacement the elements must be free to
// follow however well their record knew them, km.
constexpr double kModelDisplacement = 0.005;

// Half-widths of the central differences of the mean-element conversion:
// far above its rounding (1e-11 km in a), far below the accuracies carried.
constexpr double kPositionStep = 1e-2;  // km
constexpr double kVelocityStep = 1e-5;  // km/s

// Below this sine of the inclination the node is taken as free as on an
// orbit inclined by about a degree (it is undefined on an equatorial one).
constexpr double kSmallSine = 0.02;

double wrap_degrees(double d) { return d - 360.0 * std::floor((d + 180.0) / 360.0); }

bool mean_of_state(const double state[6], double mean[6]) {
    double osc[6];
    return state_to_elements(state, kElementConstants.gm, osc) &&
           osculating_to_mean(osc, kElementConstants, mean);
}

// Rate of u per km of a, degrees per second: the mean motion's sensitivity.
double latitude_rate_per_km(const double elem[6]) {
    const double a = elem[0];
    const double n = std::sqrt(kElementConstants.gm / (a * a * a));
    return -1.5 * n / a * kDegreesPerRadian;
}

}  // namespace

void fit_difference(const double to[6], const double from[6], double diff[6]) {
    diff[0] = to[0] - from[0];
    diff[1] = to[1] - from[1];
    for (int k = 2; k < 5; ++k) diff[k] = wrap_degrees(to[k] - from[k]);
    diff[5] = wrap_degrees((to[4] + to[5]) - (from[4] + from[5]));
}

bool seeded_sigmas(const double state[6], const StateAccuracy& accuracy, double sigma[6]) {
    double variance[6] = {};
    for (int j = 0; j < 6; ++j) {
        const double step = j < 3 ? kPositionStep : kVelocityStep;
        const double error = j < 3 ? accuracy.position_km : accuracy.velocity_kms;
        double raised[6], lowered[6], up[6], down[6], diff[6];
        for (int c = 0; c < 6; ++c) raised[c] = lowered[c] = state[c];
        raised[j] += step;
        lowered[j] -= step;
        if (!mean_of_state(raised, up) || !mean_of_state(lowered, down)) return false;
        fit_difference(up, down, diff);
        for (int k = 0; k < 6; ++k) {
            const double partial = diff[k] / (2.0 * step);
            variance[k] += partial * partial * error * error;
        }
    }
    for (int k = 0; k < 6; ++k) sigma[k] = std::sqrt(variance[k]);
    return true;
}

bool seeded_sigmas_of_elements(const double elem[6], const StateAccuracy& accuracy,
                               double sigma[6]) {
    double osc[6], state[6];
    mean_to_osculating(elem, kElementConstants, osc);
    elements_to_state(osc, kElementConstants.gm, state);
    return seeded_sigmas(state, accuracy, sigma);
}

void prediction_variance(const double elem[6], double cdrg, double age, double variance[6]) {
    const double a = elem[0];
    const double v = std::sqrt(kElementConstants.gm / a);
    const double incl = elem[2] / kDegreesPerRadian;
    // The drag at the orbit's mean height, on the equator.
    const double state[6] = {a, 0.0, 0.0, 0.0, v * std::cos(incl), v * std::sin(incl)};
    double drag[3] = {0.0, 0.0, 0.0};
    add_drag(cdrg, state, drag);
    const double f =
        kDragUncertainty * std::hypot(drag[0], drag[1], drag[2]) + kUnmodelledAcceleration;
    const double n = v / a;
    const double sigma_a = 2.0 * f * age / n;                   // km
    const double sigma_u = 1.5 * f * age * age / a * kDegreesPerRadian;  // degrees
    // The model's displacement as angles seen from the centre, and as
    // eccentricity (whose perigee is then free on a circular orbit).
    const double angle = kModelDisplacement / a * kDegreesPerRadian;
    const double e = elem[1];
    const double node = angle / std::max(std::fabs(std::sin(incl)), kSmallSine);
    const double perigee = e > 0.0 ? angle / e : std::numeric_limits<double>::infinity();
    variance[0] = sigma_a * sigma_a;
    variance[1] = std::pow(kModelDisplacement / a, 2);
    variance[2] = angle * angle;
    variance[3] = node * node;
    variance[4] = perigee * perigee;
    variance[5] = sigma_u * sigma_u + angle * angle;
}

void carry_covariance(const double elem[6], double dt, double covariance[6][6]) {
    const double k = latitude_rate_per_km(elem) * dt;
    // u' = u + k a: row and column 6 take k times row and column 1.
    const double c00 = covariance[0][0];
    const double c50 = covariance[5][0];
    for (int j = 0; j < 5; ++j) {
        covariance[5][j] += k * covariance[0][j];
        covariance[j][5] = covariance[5][j];
    }
    covariance[5][5] += 2.0 * k * c50 + k * k * c00;
}

}  // namespace zuzivurez::sibling
