#include "sibling/orbit_engine/propagator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sibling/earth_time/daynum.h"
#include "sibling/numeric/vecmat.h"
#include "sibling/text_io/fortran_io.h"
#include "sibling/orbit_engine/mean_elements.h"

namespace zuzivurez::sibling {
namespace {

// Lagrange points for interpolating the one-minute grid: degree 9 keeps
// the error at micrometres for a low orbit.
constexpr int kInterpolationPoints = 10;

bool all_finite(const double* x, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(x[i])) return false;
    }
    return true;
}

// Inertial state at t from the grid (tsap, asap) by Lagrange
// interpolation over the points nearest to t; outside the grid the end
// points extrapolate.
void interpolate(const double* tsap, const double (*asap)[6], int nstp, double t, double out[6]) {
    const int points = std::min(kInterpolationPoints, nstp);
    const double x = (t - tsap[0]) / kOutputInterval;
    const double low = std::isfinite(x) ? std::floor(x) - (points / 2 - 1) : 0.0;
    const int first = static_cast<int>(std::clamp(low, 0.0, static_cast<double>(nstp - points)));
    std::fill(out, out + 6, 0.0);
    for (int j = first; j < first + points; ++j) {
        double w = 1.0;
        for (int m = first; m < first + points; ++m) {
            if (m != j) w *= (t - tsap[m]) / (tsap[j] - tsap[m]);
        }
        for (int c = 0; c < 6; ++c) out[c] += w * asap[j][c];
    }
}

// Earth-fixed state at t of the grid.
void earth_fixed_at(const FrameTable& frames, const double* tsap, const double (*asap)[6],
                    int nstp, double t, double out[6]) {
    double in[6], rot[3][3];
    interpolate(tsap, asap, nstp, t, in);
    frames.rotation(t, rot);
    rotate_to_earth_fixed(rot, in, out);
}

// Span [first, last] of the finite fix times.
void fix_span(int ngps, const double* gpsec, double offset, double& first, double& last) {
    first = std::numeric_limits<double>::infinity();
    last = -std::numeric_limits<double>::infinity();
    for (int n = 0; n < ngps; ++n) {
        if (std::isfinite(gpsec[n])) {
            first = std::min(first, gpsec[n] + offset);
            last = std::max(last, gpsec[n] + offset);
        }
    }
    if (first > last) first = last = offset;
}

// Integration from the osculating state of the mean elements; t_fail
// the time reached when it fails.
bool propagate(PropagatorWork& work, const ForceModel& model, double step, const double elem[6],
               int32_t iyinit, int32_t idinit, double secinit, int32_t nstp, double* tsap,
               double (*asap)[6], double& t_fail) {
    double osc[6], y0[6];
    mean_to_osculating(elem, kElementConstants, osc);
    elements_to_state(osc, kElementConstants.gm, y0);
    EpochDay epoch;
    make_epoch_day(iyinit, idinit, epoch);
    return integrate_orbit(work.field, work.frames, epoch, model, step, secinit, y0, nstp, tsap,
                           asap, t_fail);
}

}  // namespace

bool propagate_elements(PropagatorWork& work, const ForceModel& model, double step,
                        const double elem[6], int32_t iyinit, int32_t idinit, double secinit,
                        int32_t nstp, double* tsap, double (*asap)[6]) {
    double t_fail = 0.0;
    return propagate(work, model, step, elem, iyinit, idinit, secinit, nstp, tsap, asap, t_fail);
}

