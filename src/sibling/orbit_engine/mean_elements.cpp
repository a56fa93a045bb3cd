/*
 * Converts between position and velocity, osculating elements and mean elements, the last two
 * differing by the short-period effect of J2. Going from mean to osculating adds a correction
 * evaluated at the mean elements; the way back repeats that correction until the mean elements
 * settle. A state thus passes through state_to_elements and then osculating_to_mean, and returns
 * through mean_to_osculating and then elements_to_state. Element arrays hold km and degrees, while
 * the corrections use nonsingular elements in radians, which stay smooth on a circular orbit.
 */
#include "sibling/orbit_engine/mean_elements.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "sibling/numeric/angles.h"

namespace zuzivurez::sibling {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Samples of the mean anomaly per revolution for the Fourier expansion
// of the J2 rates; 64 resolve their harmonics far beyond the rounding
// level for eccentricities up to about 0.3.
constexpr int kSamples = 64;
// One short of half the samples, so 31: at harmonic 32 every sine sample is zero and the factor 2
// / kSamples no longer holds.
constexpr int kHarmonics = kSamples / 2 - 1;

// Nonsingular elements: a (km), q1 = e cos w, q2 = e sin w, i, node and
// the mean argument of latitude lambda = w + M (radians).
constexpr int kParts = 6;
using Nonsingular = std::array<double, kParts>;
// The order is fixed: short_period fills its rate rows by the plain numbers 0 to 5, and
// osculating_to_mean treats part 0 apart as the one in km.
enum Part { kA, kQ1, kQ2, kInc, kNode, kLambda };

// fmod keeps the sign of x, hence the extra turn for a negative remainder: -30 gives 330, 725
// gives 5.
double wrap_degrees(double x) {
    const double y = std::fmod(x, 360.0);
    return y < 0.0 ? y + 360.0 : y;
}

// Eccentric anomaly of mean anomaly m (Newton's method).
double eccentric_anomaly(double m, double e) {
    double ea = m + e * std::sin(m);
    for (int k = 0; k < 50; ++k) {
        const double step = (ea - e * std::sin(ea) - m) / (1.0 - e * std::cos(ea));
        ea -= step;
        // On a circular orbit the first step is 0 and m comes back unchanged; elsewhere rounding
        // may hold the step above this limit, and the count of 50 then ends the loop.
        if (std::fabs(step) < 1e-15) break;
    }
    return ea;
}

Nonsingular to_nonsingular(const double elem[6]) {
    const double w = elem[4] * kRadiansPerDegree;
    return {elem[0],
            elem[1] * std::cos(w),
            elem[1] * std::sin(w),
            elem[2] * kRadiansPerDegree,
            elem[3] * kRadiansPerDegree,
            (elem[4] + elem[5]) * kRadiansPerDegree};
}

// The mean anomaly is lambda less w. With w = 350 and M = 20 degrees lambda is 370, atan2 gives w
// = -10, and 380 wraps to M = 20. At e = 0 the perigee is set to 0 and M takes all of lambda.
void from_nonsingular(const Nonsingular& x, double elem[6]) {
    const double e = std::hypot(x[kQ1], x[kQ2]);
    const double w = e > 0.0 ? std::atan2(x[kQ2], x[kQ1]) : 0.0;
    elem[0] = x[kA];
    elem[1] = e;
    elem[2] = x[kInc] / kRadiansPerDegree;
    elem[3] = wrap_degrees(x[kNode] / kRadiansPerDegree);
    elem[4] = wrap_degrees(w / kRadiansPerDegree);
    elem[5] = wrap_degrees((x[kLambda] - w) / kRadiansPerDegree);
}

// First-order short-period J2 perturbations of the nonsingular elements
// at the mean elements x.
Nonsingular short_period(const Nonsingular& x, const ElementConstants& k) {
    const double a = x[kA], q1 = x[kQ1], q2 = x[kQ2];
    const double e = std::hypot(q1, q2);
    const double w = e > 0.0 ? std::atan2(q2, q1) : 0.0;
    const double cw = std::cos(w), sw = std::sin(w);
    const double eta = std::sqrt(1.0 - e * e);
    const double p = a * eta * eta;
    const double h = std::sqrt(k.gm * p);
    const double n = std::sqrt(k.gm / (a * a * a));
    const double si = std::sin(x[kInc]), ci = std::cos(x[kInc]);
    const double j2 = 1.5 * k.j2 * k.gm * k.radius * k.radius;

    double cos_table[kSamples], sin_table[kSamples];
    for (int j = 0; j < kSamples; ++j) {
        cos_table[j] = std::cos(kTwoPi * j / kSamples);
        sin_table[j] = std::sin(kTwoPi * j / kSamples);
    }

    // Rates of (a, q1, q2, i, node, lambda - n) along the mean ellipse.
    double rate[kParts][kSamples];
    // Equal steps of mean anomaly are equal steps of time, which the Fourier sums below rely on;
    // Kepler's equation turns each into a place on the ellipse.
    for (int j = 0; j < kSamples; ++j) {
        const double ea = eccentric_anomaly(kTwoPi * j / kSamples, e);
        const double ce = std::cos(ea), se = std::sin(ea);
        const double r = a * (1.0 - e * ce);
        const double cf = (ce - e) / (1.0 - e * ce), sf = eta * se / (1.0 - e * ce);
        const double cu = cw * cf - sw * sf, su = sw * cf + cw * sf;
        const double kr = j2 / (r * r * r * r);
        // Radial, transverse and normal J2 acceleration; the normal one
        // also divided by sin i and multiplied by cot i, which stay finite.
        const double ar = -kr * (1.0 - 3.0 * si * si * su * su);
        const double at = -kr * si * si * 2.0 * su * cu;
        const double an = -2.0 * kr * si * ci * su;
        const double an_over_si = -2.0 * kr * ci * su;
        const double an_cot = -2.0 * kr * ci * ci * su;
        const double ecf = q1 * cu + q2 * su, esf = q1 * su - q2 * cu;
        rate[0][j] = 2.0 * a * a / h * (esf * ar + p / r * at);
        rate[1][j] = (p * su * ar + ((p + r) * cu + r * q1) * at) / h + q2 * r * su * an_cot / h;
        rate[2][j] = (-p * cu * ar + ((p + r) * su + r * q2) * at) / h - q1 * r * su * an_cot / h;
        rate[3][j] = r * cu * an / h;
        rate[4][j] = r * su * an_over_si / h;
        // The factor (1 - eta) / e^2 is written as 1 / (1 + eta), so this rate stays finite at e =
        // 0.
        rate[5][j] = -2.0 * eta * r * ar / h - (p * ecf * ar - (p + r) * esf * at) / ((1.0 + eta) * h) -
                     r * su * an_cot / h;
    }

    // Integrate the oscillating part of every rate over time, dM = n dt;
    // lambda also gathers the mean motion's response to the oscillation of a.
    const double m = x[kLambda] - w;
    const double cm = std::cos(m), sm = std::sin(m);
    Nonsingular delta{};
    double ck = 1.0, sk = 0.0;  // cos kM, sin kM
    // Harmonic 0, the average rate, is skipped: it is the secular drift, which belongs to the mean
    // elements.
    for (int harmonic = 1; harmonic <= kHarmonics; ++harmonic) {
        const double c_next = ck * cm - sk * sm;
        sk = sk * cm + ck * sm;
        ck = c_next;
        for (int q = 0; q < kParts; ++q) {
            double cq = 0.0, sq = 0.0;
            for (int j = 0; j < kSamples; ++j) {
                const int phase = (harmonic * j) % kSamples;
                cq += rate[q][j] * cos_table[phase];
                sq += rate[q][j] * sin_table[phase];
            }
            cq *= 2.0 / kSamples;
            sq *= 2.0 / kSamples;
            delta[q] += (cq * sk - sq * ck) / (harmonic * n);
            if (q == kA) {
                // The mean motion changes by -1.5 n / a per km of a. Integrating the oscillation
                // of a once more brings the second division by the harmonic and turns the sign
                // positive.
                delta[kLambda] += 1.5 / a * (cq * ck + sq * sk) / (harmonic * harmonic * n);
            }
        }
    }
    return delta;
}

}  // namespace

