// Orbit determination as the set-up runs it: day-old elements fitted to a
// 100-minute span of noisy GPS fixes from a finer, higher-degree truth
// orbit; and the status of bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "driver/context.h"
#include "sibling/orbit_integrator.h"
#include "sibling/propagator.h"

namespace zuzivurez::sibling {
namespace {

using State = std::array<double, 6>;

// std::array<double, 6> holds just its six doubles, so the vector's storage reads as the
// double[][6] table that the propagator functions take. The pointer is good only until the vector
// is resized or destroyed.
double (*rows(std::vector<State>& v))[6] { return reinterpret_cast<double (*)[6]>(v.data()); }

int count_lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// Semi-major axis in km, eccentricity, then inclination, node, argument of perigee and mean
// anomaly in degrees. Corrections, tolerances and weights are indexed in the same order.
constexpr double kTruth[6] = {7077.7, 0.0011, 98.2, 100.0, 90.0, 30.0};
constexpr int32_t kYear = 2024, kDay = 100;
constexpr double kSecinit = 7200.0;

// The caller's loop: propagate, correct with limits, apply with
// M += du - dw, until every correction is within its tolerance.
struct FitOutcome {
    bool converged = false;
    int iterations = 0;
    double elements[6];
};

class FitTest : public testing::Test {
protected:
    // Must stay declared before work, which is a reference into this context; members are
    // initialised in declaration order.
    std::unique_ptr<Context> ctx = make_context();
    PropagatorWork& work = ctx->propagator;

    // Fixes every 10 s over 100 minutes, from 23 hours after the epoch,
    // on the next day's time base.
    static constexpr int kFixes = 600;
    // 7200 + 82800 - 86400 = 3600, so the first fix falls at 01:00 of igday, the day after the
    // epoch day.
    static constexpr double kFirstFix = kSecinit + 23 * 3600.0 - 86400.0;
    int32_t igyr = kYear, igday = kDay + 1;
    std::vector<double> gpsec = std::vector<double>(kFixes);
    std::vector<State> truth = std::vector<State>(kFixes);
    std::vector<State> gpsvec = std::vector<State>(kFixes);
    std::vector<int32_t> nsig = std::vector<int32_t>(kFixes, 7);
    int nstp = 0;

    // Builds the one-minute truth grid, interpolates it to the fix times in the earth-fixed frame,
    // and adds noise to give the observations. Both truth and gpsvec are therefore earth-fixed, as
    // are the vecs they are compared with in fit.
    void SetUp() override {
        for (int n = 0; n < kFixes; ++n) gpsec[n] = kFirstFix + 10.0 * n;
        // The last fix is at 3600 + 5990 = 9590 s, or 88790 s after the epoch: 1479.8 minutes.
        // Adding 90 and truncating gives 1569 outputs, so the grid runs well past the last fix and
        // interpolation has points on both sides.
        nstp = static_cast<int>((gpsec.back() + 86400.0 - kSecinit) / 60.0 + 90.0);
        // Truth: field to degree 36 and a step of 15 s (the fit uses 21 and 30 s).
        std::vector<double> tsap(nstp);
        std::vector<State> asap(nstp);
        ASSERT_TRUE(propagate_elements(work, ForceModel{36, 36, 1.0, true}, 15.0, kTruth, kYear,
                                       kDay, kSecinit, nstp, tsap.data(), rows(asap)));
        asap_rot_int(work, nstp, kYear, kDay, tsap.data(), rows(asap), kFixes, igyr, igday,
                     gpsec.data(), rows(truth));
        // A fixed seed repeats the same noise on each run, which the count of exactly 597 kept
        // fixes relies on.
        std::mt19937 random(20240409);
        std::normal_distribution<double> noise(0.0, 0.015);  // km per component
        for (int n = 0; n < kFixes; ++n) {
            // Velocities are copied without noise, and no random number is drawn for them.
            for (int c = 0; c < 6; ++c) gpsvec[n][c] = truth[n][c] + (c < 3 ? noise(random) : 0.0);
        }
    }

