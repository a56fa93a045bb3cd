#include "attitude/filter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "attitude/horizon.h"
#include "support/sensor_pass.h"
#include "support/test_files.h"
#include "support/truth_geometry.h"

namespace zuzivurez::attitude {
namespace {

using namespace zuzivurez::testing;

// One scan line seen from a known attitude: the orbit-frame matrix, the
// body-frame sun vector and the scanners' noise-free readings.
struct Line {
    float m[9];
    float pos[3], vel[3];
    float sun_ef[3];
    float sun_bod[3];
    float wp[2][2];
};

Line line_at(const navctl& ctl, double t, const Vec& ypr) {
    constexpr CircularOrbit orbit{7078.0, 98.2, 40.0};
    Vec p, v;
    orbit.state(t, p, v);
    const Mat frame = orbit_frame(p, v);
    const Mat body = mul(attitude_matrix(ypr), frame);
    const Vec sun = unit({0.3, -0.8, 0.5});
    Line l;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) l.m[i + 3 * j] = static_cast<float>(frame[i][j]);
        l.pos[i] = static_cast<float>(p[i]);
        l.vel[i] = static_cast<float>(v[i]);
        l.sun_ef[i] = static_cast<float>(sun[i]);
        l.sun_bod[i] = static_cast<float>(times(body, sun)[i]);
    }
    for (int s = 0; s < 2; ++s) {
        double width = 0.0, phase = 0.0;
        scanner_reading(seasonal_horizon(sun[2]), p, body, from_columns(&ctl.hsmat[s][0][0]),
                        static_cast<double>(ctl.hscone[s]), width, phase);
        l.wp[s][0] = static_cast<float>(width);
        l.wp[s][1] = static_cast<float>(phase);
    }
    return l;
}

class Filter : public ::testing::Test {
protected:
    void SetUp() override { write_identity_calibration(dir_.file("hs_cal.dat")); }

    // One filter step for line l with the given measurements present.
    void step(const Line& l, bool sun, bool nadir, const float att_prev[3], float delta_t,
              navblk& blk, float covar[3]) {
        for (int c = 0; c < 3; ++c) blk.sundir[c] = l.sun_ef[c];
        const LineMeasurements meas{l.wp[0], nadir ? 0 : 1, l.wp[1], nadir ? 0 : 1, l.sun_bod,
                                    sun ? 0 : 1};
        attdet({f_, g_, *cal_, ctl_, unit66_, unit68_}, {blk.sundir, l.m, l.pos, l.vel}, meas,
               {att_prev, delta_t}, {blk.att, nad_bod_, covar});
    }

    TempDir dir_;
    ScopedEnv navctl_{"NAVCTL", dir_.path()};
    navctl ctl_ = sensor_control();
    sibling::GConst g_;
    FilterState f_;
    std::unique_ptr<Calibration> cal_ = std::make_unique<Calibration>();
    float nad_bod_[3] = {0, 0, 0};
    fio::RecordWriter unit66_, unit68_;
};

TEST_F(Filter, FreshStartFollowsTheMeasurementsAlmostExactly) {
    const Vec ypr = {0.3, -0.2, 0.15};
    const Line l = line_at(ctl_, 500.0, ypr);
    navblk blk{};
    float covar[3];
    const float zero[3] = {0, 0, 0};
    step(l, true, true, zero, 0.0f, blk, covar);
    // Linearised about the zero prior: second-order terms of 0.3 degree.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(blk.att[k], ypr[k], 2e-3) << k;
    for (int k = 0; k < 3; ++k) {
        EXPECT_GT(covar[k], 0.0f);
        EXPECT_LT(covar[k], 1e-5f);
    }
    // The covariance stays symmetric (Joseph form).
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(f_.p[i + 3 * j], f_.p[j + 3 * i], 1e-18);

    // The sun alone: the horizon rows are inert, the nadir is the zero
    // vector of the horizon model.
    FilterState fresh;
    f_ = fresh;
    step(l, true, false, zero, 0.0f, blk, covar);
    for (float x : nad_bod_) EXPECT_EQ(x, 0.0f);
    for (float x : blk.att) EXPECT_TRUE(std::isfinite(x));
}