void asaps(PropagatorWork& work, int32_t li, int32_t mi, int32_t /*iplt*/, const double orbupd[6],
           int32_t iyinit, int32_t idinit, double secinit, int32_t nstp, double cdrg,
           double* tsap, double (*asap)[6], int32_t& ier) {
    ier = 1;
    const int degree = std::clamp(li, 0, kFieldDegree);
    work.model = ForceModel{degree, std::clamp(mi, 0, degree), cdrg, true};
    if (nstp < 1 || nstp > kMaxSteps) {
        fio::message_list({"ASAPS: number of steps", nstp, "outside 1 to", kMaxSteps});
        return;
    }
    for (int k = 0; k < nstp; ++k) {
        tsap[k] = secinit + kOutputInterval * k;
        std::fill(asap[k], asap[k] + 6, 0.0);
    }
    if (!all_finite(orbupd, 6) || !std::isfinite(secinit) || !std::isfinite(cdrg)) {
        fio::message_list({"ASAPS: elements, epoch or drag coefficient not finite"});
        return;
    }
    if (!(orbupd[1] >= 0.0 && orbupd[1] < 1.0)) {
        fio::message_list({"ASAPS: eccentricity", orbupd[1], "outside 0 <= e < 1"});
        return;
    }
    if (!(orbupd[0] > kElementConstants.radius)) {
        fio::message_list({"ASAPS: semi-major axis", orbupd[0], "km not above the earth radius"});
        return;
    }
    double t_fail = 0.0;
    if (!propagate(work, work.model, kDefaultStep, orbupd, iyinit, idinit, secinit, nstp, tsap,
                   asap, t_fail)) {
        fio::message_list({"ASAPS: integration failed at", t_fail,
                           "s of the epoch day (orbit decayed or not finite)"});
        return;
    }
    ier = 0;
}

void asap_rot_int(PropagatorWork& work, int32_t nstp, int32_t iyinit, int32_t idinit,
                  const double* tsap, const double (*asap)[6], int32_t ngps, int32_t igyr,
                  int32_t igday, const double* gpsec, double (*vecs)[6]) {
    ngps = std::clamp(ngps, 0, kMaxFixes);
    if (nstp < 1) {
        for (int n = 0; n < ngps; ++n) std::fill(vecs[n], vecs[n] + 6, 0.0);  // no orbit to give
        return;
    }
    if (ngps == 0) return;
    nstp = std::min(nstp, kMaxSteps);
    EpochDay epoch;
    make_epoch_day(iyinit, idinit, epoch);
    const double offset = seconds_between(iyinit, idinit, 0.0, igyr, igday, 0.0);
    double first = 0.0, last = 0.0;
    fix_span(ngps, gpsec, offset, first, last);
    work.frames.build(epoch, first, last);
    for (int n = 0; n < ngps; ++n) {
        earth_fixed_at(work.frames, tsap, asap, nstp, gpsec[n] + offset, vecs[n]);
    }
}

void asap_rots(int32_t iyinit, int32_t idinit, const double* tsap, const double (*asap)[6],
               int32_t nstp, double (*vecs)[6]) {
    nstp = std::min(nstp, kMaxSteps);
    if (nstp < 1) return;
    EpochDay epoch;
    make_epoch_day(iyinit, idinit, epoch);
    FrameTable frames;
    frames.build(epoch, tsap[0], tsap[nstp - 1]);
    for (int k = 0; k < nstp; ++k) {
        double rot[3][3];
        frames.rotation(tsap[k], rot);
        rotate_to_earth_fixed(rot, asap[k], vecs[k]);
    }
}

