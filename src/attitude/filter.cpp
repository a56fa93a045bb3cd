#include "attitude/filter.h"

#include <cmath>

#include "attitude/horizon.h"
#include "geometry/rotations.h"
#include "sibling/numeric/vecmat.h"

namespace zuzivurez::attitude {

namespace {

// Rows of the measurement: sun vector (3), then nadir vector (3).
constexpr int kRows = 6;
// Yaw-roll coupling of the orbit over one second, radians.
constexpr double kYawRollCoupling = 0.00106;
// Process noise per second squared, radians squared.
constexpr float kProcessNoise = 4.0e-9f;
// Sun-vector noise: (this less the component squared) times 1e-6, so
// that a component near 1 is measured most tightly.
constexpr float kSunNoiseBase = 1.0001f;
constexpr float kSunNoiseScale = 1.0e-6f;
constexpr double kNadirNoise = 3.0e-6;

void identity(double a[9]) {
    for (int k = 0; k < 9; ++k) a[k] = k % 4 == 0 ? 1.0 : 0.0;
}

bool covariance_sound(const double p[9]) {
    for (int k = 0; k < 9; ++k)
        if (!std::isfinite(p[k])) return false;
    return p[0] > 0.0 && p[4] > 0.0 && p[8] > 0.0;
}

// Rows r0 .. r0 + 2 of the measurement for the orbit-frame direction tv:
// sensitivities (dA/d angle k) tv into g, innovation measured - A tv into
// yg.
void measurement_rows(const float apm[9], const float dmda[3][9], const float tv[3],
                      const float* measured, int r0, double* g, double* yg) {
    for (int k = 0; k < 3; ++k) {
        float col[3];
        geometry::matvec(dmda[k], tv, col);
        for (int i = 0; i < 3; ++i) g[r0 + i + kRows * k] = static_cast<double>(col[i]);
    }
    float pred[3];
    geometry::matvec(apm, tv, pred);
    for (int i = 0; i < 3; ++i) yg[r0 + i] = static_cast<double>(measured[i] - pred[i]);
}

}  // namespace

void attdet(FilterState& f, const sibling::GConst& g, Calibration& cal, navblk& blk,
            const navctl& ctl, float nad_bod[3], const float m[9], const float pos[3],
            const float vel[3], const LineMeasurements& meas, const float att_prev[3],
            float delta_t, float covar[3], fio::RecordWriter& unit66,
            fio::RecordWriter& unit68) {
    // Prediction.
    const double dt = static_cast<double>(delta_t);
    double d[9];
    identity(d);
    d[1] = kYawRollCoupling * dt;
    d[3] = -kYawRollCoupling * dt;
    const double qdiag = static_cast<double>(kProcessNoise * delta_t * delta_t);
    float apm[9];
    if (delta_t == 0.0f || f.restart) {
        f.att_ap[0] = f.att_ap[1] = f.att_ap[2] = 0.0f;
        identity(f.p);
        f.restart = false;
    } else {
        for (int i = 0; i < 3; ++i) {
            double sum = 0.0;
            for (int j = 0; j < 3; ++j) sum += d[i + 3 * j] * static_cast<double>(att_prev[j]);
            f.att_ap[i] = static_cast<float>(sum);
        }
        double dp[9], dt_t[9];
        geometry::dmatmp(d, f.p, dp, 3, 3, 3);
        geometry::dxpose(d, dt_t, 3, 3);
        geometry::dmatmp(dp, dt_t, f.p, 3, 3, 3);
        for (int k = 0; k < 9; k += 4) f.p[k] += qdiag;
    }
    geometry::euler(f.att_ap, apm);

    // Partial derivatives of the attitude matrix per radian of yaw, roll
    // and pitch.
    float cs[3], sn[3];
    for (int k = 0; k < 3; ++k) {
        const float a = static_cast<float>(static_cast<double>(f.att_ap[k]) / g.radeg);
        cs[k] = std::cos(a);
        sn[k] = std::sin(a);
    }
    float dmda[3][9] = {};
    for (int j = 0; j < 3; ++j) {
        dmda[0][1 + 3 * j] = apm[2 + 3 * j];
        dmda[0][2 + 3 * j] = -apm[1 + 3 * j];
    }
    for (int i = 0; i < 3; ++i) {
        dmda[1][i] = -cs[2] * apm[i + 6];
        dmda[1][i + 3] = sn[2] * apm[i + 6];
        dmda[2][i] = apm[i + 3];
        dmda[2][i + 3] = -apm[i];
    }
    dmda[1][6] = cs[1];
    dmda[1][7] = -sn[0] * sn[1];
    dmda[1][8] = -cs[0] * sn[1];

    // The sun rows do not depend on the yaw estimate: built once.
    double gm[kRows * 3] = {};
    double yg[kRows] = {};
    double rdiag[kRows] = {1, 1, 1, 1, 1, 1};
    const bool have_sun = meas.sunbodfl == 0;
    if (have_sun) {
        float tv[3], sr[3];
        geometry::matvec(m, blk.sundir, tv);
        measurement_rows(apm, dmda, tv, meas.sun_bod, 0, gm, yg);
        geometry::matvec(apm, tv, sr);
        for (int i = 0; i < 3; ++i)
            rdiag[i] = static_cast<double>((kSunNoiseBase - sr[i] * sr[i]) * kSunNoiseScale);
    }
    // The geocentric nadir in the orbit frame.
    float nadir_orbit[3];
    {
        float mp[3];
        geometry::matvec(m, pos, mp);
        const float r = geometry::vmag(pos);
        for (int i = 0; i < 3; ++i) nadir_orbit[i] = -mp[i] / r;
    }

    double xk[3 * kRows] = {};
    double t36[3 * kRows], gt[3 * kRows], t66[kRows * kRows], t6[kRows], t3[3] = {0, 0, 0};
    bool updated = false;  // the last iteration had a measurement
    int gain_with_nadir = -1;  // xk holds the gain with (1) or without (0) the nadir
    int32_t nyaw = 0;
    float yawest = f.att_ap[0];
    for (;;) {
        int32_t nadbodfl = 0;
        earth(g, cal, pos, vel, meas.wp1, meas.fl1, meas.wp2, meas.fl2, yawest, ctl, nad_bod,
              nadbodfl, blk.sundir[2], unit68);
        const bool have_nadir = nadbodfl == 0;
        if (have_nadir) {
            measurement_rows(apm, dmda, nadir_orbit, nad_bod, 3, gm, yg);
            for (int i = 3; i < kRows; ++i) rdiag[i] = kNadirNoise;
        } else {
            for (int i = 3; i < kRows; ++i) {
                for (int k = 0; k < 3; ++k) gm[i + kRows * k] = 0.0;
                yg[i] = 0.0;
                rdiag[i] = 1.0;
            }
        }

        updated = have_sun || have_nadir;
        if (!updated) {
            gain_with_nadir = -1;
            for (double& x : xk) x = 0.0;
            t3[0] = t3[1] = t3[2] = 0.0;
            for (int k = 0; k < 3; ++k) blk.att[k] = f.att_ap[k];
        } else if ((have_nadir ? 1 : 0) != gain_with_nadir) {
            // The gain depends on which measurements are present, not on the
            // yaw estimate: it is formed again only when the nadir comes or
            // goes between iterations.
            gain_with_nadir = have_nadir ? 1 : 0;
            geometry::dxpose(gm, gt, kRows, 3);
            geometry::dmatmp(f.p, gt, t36, 3, 3, kRows);
            geometry::dmatmp(gm, t36, t66, kRows, 3, kRows);
            for (int i = 0; i < kRows; ++i) t66[i + kRows * i] += rdiag[i];
            int ier = 0;
            sibling::invert(t66, yg, kRows, kRows, t6, ier);
            geometry::dmatmp(gt, t66, t36, 3, kRows, kRows);
            geometry::dmatmp(f.p, t36, xk, 3, 3, kRows);
        }
        if (updated) {
            geometry::dmatmp(xk, yg, t3, 3, kRows, 1);
            for (int k = 0; k < 3; ++k)
                blk.att[k] = static_cast<float>(static_cast<double>(f.att_ap[k]) + t3[k] * g.radeg);
        }

        ++nyaw;
        if (nyaw > ctl.nyawit) break;
        if (std::fabs(blk.att[0] - yawest) <= ctl.yawtol) break;
        yawest = blk.att[0];
    }

    // Joseph-form covariance update with the last gain.
    // Without a measurement the gain is zero and the prediction stands.
    if (updated) {
        double xg[9], t33[9], tp[9], t33t[9], xr[3 * kRows], xkt[kRows * 3], noise[9];
        geometry::dmatmp(xk, gm, xg, 3, kRows, 3);
        for (int k = 0; k < 9; ++k) t33[k] = (k % 4 == 0 ? 1.0 : 0.0) - xg[k];
        geometry::dmatmp(t33, f.p, tp, 3, 3, 3);
        geometry::dxpose(t33, t33t, 3, 3);
        geometry::dmatmp(tp, t33t, f.p, 3, 3, 3);
        for (int k = 0; k < kRows; ++k)
            for (int i = 0; i < 3; ++i) xr[i + 3 * k] = xk[i + 3 * k] * rdiag[k];
        geometry::dxpose(xk, xkt, 3, kRows);
        geometry::dmatmp(xr, xkt, noise, 3, kRows, 3);
        for (int k = 0; k < 9; ++k) f.p[k] += noise[k];
    }

    if (unit66.is_open()) {
        double gt3[kRows];
        geometry::dmatmp(gm, t3, gt3, kRows, 3, 1);
        unit66.write_list({f.att_ap[0] - att_prev[0], f.att_ap[1] - att_prev[1],
                           f.att_ap[2] - att_prev[2]});
        unit66.write_list({blk.att[0] - f.att_ap[0], blk.att[1] - f.att_ap[1],
                           blk.att[2] - f.att_ap[2]});
        unit66.write_list({yg[0], yg[1], yg[2], yg[3], yg[4], yg[5]});
        unit66.write_list({gt3[0], gt3[1], gt3[2], gt3[3], gt3[4], gt3[5]});
    }

    // A covariance that is no longer finite and positive (or an attitude
    // that is not a number) would spread through every later line: the
    // filter starts afresh at the next line instead.
    const bool att_finite =
        std::isfinite(blk.att[0]) && std::isfinite(blk.att[1]) && std::isfinite(blk.att[2]);
    if (!covariance_sound(f.p) || !att_finite) {
        if (f.resets == 0)
            fio::message(" ATTDET: attitude filter covariance lost; the filter is restarted");
        ++f.resets;
        identity(f.p);
        f.restart = true;
    }
    for (int k = 0; k < 3; ++k) covar[k] = static_cast<float>(f.p[4 * k]);
}

}  // namespace zuzivurez::attitude
