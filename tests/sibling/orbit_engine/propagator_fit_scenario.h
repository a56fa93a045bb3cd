// Orbit determination as the set-up runs it, for the fit test and its
// benchmark: a truth orbit from a finer, higher-degree run, a 100-minute
// span of GPS fixes every 10 s with 15 m noise per axis a day after the
// elements' epoch, and the caller's fit loop.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "sibling/orbit_engine/element_uncertainty.h"
#include "sibling/orbit_engine/orbit_integrator.h"
#include "sibling/orbit_engine/propagator.h"

namespace zuzivurez::sibling::testing_support {

using State = std::array<double, 6>;

inline double (*rows(std::vector<State>& v))[6] { return reinterpret_cast<double (*)[6]>(v.data()); }

struct FitOutcome {
    bool converged = false;
    int iterations = 0;
    double elements[6] = {};
    double rms_against_truth = 0.0;  // km, over the fixes
};

struct FitScenario {
    static constexpr double kTruth[6] = {7077.7, 0.0011, 98.2, 100.0, 90.0, 30.0};
    static constexpr int32_t kYear = 2024, kDay = 100;
    static constexpr double kSecinit = 7200.0;
    static constexpr int kFixes = 600;
    // The first fix 23 hours after the epoch, on the next day's time base.
    static constexpr double kFirstFix = kSecinit + 23 * 3600.0 - 86400.0;

    int32_t igyr = kYear, igday = kDay + 1;
    std::vector<double> gpsec = std::vector<double>(kFixes);
    std::vector<State> truth = std::vector<State>(kFixes);
    std::vector<State> gpsvec = std::vector<State>(kFixes);
    std::vector<int32_t> nsig = std::vector<int32_t>(kFixes, 7);
    int nstp = 0;

    // Fills truth and fixes; false when the truth run fails.
    bool build(PropagatorWork& work) {
        for (int n = 0; n < kFixes; ++n) gpsec[n] = kFirstFix + 10.0 * n;
        nstp = static_cast<int>((gpsec.back() + 86400.0 - kSecinit) / 60.0 + 90.0);
        std::vector<double> tsap(nstp);
        std::vector<State> asap(nstp);
        // Field to degree 36 and a step of 15 s; the fit uses 21 and 30 s.
        if (!propagate_elements(work, ForceModel{36, 36, 1.0, true}, 15.0, kTruth, kYear, kDay,
                                kSecinit, nstp, tsap.data(), rows(asap))) {
            return false;
        }
        asap_rot_int(work, nstp, kYear, kDay, tsap.data(), rows(asap), kFixes, igyr, igday,
                     gpsec.data(), rows(truth));
        std::mt19937 random(20240409);
        std::normal_distribution<double> noise(0.0, 0.015);  // km per axis
        for (int n = 0; n < kFixes; ++n) {
            for (int c = 0; c < 6; ++c) gpsvec[n][c] = truth[n][c] + (c < 3 ? noise(random) : 0.0);
        }
        return true;
    }

    // The caller's loop: propagate, correct with its limits, apply with
    // M += du - dw, until every correction is within its tolerance or ten
    // iterations have run.  The start is known as a seed of ordinary
    // accuracy is, as get_elements would say of it.
    FitOutcome fit(PropagatorWork& work, const double start[6]) {
        ElementsPrior& prior = work.prior;
        prior.given = true;
        std::copy(start, start + 6, prior.elements);
        double sigma[6];
        if (!seeded_sigmas_of_elements(start, kSeedAccuracy, sigma)) return {};
        for (int k = 0; k < 6; ++k) prior.variance[k] = sigma[k] * sigma[k];
        prior.cdrg = 1.0;
        prior.age = gpsec.front() + 86400.0 - kSecinit;
        const double updtol[6] = {0.002, 1e-5, 0.001, 0.001, 0.1, 0.001};
        const double s0[6] = {10000, 4000000, 4000000, 400000, 400000, 400000};
        FitOutcome out;
        std::copy(start, start + 6, out.elements);
        std::vector<double> tsap(nstp);
        std::vector<State> asap(nstp), vecs(kFixes);
        std::vector<std::array<std::array<double, 6>, 3>> driv(kFixes);
        auto* partials = reinterpret_cast<double (*)[3][6]>(driv.data());
        int32_t ier = 0;
        asaps(work, 21, 21, 0, out.elements, kYear, kDay, kSecinit, nstp, 1.0, tsap.data(),
              rows(asap), ier);
        while (ier == 0 && out.iterations < 10 && !out.converged) {
            asap_rot_int(work, nstp, kYear, kDay, tsap.data(), rows(asap), kFixes, igyr, igday,
                         gpsec.data(), rows(vecs));
            pderiv(work, kFixes, igyr, igday, gpsec.data(), rows(vecs), out.elements, kYear, kDay,
                   kSecinit, partials);
            double upd[6];
            fitgps(work, kFixes, rows(gpsvec), nsig.data(), rows(vecs), partials, s0, upd);
            if (std::fabs(upd[0]) > 500 * updtol[0] || std::fabs(upd[5]) > 500 * updtol[5]) {
                for (int i = 1; i < 5; ++i) upd[i] = 0.0;
            } else {
                for (int i = 1; i < 5; ++i) {
                    upd[i] = std::clamp(upd[i], -500 * updtol[i], 500 * updtol[i]);
                }
            }
            if (out.elements[1] + upd[1] < 0.0) upd[1] = -out.elements[1];
            for (int i = 0; i < 5; ++i) out.elements[i] += upd[i];
            out.elements[5] += upd[5] - upd[4];
            out.converged = true;
            for (int i = 0; i < 6; ++i) out.converged = out.converged && std::fabs(upd[i]) <= updtol[i];
            asaps(work, 21, 21, 0, out.elements, kYear, kDay, kSecinit, nstp, 1.0, tsap.data(),
                  rows(asap), ier);
            ++out.iterations;
        }
        asap_rot_int(work, nstp, kYear, kDay, tsap.data(), rows(asap), kFixes, igyr, igday,
                     gpsec.data(), rows(vecs));
        double sum = 0.0;
        for (int n = 0; n < kFixes; ++n) {
            for (int c = 0; c < 3; ++c) sum += std::pow(vecs[n][c] - truth[n][c], 2);
        }
        out.rms_against_truth = std::sqrt(sum / kFixes);
        return out;
    }

    // About 1 km away at the epoch: 0.4 km in a, 0.5 km across the track
    // through i and the node, 0.6 km along it; 140 km along the track by
    // the time of the fixes.
    static void displaced_start(double start[6]) {
        const double offset[6] = {0.4, 0.0, 0.004, -0.004, 0.0, 0.005};
        for (int i = 0; i < 6; ++i) start[i] = kTruth[i] + offset[i];
    }
};

}  // namespace zuzivurez::sibling::testing_support