bool state_to_elements(const double s[6], double gm, double elem[6]) {
    for (int k = 0; k < 6; ++k) {
        if (!std::isfinite(s[k])) return false;
    }
    const double r = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    const double v2 = s[3] * s[3] + s[4] * s[4] + s[5] * s[5];
    const double rv = s[0] * s[3] + s[1] * s[4] + s[2] * s[5];
    const double hv[3] = {s[1] * s[5] - s[2] * s[4], s[2] * s[3] - s[0] * s[5],
                          s[0] * s[4] - s[1] * s[3]};
    const double hxy = std::hypot(hv[0], hv[1]);
    const double hn = std::hypot(hxy, hv[2]);
    if (r <= 0.0 || hn <= 0.0) return false;
    // The orbit's energy gives a: infinite at escape speed, negative above it, and the negated
    // test below also turns away NaN. elem is written only after the last check, so a failure
    // leaves it as it was.
    const double a = 1.0 / (2.0 / r - v2 / gm);
    if (!(a > 0.0) || !std::isfinite(a)) return false;

    double ev[3];
    for (int k = 0; k < 3; ++k) ev[k] = ((v2 - gm / r) * s[k] - rv * s[k + 3]) / gm;
    // On an equatorial orbit both arguments are zero, yet atan2 still returns a definite angle;
    // perigee and u are measured from that same direction, so the elements stay consistent with
    // each other.
    const double node = std::atan2(hv[0], -hv[1]);
    const double cn = std::cos(node), sn = std::sin(node);
    // In-plane axes: towards the node and 90 degrees ahead of it.
    const double nx[3] = {cn, sn, 0.0};
    const double my[3] = {-hv[2] * sn / hn, hv[2] * cn / hn, (hv[0] * sn - hv[1] * cn) / hn};
    const double q1 = ev[0] * nx[0] + ev[1] * nx[1];
    const double q2 = ev[0] * my[0] + ev[1] * my[1] + ev[2] * my[2];
    const double e = std::hypot(q1, q2);
    if (!(e < 1.0)) return false;
    const double u = std::atan2(s[0] * my[0] + s[1] * my[1] + s[2] * my[2],
                                s[0] * nx[0] + s[1] * nx[1]);
    const double w = e > 0.0 ? std::atan2(q2, q1) : 0.0;
    const double f = u - w;
    // Both arguments lack the common positive factor 1 / (1 + e cos f), which does not alter the
    // angle or its quadrant.
    const double ea = std::atan2(std::sqrt(1.0 - e * e) * std::sin(f), e + std::cos(f));
    elem[0] = a;
    elem[1] = e;
    elem[2] = std::atan2(hxy, hv[2]) / kRadiansPerDegree;
    elem[3] = wrap_degrees(node / kRadiansPerDegree);
    elem[4] = wrap_degrees(w / kRadiansPerDegree);
    elem[5] = wrap_degrees((ea - e * std::sin(ea)) / kRadiansPerDegree);
    return true;
}