void pderiv(PropagatorWork& work, int32_t ngps, int32_t igyr, int32_t igday, const double* gpsec,
            const double (*/*vecs*/)[6], const double orbupd[6], int32_t iyinit, int32_t idinit,
            double secinit, double (*driv)[3][6]) {
    // Half-widths of the central differences (km, -, degrees): large
    // enough that rounding in the propagation is negligible, small enough
    // that the positions stay linear in them over days.
    constexpr double kDelta[6] = {1e-2, 1e-5, 1e-3, 1e-3, 1e-2, 1e-3};
    // The partials come from the field truncated to this degree and order,
    // with drag but without the sun and moon: their relative error stays
    // near 1e-5, far below what the iterated fit notices, at a fraction of
    // the cost.
    constexpr int kPartialsDegree = 4;

    std::copy(orbupd, orbupd + 6, work.estimate.elements);
    work.estimate.year = iyinit;
    work.estimate.day = idinit;
    work.estimate.sec = secinit;
    ngps = std::clamp(ngps, 0, kMaxFixes);
    if (ngps == 0) return;
    const double offset = seconds_between(iyinit, idinit, 0.0, igyr, igday, 0.0);
    double first = 0.0, last = 0.0;
    fix_span(ngps, gpsec, offset, first, last);
    const double span = std::ceil(std::max(0.0, last - secinit) / kOutputInterval);
    const int nstp = static_cast<int>(
        std::min(span + kInterpolationPoints / 2 + 1, static_cast<double>(kMaxSteps)));
    ForceModel model = work.model;
    model.degree = std::min(model.degree, kPartialsDegree);
    model.order = std::min(model.order, kPartialsDegree);
    model.lunisolar = false;

    for (int e = 0; e < 6; ++e) {
        double raised[6], lowered[6];
        std::copy(orbupd, orbupd + 6, raised);
        std::copy(orbupd, orbupd + 6, lowered);
        raised[e] += kDelta[e];
        lowered[e] -= kDelta[e];
        if (e == 1) lowered[1] = std::max(0.0, lowered[1]);  // e stays non-negative
        if (e == 4) {
            // The argument of perigee moves with the argument of latitude held.
            raised[5] -= kDelta[4];
            lowered[5] += kDelta[4];
        }
        const double width = raised[e] - lowered[e];
        bool ok = propagate_elements(work, model, kDefaultStep, raised, iyinit, idinit, secinit,
                                     nstp, work.tsap, work.asap);
        for (int n = 0; n < ngps && ok; ++n)
            earth_fixed_at(work.frames, work.tsap, work.asap, nstp, gpsec[n] + offset,
                           work.raised[n]);
        ok = ok && propagate_elements(work, model, kDefaultStep, lowered, iyinit, idinit, secinit,
                                      nstp, work.tsap, work.asap);
        for (int n = 0; n < ngps; ++n) {
            double fix[6] = {};
            if (ok) earth_fixed_at(work.frames, work.tsap, work.asap, nstp, gpsec[n] + offset, fix);
            for (int c = 0; c < 3; ++c) {
                // A failed propagation leaves the element to the a-priori weight.
                driv[n][c][e] = ok ? (work.raised[n][c] - fix[c]) / width : 0.0;
                work.velocity_partials[n][c][e] =
                    ok ? (work.raised[n][c + 3] - fix[c + 3]) / width : 0.0;
            }
        }
    }
}