    // Each pass linearises about the current elements: orbit at the fixes, partials there, then
    // one correction. asaps runs once before the loop and again after each correction, so asap
    // matches out.elements whenever it is read, including after the loop.
    FitOutcome fit(const double start[6], std::string& output) {
        const double updtol[6] = {0.002, 1e-5, 0.001, 0.001, 0.1, 0.001};
        const double s0[6] = {10000, 4000000, 4000000, 400000, 400000, 400000};
        FitOutcome out;
        std::copy(start, start + 6, out.elements);
        std::vector<double> tsap(nstp);
        std::vector<State> asap(nstp), vecs(kFixes);
        // Laid out without gaps as [fix][component][element], the shape in which pderiv fills the
        // partials and fitgps reads them.
        std::vector<std::array<std::array<double, 6>, 3>> driv(kFixes);
        auto* partials = reinterpret_cast<double (*)[3][6]>(driv.data());
        int32_t ier = 0;
        testing::internal::CaptureStdout();
        asaps(work, 21, 21, 0, out.elements, kYear, kDay, kSecinit, nstp, 1.0, tsap.data(),
              rows(asap), ier);
        EXPECT_EQ(ier, 0);
        while (out.iterations < 10 && !out.converged) {
            asap_rot_int(work, nstp, kYear, kDay, tsap.data(), rows(asap), kFixes, igyr, igday,
                         gpsec.data(), rows(vecs));
            pderiv(work, kFixes, igyr, igday, gpsec.data(), rows(vecs), out.elements, kYear, kDay,
                   kSecinit, partials);
            double upd[6];
            fitgps(work, kFixes, rows(gpsvec), nsig.data(), rows(vecs), partials, s0, upd);
            // With a correction over 1 km in a (500 * 0.002) or 0.5 degrees in the last element,
            // only those two are applied and the other four wait for a later pass. Such a pass
            // cannot count as converged, since the large correction is itself over its tolerance.
            if (std::fabs(upd[0]) > 500 * updtol[0] || std::fabs(upd[5]) > 500 * updtol[5]) {
                for (int i = 1; i < 5; ++i) upd[i] = 0.0;
            } else {
                for (int i = 1; i < 5; ++i) upd[i] = std::clamp(upd[i], -500 * updtol[i], 500 * updtol[i]);
            }
            // Stops at a circular orbit, as asaps rejects a negative eccentricity: with e = 0.0011
            // and a correction of -0.002, the correction becomes -0.0011.
            if (out.elements[1] + upd[1] < 0.0) upd[1] = -out.elements[1];
            for (int i = 0; i < 5; ++i) out.elements[i] += upd[i];
            // upd[5] corrects the sum of argument of perigee and mean anomaly. Taking off upd[4],
            // just added to the perigee, makes that sum change by exactly upd[5].
            out.elements[5] += upd[5] - upd[4];
            out.converged = true;
            // Tests the corrections as applied, after the limits. A NaN fails the comparison, so
            // it never passes for convergence.
            for (int i = 0; i < 6; ++i) out.converged = out.converged && std::fabs(upd[i]) <= updtol[i];
            asaps(work, 21, 21, 0, out.elements, kYear, kDay, kSecinit, nstp, 1.0, tsap.data(),
                  rows(asap), ier);
            EXPECT_EQ(ier, 0);
            ++out.iterations;
        }
        output = testing::internal::GetCapturedStdout();
        asap_rot_int(work, nstp, kYear, kDay, tsap.data(), rows(asap), kFixes, igyr, igday,
                     gpsec.data(), rows(vecs));
        fitted = vecs;
        return out;
    }

    // Root mean square of the three-dimensional distance, not of one component, and taken against
    // the noise-free truth. Noise of 15 m per component is about 26 m by this measure, so the 20 m
    // limit asks for a fit better than a single fix.
    double rms_against_truth() const {
        double sum = 0.0;
        for (int n = 0; n < kFixes; ++n) {
            for (int c = 0; c < 3; ++c) sum += std::pow(fitted[n][c] - truth[n][c], 2);
        }
        return std::sqrt(sum / kFixes);
    }