TEST_F(Filter, WithoutMeasurementsThePriorIsPropagatedAndTheCovarianceGrows) {
    const Line l = line_at(ctl_, 500.0, {0, 0, 0});
    navblk blk{};
    float covar[3];
    const float zero[3] = {0, 0, 0};
    step(l, true, true, zero, 0.0f, blk, covar);
    const double p_before[9] = {f_.p[0], f_.p[1], f_.p[2], f_.p[3], f_.p[4],
                                f_.p[5], f_.p[6], f_.p[7], f_.p[8]};
    // Ten seconds on: yaw and roll exchange 0.0106 of each other.
    const float prev[3] = {1.0f, 0.0f, 0.5f};
    step(l, false, false, prev, 10.0f, blk, covar);
    EXPECT_FLOAT_EQ(blk.att[0], 1.0f);
    EXPECT_FLOAT_EQ(blk.att[1], 0.0106f);
    EXPECT_FLOAT_EQ(blk.att[2], 0.5f);
    // P = D P Dᵀ + q, q = 4e-9 per second squared.
    const double c = 0.0106;
    const double yaw = p_before[0] - 2 * c * p_before[3] + c * c * p_before[4];
    EXPECT_NEAR(covar[0], yaw + 4e-7, 1e-12);
    EXPECT_NEAR(covar[2], p_before[8] + 4e-7, 1e-12);
}

// One sun-only update from a fresh start, worked by hand: with a zero
// prior the attitude matrix is the identity and its partials are the
// infinitesimal rotations, so for the orbit-frame sun t the sensitivities
// are yaw (0, t3, -t2), roll (t3, 0, -t1), pitch (-t2, t1, 0); the noise is
// (1.0001 - t_i^2) 1e-6 and the prior covariance the identity.  The gain
// K = G^T (G G^T + R)^-1 turns the residual y = measured - t into the
// correction, and the Joseph form gives (I - K G)(I - K G)^T + K R K^T.
TEST_F(Filter, SunOnlyUpdateIsTheGainTimesTheResidual) {
    const Line l = line_at(ctl_, 500.0, {1.0, -0.8, 0.6});
    double t[3], y[3], r[3];
    for (int i = 0; i < 3; ++i) {
        t[i] = 0.0;
        for (int j = 0; j < 3; ++j)
            t[i] += static_cast<double>(l.m[i + 3 * j]) * static_cast<double>(l.sun_ef[j]);
    }
    for (int i = 0; i < 3; ++i) {
        y[i] = static_cast<double>(l.sun_bod[i]) - t[i];
        r[i] = (1.0001 - t[i] * t[i]) * 1e-6;
    }
    // Every component of the residual carries weight in the correction.
    for (double v : y) ASSERT_GT(std::fabs(v), 1e-3);
    const double gm[3][3] = {{0.0, t[2], -t[1]}, {t[2], 0.0, t[0]}, {-t[1], -t[0], 0.0}};
    double s[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            s[i][j] = i == j ? r[i] : 0.0;
            for (int k = 0; k < 3; ++k) s[i][j] += gm[i][k] * gm[j][k];
        }
    // The inverse of the symmetric 3x3 by its cofactors.
    double si[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            si[i][j] = s[a][c] * s[b][d] - s[a][d] * s[b][c];
        }
    const double det = s[0][0] * si[0][0] + s[0][1] * si[1][0] + s[0][2] * si[2][0];
    double gain[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            gain[i][j] = 0.0;
            for (int k = 0; k < 3; ++k) gain[i][j] += gm[k][i] * si[k][j] / det;
        }
    double correction[3], ikg[3][3];
    for (int i = 0; i < 3; ++i) {
        correction[i] = 0.0;
        for (int k = 0; k < 3; ++k) correction[i] += gain[i][k] * y[k];
        for (int j = 0; j < 3; ++j) {
            ikg[i][j] = i == j ? 1.0 : 0.0;
            for (int k = 0; k < 3; ++k) ikg[i][j] -= gain[i][k] * gm[k][j];
        }
    }
    double variance[3];
    for (int i = 0; i < 3; ++i) {
        variance[i] = 0.0;
        for (int k = 0; k < 3; ++k)
            variance[i] += ikg[i][k] * ikg[i][k] + gain[i][k] * r[k] * gain[i][k];
    }

    navblk blk{};
    float covar[3];
    const float zero[3] = {0, 0, 0};
    step(l, true, false, zero, 0.0f, blk, covar);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(blk.att[k], correction[k] * g_.radeg, 2e-5) << k;
        EXPECT_NEAR(covar[k], variance[k], 1e-6 * variance[k]) << k;
    }
}