void elements_to_state(const double elem[6], double gm, double state[6]) {
    const double a = elem[0], e = elem[1];
    const double incl = elem[2] * kRadiansPerDegree, node = elem[3] * kRadiansPerDegree,
                 perigee = elem[4] * kRadiansPerDegree;
    const double ci = std::cos(incl), si = std::sin(incl);
    const double cn = std::cos(node), sn = std::sin(node);
    const double cw = std::cos(perigee), sw = std::sin(perigee);
    const double ea = eccentric_anomaly(elem[5] * kRadiansPerDegree, e);
    const double ce = std::cos(ea), se = std::sin(ea);
    const double eta = std::sqrt(1.0 - e * e);
    // Perifocal axes towards perigee (pv) and 90 degrees ahead (qv).
    const double pv[3] = {cn * cw - sn * sw * ci, sn * cw + cn * sw * ci, sw * si};
    const double qv[3] = {-cn * sw - sn * cw * ci, -sn * sw + cn * cw * ci, cw * si};
    const double x = a * (ce - e), y = a * eta * se;
    // The time derivative of Kepler's equation: the eccentric anomaly runs at n / (1 - e cos E),
    // fastest at perigee.
    const double edot = std::sqrt(gm / (a * a * a)) / (1.0 - e * ce);
    const double vx = -a * se * edot, vy = a * eta * ce * edot;
    for (int k = 0; k < 3; ++k) {
        state[k] = x * pv[k] + y * qv[k];
        state[k + 3] = vx * pv[k] + vy * qv[k];
    }
}

void mean_to_osculating(const double mean[6], const ElementConstants& k, double osc[6]) {
    Nonsingular x = to_nonsingular(mean);
    const Nonsingular d = short_period(x, k);
    for (int q = 0; q < kParts; ++q) x[q] += d[q];
    from_nonsingular(x, osc);
}

bool osculating_to_mean(const double osc[6], const ElementConstants& k, double mean[6]) {
    constexpr int kMaxIterations = 30;
    constexpr double kConverged = 1e-13;  // relative in a, radians in the others
    constexpr double kAcceptable = 1e-9;  // rounding may keep the last steps above kConverged
    const Nonsingular target = to_nonsingular(osc);
    Nonsingular x = target;
    double change = 0.0;
    for (int it = 0; it < kMaxIterations; ++it) {
        const Nonsingular d = short_period(x, k);
        // Each pass subtracts from the osculating target, not from the last x, so the corrections
        // do not pile up.
        Nonsingular next = target;
        for (int q = 0; q < kParts; ++q) next[q] -= d[q];
        // Tested before the next pass, because short_period takes roots that need a > 0 and e < 1.
        if (!(next[kA] > 0.0) || !(std::hypot(next[kQ1], next[kQ2]) < 1.0)) return false;
        change = std::fabs(next[kA] - x[kA]) / next[kA];
        for (int q = 1; q < kParts; ++q) change = std::max(change, std::fabs(next[q] - x[q]));
        x = next;
        if (change < kConverged) break;
    }
    // Decides the case where the passes ran out before kConverged: 1e-9 of a = 7000 km is 7 mm.
    // mean is written only beyond this test.
    if (!(change < kAcceptable)) return false;
    from_nonsingular(x, mean);
    return true;
}

}  // namespace zuzivurez::sibling