int fitgps(PropagatorWork& work, int32_t ngps, const double (*gpsvec)[6], const int32_t* nsig,
           const double (*vecs)[6], const double (*driv)[3][6], const double /*s0*/[6],
           double updorb[6]) {
    constexpr double kEditFactor = 3.0;  // fixes beyond this many RMS are edited out
    constexpr int kEditPasses = 2;
    constexpr int kMinKept = 6;          // editing never leaves fewer fixes
    // A receiver's velocity is good to about a centimetre per second where
    // its position is good to ten metres (Doppler against code ranges).
    constexpr double kVelocityPerPosition = 1e-3;  // (km/s) / km
    // No velocity of a solution is this far off an orbit its position
    // fits (kilometres off along the track turn the velocity by metres per
    // second): a solution without velocity (zeros) or a broken one.
    constexpr double kLargestVelocityResidual = 0.05;  // km/s
    std::fill(updorb, updorb + 6, 0.0);
    ngps = std::clamp(ngps, 0, kMaxFixes);

    // Residual lengths; NaN marks a fix without finite residual or partials.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    for (int n = 0; n < ngps; ++n) {
        double* r = work.residual[n];
        for (int c = 0; c < 6; ++c) r[c] = gpsvec[n][c] - vecs[n][c];
        work.distance[n] = all_finite(&driv[n][0][0], 18) ? std::hypot(r[0], r[1], r[2]) : kNaN;
        const double speed_error = std::hypot(r[3], r[4], r[5]);
        work.speed_error[n] = all_finite(&work.velocity_partials[n][0][0], 18) &&
                                      speed_error <= kLargestVelocityResidual
                                  ? speed_error
                                  : kNaN;
    }
    // Marks in keep the fixes of `candidates` whose residual length lies
    // within three RMS of those kept, twice over, and gives their count
    // and RMS.
    const auto edit = [&](const double* length, const bool* candidates, bool* keep, double& rms) {
        // Fixes within limit (all finite ones for an infinite limit).
        const auto select = [&](double limit, bool apply, double& within_rms) {
            int kept = 0;
            double sum_sq = 0.0;
            for (int n = 0; n < ngps; ++n) {
                const bool in = (candidates == nullptr || candidates[n]) && length[n] <= limit;
                if (apply) keep[n] = in;
                if (in) {
                    ++kept;
                    sum_sq += length[n] * length[n];
                }
            }
            within_rms = kept > 0 ? std::sqrt(sum_sq / kept) : 0.0;
            return kept;
        };
        int kept = select(std::numeric_limits<double>::infinity(), true, rms);
        for (int pass = 0; pass < kEditPasses && rms > 0.0; ++pass) {
            double edited_rms = 0.0;
            const int within = select(kEditFactor * rms, false, edited_rms);
            if (within < kMinKept || within == kept) break;
            kept = select(kEditFactor * rms, true, rms);
        }
        return kept;
    };
    double rms = 0.0, speed_rms = 0.0;
    const int used = edit(work.distance, nullptr, work.used, rms);
    edit(work.speed_error, work.used, work.velocity_used, speed_rms);

    // The prior: the starting elements with the weights of how well they
    // are known by the time of the data.
    double weight[6] = {}, offset[6] = {};
    if (work.prior.given) {
        const ElementsPrior& prior = work.prior;
        fit_difference(prior.elements, work.estimate.elements, offset);
        double predicted[6];
        prediction_variance(prior.elements, prior.cdrg, prior.age, predicted);
        for (int e = 0; e < 6; ++e) weight[e] = 1.0 / (prior.variance[e] + predicted[e]);
    }
    double normal[6][6] = {}, rhs[6] = {};
    double misfit = 0.0;  // weighted squares of residuals and prior offsets
    for (int e = 0; e < 6; ++e) {
        normal[e][e] = weight[e];
        rhs[e] = weight[e] * offset[e];
        misfit += weight[e] * offset[e] * offset[e];
    }
    int observations = 0;
    const auto observe = [&](const double* a, double residual, double w) {
        misfit += w * residual * residual;
        ++observations;
        for (int i = 0; i < 6; ++i) {
            rhs[i] += w * a[i] * residual;
            for (int j = 0; j < 6; ++j) normal[i][j] += w * a[i] * a[j];
        }
    };
    for (int n = 0; n < ngps; ++n) {
        if (!work.used[n]) continue;
        // Position sigma of a fix: 30 m with four satellites or fewer,
        // falling by 4 m per further satellite to 10 m from nine on; the
        // velocity of the same solution is good to kVelocityPerPosition
        // times that.
        const double sigma = 1e-3 * (30.0 - 4.0 * std::clamp(nsig[n] - 4, 0, 5));
        const double sigma_v = kVelocityPerPosition * sigma;
        for (int c = 0; c < 3; ++c) observe(driv[n][c], work.residual[n][c], 1.0 / (sigma * sigma));
        if (!work.velocity_used[n]) continue;
        for (int c = 0; c < 3; ++c)
            observe(work.velocity_partials[n][c], work.residual[n][c + 3],
                    1.0 / (sigma_v * sigma_v));
    }
    double covariance[6][6];
    if (solve_normal_equations(normal, rhs, updorb, covariance)) {
        // The covariance assumes the sigmas above; residuals larger than
        // they say (after the correction, per component) widen it.
        double remaining = misfit;
        for (int e = 0; e < 6; ++e) remaining -= updorb[e] * rhs[e];
        const double variance_factor =
            observations > 0 ? std::max(1.0, remaining / observations) : 1.0;
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 6; ++j)
                work.estimate.covariance[i][j] = variance_factor * covariance[i][j];
        work.estimate.covariance_valid = used > 0;
    } else {
        std::fill(updorb, updorb + 6, 0.0);
        work.estimate.covariance_valid = false;
        fio::message_list({"FITGPS: normal equations singular, no correction"});
    }
    fio::message_list({"FITGPS: rms residual (km) =", rms, "fixes used", used});
    return used;
}

void vec2mean(const double state[6], double ge, double aj2, const double /*orbupd*/[6],
              double orbend[6], int32_t& ier) {
    double osc[6];
    const ElementConstants constants{ge, aj2, kElementConstants.radius};
    if (!(ge > 0.0) || !std::isfinite(aj2) || !state_to_elements(state, ge, osc) ||
        !osculating_to_mean(osc, constants, orbend)) {
        std::fill(orbend, orbend + 6, 0.0);  // no stale elements for the store
        ier = 1;
        return;
    }
    ier = 0;
}

}  // namespace zuzivurez::sibling