// One update with the sun and the nadir both present, ten seconds on
// from a prior that is neither zero nor the truth and weighs about as much
// as the measurements, worked by hand in the
// information form: with the prior attitude a = D a_prev (D couples yaw
// and roll at 0.00106 per second) and covariance P = D P0 Dᵀ + 4e-9 dt²,
// the sensitivities G of the sun and nadir rows are the numerical
// derivatives of the attitude matrix at a (yaw, roll, pitch), the noise
// R is (1.0001 - s_i²) 1e-6 for the predicted sun s and 3e-6 for the
// nadir, and the update is P+ = (P⁻¹ + Gᵀ R⁻¹ G)⁻¹, x = P+ Gᵀ R⁻¹ y for
// the residuals y of the measured sun and the horizon model's nadir.
TEST_F(Filter, SunAndNadirUpdateFromAPriorIsTheInformationFormUpdate) {
    const Line l = line_at(ctl_, 500.0, {1.0, -0.8, 0.6});
    ctl_.nyawit = 0;  // one update, whose nadir the filter returns
    const double p0[3][3] = {{4e-6, 5e-7, -2e-7}, {5e-7, 3e-6, 4e-7}, {-2e-7, 4e-7, 2e-6}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) f_.p[i + 3 * j] = p0[i][j];
    const float prev[3] = {0.85f, -0.7f, 0.5f};
    constexpr float kStep = 10.0f;
    navblk blk{};
    float covar[3];
    step(l, true, true, prev, kStep, blk, covar);

    using Mat3 = std::array<std::array<double, 3>, 3>;
    auto inverse = [](const Mat3& s) {
        Mat3 si{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
                si[i][j] = s[a][c] * s[b][d] - s[a][d] * s[b][c];
            }
        const double det = s[0][0] * si[0][0] + s[0][1] * si[1][0] + s[0][2] * si[2][0];
        for (auto& row : si)
            for (double& x : row) x /= det;
        return si;
    };
    // The prior, single precision as the filter keeps it.
    const double c = 0.00106 * static_cast<double>(kStep);
    const double d[3][3] = {{1, -c, 0}, {c, 1, 0}, {0, 0, 1}};
    Vec prior{};
    Mat3 p{};
    for (int i = 0; i < 3; ++i) {
        double a = 0.0;
        for (int j = 0; j < 3; ++j) a += d[i][j] * static_cast<double>(prev[j]);
        prior[i] = static_cast<double>(static_cast<float>(a));
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k)
                for (int m = 0; m < 3; ++m) p[i][j] += d[i][k] * p0[k][m] * d[j][m];
            if (i == j) p[i][j] += 4e-9 * static_cast<double>(kStep * kStep);
        }
    }
    // The measured directions in the orbit frame.
    Vec sun_orbit{}, nadir_orbit{};
    const double r = std::hypot(static_cast<double>(l.pos[0]), static_cast<double>(l.pos[1]),
                                static_cast<double>(l.pos[2]));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            sun_orbit[i] += static_cast<double>(l.m[i + 3 * j]) * static_cast<double>(l.sun_ef[j]);
            nadir_orbit[i] -=
                static_cast<double>(l.m[i + 3 * j]) * static_cast<double>(l.pos[j]) / r;
        }
    const Mat a = attitude_matrix(prior);
    const Vec sun_pred = times(a, sun_orbit), nadir_pred = times(a, nadir_orbit);
    double g[6][3], y[6], rn[6];
    constexpr double kH = 1e-4;  // degrees
    for (int k = 0; k < 3; ++k) {
        Vec up = prior, down = prior;
        up[k] += kH;
        down[k] -= kH;
        const Mat da_up = attitude_matrix(up), da_down = attitude_matrix(down);
        const Vec ds = sub(times(da_up, sun_orbit), times(da_down, sun_orbit));
        const Vec dn = sub(times(da_up, nadir_orbit), times(da_down, nadir_orbit));
        for (int i = 0; i < 3; ++i) {
            g[i][k] = ds[i] / (2.0 * kH * kDeg);
            g[i + 3][k] = dn[i] / (2.0 * kH * kDeg);
        }
    }
    for (int i = 0; i < 3; ++i) {
        y[i] = static_cast<double>(l.sun_bod[i]) - sun_pred[i];
        y[i + 3] = static_cast<double>(nad_bod_[i]) - nadir_pred[i];
        rn[i] = (1.0001 - sun_pred[i] * sun_pred[i]) * 1e-6;
        rn[i + 3] = 3e-6;
    }
    // The horizon model found the nadir, and the residuals carry weight.
    ASSERT_GT(std::hypot(static_cast<double>(nad_bod_[0]), static_cast<double>(nad_bod_[1]),
                         static_cast<double>(nad_bod_[2])),
              0.99);
    ASSERT_GT(std::hypot(y[0], y[1], y[2]), 1e-3);
    ASSERT_GT(std::hypot(y[3], y[4], y[5]), 1e-3);
    Mat3 information = inverse(p);
    Vec weighted{};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 6; ++k) weighted[i] += g[k][i] * y[k] / rn[k];
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 6; ++k) information[i][j] += g[k][i] * g[k][j] / rn[k];
    }
    const Mat3 posterior = inverse(information);
    for (int k = 0; k < 3; ++k) {
        const double correction = dot(posterior[static_cast<std::size_t>(k)], weighted);
        EXPECT_NEAR(blk.att[k], prior[k] + correction / kDeg, 5e-6) << k;
        EXPECT_NEAR(covar[k], posterior[k][k], 1e-6 * posterior[k][k]) << k;
    }
    // The measurements move the prior towards the truth.
    const Vec truth = {1.0, -0.8, 0.6};
    for (int k = 0; k < 3; ++k)
        EXPECT_LT(std::fabs(static_cast<double>(blk.att[k]) - truth[k]),
                  std::fabs(prior[k] - truth[k]))
            << k;
}

