// Orbit determination as the set-up runs it: day-old elements fitted to a
// 100-minute span of noisy GPS fixes from a finer, higher-degree truth
// orbit; and the status of bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "sibling/orbit_engine/element_uncertainty.h"
#include "sibling/orbit_engine/propagator.h"
#include "sibling/orbit_engine/propagator_fit_scenario.h"

namespace zuzivurez::sibling {
namespace {

using testing_support::FitOutcome;
using testing_support::FitScenario;
using testing_support::rows;
using testing_support::State;

int count_lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

constexpr const double* kTruth = FitScenario::kTruth;
constexpr int32_t kYear = FitScenario::kYear, kDay = FitScenario::kDay;
constexpr double kSecinit = FitScenario::kSecinit;

class PropagatorInputTest : public testing::Test {
protected:
    std::unique_ptr<PropagatorWork> work_storage = std::make_unique<PropagatorWork>();
    PropagatorWork& work = *work_storage;
};

class FitTest : public PropagatorInputTest {
protected:
    FitScenario scenario;

    void SetUp() override { ASSERT_TRUE(scenario.build(work)); }
};

TEST_F(FitTest, DayOldDisplacedElementsConvergeOnTheTruth) {
    double start[6];
    FitScenario::displaced_start(start);
    // Three wild fixes that the editing must remove.
    for (int n : {100, 250, 400}) scenario.gpsvec[n][0] += 5.0;
    testing::internal::CaptureStdout();
    const FitOutcome out = scenario.fit(work, start);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.converged);
    EXPECT_LE(out.iterations, 5);
    EXPECT_LT(out.rms_against_truth, 0.020);  // measured: about 1 m
    // One line per iteration; the last names the fixes kept.
    EXPECT_EQ(count_lines(output), out.iterations);
    const std::string last = output.substr(output.rfind(" FITGPS:"));
    EXPECT_EQ(last.rfind(" FITGPS: rms residual (km) = ", 0), 0u) << last;
    EXPECT_NE(last.find(" fixes used 597\n"), std::string::npos) << last;
}

TEST_F(PropagatorInputTest, NoFixesAndNoWeightsGiveNoCorrection) {
    const double s0[6] = {};
    double upd[6] = {1, 1, 1, 1, 1, 1};
    testing::internal::CaptureStdout();
    fitgps(work, 0, nullptr, nullptr, nullptr, nullptr, s0, upd);
    const std::string output = testing::internal::GetCapturedStdout();
    for (double u : upd) EXPECT_EQ(u, 0.0);
    EXPECT_EQ(output,
              " FITGPS: normal equations singular, no correction\n"
              " FITGPS: rms residual (km) = 0.0 fixes used 0\n");
}

TEST_F(PropagatorInputTest, CorrectionExplainingEveryResidualIsFoundFromTheFirstFixOn) {
    // Twelve fixes whose residuals are exactly the partials times one
    // correction; without a prior the fit returns that correction.  A
    // first fix 5 km off is edited out and changes nothing.
    constexpr int n = 12;
    const double want[6] = {1e-3, 2e-6, -1e-4, 3e-4, -2e-4, 5e-4};
    for (const double first_error : {0.0, 5.0}) {
        SCOPED_TRACE(first_error);
        double vecs[n][6] = {}, gpsvec[n][6] = {}, driv[n][3][6];
        int32_t nsig[n];
        for (int f = 0; f < n; ++f) {
            nsig[f] = 6;
            for (int c = 0; c < 3; ++c) {
                vecs[f][c] = 7000.0 * std::cos(0.3 * f + 2.0 * c);
                gpsvec[f][c] = vecs[f][c];
                for (int e = 0; e < 6; ++e) {
                    const double k = 18 * f + 6 * c + e;
                    driv[f][c][e] = std::sin(0.37 * k * k + 0.7);  // of full rank
                    gpsvec[f][c] += driv[f][c][e] * want[e];
                }
            }
        }
        gpsvec[0][1] += first_error;
        const double s0[6] = {};
        double upd[6];
        testing::internal::CaptureStdout();
        fitgps(work, n, gpsvec, nsig, vecs, driv, s0, upd);
        const std::string output = testing::internal::GetCapturedStdout();
        // Residuals of 7000 km positions resolve about 1e-12 km.
        for (int e = 0; e < 6; ++e) EXPECT_NEAR(upd[e], want[e], 1e-10) << e;
        EXPECT_NE(output.find(first_error > 0.0 ? " fixes used 11\n" : " fixes used 12\n"),
                  std::string::npos)
            << output;
    }
}

TEST_F(PropagatorInputTest, PriorIsCentredOnTheStartingElementsNotOnTheEstimate) {
    // Fixes that see only the semi-major axis, with residuals of 2 m; the
    // estimate stands away from the starting elements in every element.
    // The five elements the fixes do not see go all the way back to the
    // start in one correction (a prior centred on each iteration's
    // estimate would leave them where they are), and the semi-major axis
    // takes the weighted mean of the start and the fixes.
    constexpr int n = 50;
    const double start[6] = {7077.7, 0.0011, 98.2, 100.0, 90.0, 30.0};
    const double away[6] = {0.004, 2e-5, 3e-3, -2e-3, 0.5, 4e-3};
    double estimate[6];
    for (int e = 0; e < 6; ++e) estimate[e] = start[e] + away[e];
    ElementsPrior& prior = work.prior;
    prior.given = true;
    std::copy(start, start + 6, prior.elements);
    const double sigma[6] = {0.003, 1e-5, 1e-3, 1e-3, 0.1, 1e-3};
    for (int e = 0; e < 6; ++e) prior.variance[e] = sigma[e] * sigma[e];
    prior.cdrg = 1.0;
    prior.age = 3600.0;
    std::copy(estimate, estimate + 6, work.estimate.elements);

    static double vecs[n][6], gpsvec[n][6], driv[n][3][6];
    int32_t nsig[n];
    constexpr double kResidual = 0.002;  // km, along the first axis
    for (int f = 0; f < n; ++f) {
        nsig[f] = 9;  // 10 m
        for (int c = 0; c < 6; ++c) vecs[f][c] = gpsvec[f][c] = c < 3 ? 7000.0 : 0.0;
        gpsvec[f][0] += kResidual;
        for (int c = 0; c < 3; ++c)
            for (int e = 0; e < 6; ++e) driv[f][c][e] = (c == 0 && e == 0) ? 1.0 : 0.0;
    }
    const double s0[6] = {};
    double upd[6];
    testing::internal::CaptureStdout();
    fitgps(work, n, gpsvec, nsig, vecs, driv, s0, upd);
    testing::internal::GetCapturedStdout();

    double predicted[6];
    prediction_variance(start, prior.cdrg, prior.age, predicted);
    const double prior_weight = 1.0 / (prior.variance[0] + predicted[0]);
    const double fix_weight = n / (0.010 * 0.010);
    EXPECT_NEAR(upd[0],
                (fix_weight * kResidual - prior_weight * away[0]) / (fix_weight + prior_weight),
                1e-12);
    // Element 6 is corrected as the argument of latitude: it returns the
    // perigee's move as well.
    const double back[6] = {0.0, -away[1], -away[2], -away[3], -away[4], -(away[4] + away[5])};
    for (int e = 1; e < 6; ++e) EXPECT_NEAR(upd[e], back[e], 1e-9 * std::fabs(back[e])) << e;
}

TEST_F(PropagatorInputTest, BadInputGivesAStatusAndOneMessage) {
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