    std::vector<State> fitted;
};

TEST_F(FitTest, DayOldDisplacedElementsConvergeOnTheTruth) {
    // About 1 km away at the epoch: 0.4 km in a, 0.5 km across the track
    // through i and the node, 0.6 km along it; 140 km along the track by
    // the time of the fixes.
    const double start[6] = {kTruth[0] + 0.4, kTruth[1], kTruth[2] + 0.004, kTruth[3] - 0.004,
                             kTruth[4], kTruth[5] + 0.005};
    // Three wild fixes that the editing must remove.
    for (int n : {100, 250, 400}) gpsvec[n][0] += 5.0;
    std::string output;
    const FitOutcome out = fit(start, output);
    EXPECT_TRUE(out.converged);
    EXPECT_LE(out.iterations, 5);
    EXPECT_LT(rms_against_truth(), 0.020);
    // One line per iteration; the last names the fixes kept.
    EXPECT_EQ(count_lines(output), out.iterations);
    const std::string last = output.substr(output.rfind(" FITGPS:"));
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(last.rfind(" FITGPS: rms residual (km) = ", 0), 0u) << last;
    EXPECT_NE(last.find(" fixes used 597\n"), std::string::npos) << last;
}

TEST_F(FitTest, NoFixesAndNoWeightsGiveNoCorrection) {
    const double s0[6] = {};
    // Filled with ones so that the zeros checked below must have been written by fitgps.
    double upd[6] = {1, 1, 1, 1, 1, 1};
    testing::internal::CaptureStdout();
    fitgps(work, 0, rows(gpsvec), nsig.data(), rows(gpsvec), nullptr, s0, upd);
    const std::string output = testing::internal::GetCapturedStdout();
    for (double u : upd) EXPECT_EQ(u, 0.0);
    EXPECT_EQ(output,
              " FITGPS: normal equations singular, no correction\n"
              " FITGPS: rms residual (km) = 0.0 fixes used 0\n");
}

TEST_F(FitTest, BadInputGivesAStatusAndOneMessage) {
    const double nan = std::nan("");
    struct Case {
        const char* what;
        double elements[6];
        int32_t nstp;
        const char* message;  // start of the message line
    };
    const Case cases[] = {
        {"non-finite", {kTruth[0], nan, 98.2, 100, 90, 30}, 10, " ASAPS: elements, epoch or drag"},
        {"negative e", {kTruth[0], -0.01, 98.2, 100, 90, 30}, 10, " ASAPS: eccentricity -0.01"},
        {"e = 1", {kTruth[0], 1.0, 98.2, 100, 90, 30}, 10, " ASAPS: eccentricity 1.0"},
        {"inside the earth", {6000.0, 0.0, 98.2, 100, 90, 30}, 10, " ASAPS: semi-major axis 6000.0"},
        {"no steps", {kTruth[0], 0.001, 98.2, 100, 90, 30}, 0, " ASAPS: number of steps 0"},
        {"beyond capacity", {kTruth[0], 0.001, 98.2, 100, 90, 30}, kMaxSteps + 1,
         " ASAPS: number of steps 16001"},
        {"perigee in the earth", {6900.0, 0.1, 98.2, 100, 90, 30}, 200,
         " ASAPS: integration failed at"},
    };
    std::vector<double> tsap(kMaxSteps);
    std::vector<State> asap(kMaxSteps, State{9, 9, 9, 9, 9, 9});
    for (const Case& c : cases) {
        int32_t ier = 0;
        testing::internal::CaptureStdout();
        asaps(work, 21, 21, 0, c.elements, kYear, kDay, kSecinit, c.nstp, 1.0, tsap.data(),
              rows(asap), ier);
        const std::string output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ier, 1) << c.what;
        EXPECT_EQ(count_lines(output), 1) << c.what << ": " << output;
        EXPECT_EQ(output.rfind(c.message, 0), 0u) << c.what << ": " << output;
        // No state of an earlier call is left behind.
        if (c.nstp >= 1 && c.nstp <= kMaxSteps) {
            EXPECT_EQ(asap[c.nstp - 1][0], 0.0) << c.what;
        }
    }

    const double hyperbolic[6] = {7000.0, 0.0, 0.0, 0.0, 12.0, 0.0};
    const double not_finite[6] = {7000.0, nan, 0.0, 0.0, 7.5, 0.0};
    for (const double* state : {hyperbolic, not_finite}) {
        double orbend[6] = {1, 1, 1, 1, 1, 1};
        int32_t ier = 0;
        vec2mean(state, 398600.5, 0.0010826269863173366, kTruth, orbend, ier);
        EXPECT_EQ(ier, 1);
        for (double x : orbend) EXPECT_EQ(x, 0.0);
    }
}

}  // namespace
}  // namespace zuzivurez::sibling