// The horizon model is consulted once per update; its dump on unit 68
// has four lines per call.
TEST_F(Filter, YawIterationMakesAtMostOneUpdateMoreThanItsLimit) {
    const Line l = line_at(ctl_, 500.0, {0.3, -0.2, 0.15});
    navblk blk{};
    float covar[3];
    const float zero[3] = {0, 0, 0};
    const struct {
        int32_t nyawit;
        float yawtol;
        int updates;
    } cases[] = {{0, 0.0f, 1}, {2, 0.0f, 3}, {10, 1.0f, 1}};
    for (const auto& c : cases) {
        ctl_.nyawit = c.nyawit;
        ctl_.yawtol = c.yawtol;
        const std::string path = dir_.file("fort.68");
        ASSERT_TRUE(unit68_.open(path.c_str()));
        step(l, true, true, zero, 0.0f, blk, covar);
        unit68_.close();
        std::ifstream in(path);
        int lines = 0;
        for (std::string s; std::getline(in, s);) ++lines;
        EXPECT_EQ(lines, 4 * c.updates) << c.nyawit << " " << c.yawtol;
    }
}

// A line whose sun vector is not a number turns the update into NaN: the
// filter reports once per segment, restarts with a unit covariance, and
// the next line starts afresh instead of inheriting NaN.
TEST_F(Filter, LostCovarianceRestartsTheFilterWithOneMessage) {
    Line bad = line_at(ctl_, 500.0, {0.3, -0.2, 0.15});
    bad.sun_bod[1] = NAN;
    const Line good = line_at(ctl_, 500.0, {0.3, -0.2, 0.15});
    navblk blk{};
    float covar[3];
    const float zero[3] = {0, 0, 0};
    ::testing::internal::CaptureStdout();
    step(good, true, true, zero, 0.0f, blk, covar);
    step(bad, true, true, blk.att, 0.1667f, blk, covar);
    EXPECT_EQ(covar[0], 1.0f);
    const float nan_prev[3] = {NAN, NAN, NAN};
    step(bad, true, true, nan_prev, 0.1667f, blk, covar);
    step(good, true, true, nan_prev, 0.1667f, blk, covar);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, " ATTDET: attitude filter covariance lost; the filter is restarted\n");
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(std::isfinite(blk.att[k]));
        EXPECT_LT(covar[k], 1e-5f);
    }
    EXPECT_EQ(f_.resets, 2);
}

}  // namespace
}  // namespace zuzivurez::attitude
