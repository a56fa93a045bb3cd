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

// The prior of the line, about which the measurements are linearised:
// the a-priori attitude apm = euler(att_ap) and its partial derivatives
// per radian of yaw, roll and pitch.
struct Prior {
    float apm[9];
    float dmda[3][9];
};

// The six rows of one update: sensitivities to yaw, roll and pitch (6 x 3,
// column by column), innovations, and the diagonal of the noise.  A row
// without its measurement is zero with unit noise and contributes nothing.
struct Measurement {
    double gm[kRows * 3] = {};
    double yg[kRows] = {};
    double rdiag[kRows] = {1, 1, 1, 1, 1, 1};
};

// The gain of the update (3 x 6) and the correction it gives (radians).
struct Update {
    double xk[3 * kRows] = {};
    double t3[3] = {0, 0, 0};
    bool measured = false;     // the last iteration had a measurement
    int gain_with_nadir = -1;  // xk holds the gain with (1) or without (0) the nadir
};

// The previous attitude and covariance carried over the step; a zero step
// (or a restart after a lost covariance) starts from a zero attitude with
// unit covariance.
void predict(FilterState& f, const FilterStep& step) {
    const double dt = static_cast<double>(step.delta_t);
    double d[9];
    identity(d);
    d[1] = kYawRollCoupling * dt;
    d[3] = -kYawRollCoupling * dt;
    const double qdiag = static_cast<double>(kProcessNoise * step.delta_t * step.delta_t);
    if (step.delta_t == 0.0f || f.restart) {
        f.att_ap[0] = f.att_ap[1] = f.att_ap[2] = 0.0f;
        identity(f.p);
        f.restart = false;
        return;
    }
    for (int i = 0; i < 3; ++i) {
        double sum = 0.0;
        for (int j = 0; j < 3; ++j) sum += d[i + 3 * j] * static_cast<double>(step.att_prev[j]);
        f.att_ap[i] = static_cast<float>(sum);
    }
    double dp[9], dt_t[9];
    geometry::dmatmp(d, f.p, dp, 3, 3, 3);
    geometry::dxpose(d, dt_t, 3, 3);
    geometry::dmatmp(dp, dt_t, f.p, 3, 3, 3);
    for (int k = 0; k < 9; k += 4) f.p[k] += qdiag;
}

Prior linearise(const sibling::GConst& g, const float att_ap[3]) {
    Prior pr;
    geometry::euler(att_ap, pr.apm);
    const float* apm = pr.apm;
    float cs[3], sn[3];
    for (int k = 0; k < 3; ++k) {
        const float a = static_cast<float>(static_cast<double>(att_ap[k]) / g.radeg);
        cs[k] = std::cos(a);
        sn[k] = std::sin(a);
    }
    float(&dmda)[3][9] = pr.dmda;
    for (auto& partial : dmda)
        for (float& x : partial) x = 0.0f;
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
    return pr;
}

// Rows r0 .. r0 + 2 of the measurement for the orbit-frame direction tv:
// sensitivities (dA/d angle k) tv into gm, innovation measured - A tv
// into yg.
void measurement_rows(const Prior& pr, const float tv[3], const float* measured, int r0,
                      Measurement& z) {
    for (int k = 0; k < 3; ++k) {
        float col[3];
        geometry::matvec(pr.dmda[k], tv, col);
        for (int i = 0; i < 3; ++i) z.gm[r0 + i + kRows * k] = static_cast<double>(col[i]);
    }
    float pred[3];
    geometry::matvec(pr.apm, tv, pred);
    for (int i = 0; i < 3; ++i) z.yg[r0 + i] = static_cast<double>(measured[i] - pred[i]);
}

// The sun rows, which do not depend on the yaw estimate.
void sun_rows(const Prior& pr, const LineGeometry& line, const float sun_bod[3], Measurement& z) {
    float tv[3], sr[3];
    geometry::matvec(line.m, line.sundir, tv);
    measurement_rows(pr, tv, sun_bod, 0, z);
    geometry::matvec(pr.apm, tv, sr);
    for (int i = 0; i < 3; ++i)
        z.rdiag[i] = static_cast<double>((kSunNoiseBase - sr[i] * sr[i]) * kSunNoiseScale);
}

// The nadir rows for the horizon model's nadir of this iteration, or
// inert rows without one.
void nadir_rows(const Prior& pr, const float nadir_orbit[3], const float* nad_bod, bool have_nadir,
                Measurement& z) {
    if (have_nadir) {
        measurement_rows(pr, nadir_orbit, nad_bod, 3, z);
        for (int i = 3; i < kRows; ++i) z.rdiag[i] = kNadirNoise;
        return;
    }
    for (int i = 3; i < kRows; ++i) {
        for (int k = 0; k < 3; ++k) z.gm[i + kRows * k] = 0.0;
        z.yg[i] = 0.0;
        z.rdiag[i] = 1.0;
    }
}

// The geocentric nadir in the orbit frame.
void nadir_in_orbit_frame(const LineGeometry& line, float nadir_orbit[3]) {
    float mp[3];
    geometry::matvec(line.m, line.pos, mp);
    const float r = geometry::vmag(line.pos);
    for (int i = 0; i < 3; ++i) nadir_orbit[i] = -mp[i] / r;
}

// K = P Gᵀ (G P Gᵀ + R)⁻¹.  The inverse is left in place of the 6 x 6
// matrix by the solver; its solution of the innovation is not used.
void form_gain(const double p[9], Measurement& z, double xk[3 * kRows]) {
    double t36[3 * kRows], gt[3 * kRows], t66[kRows * kRows], t6[kRows];
    geometry::dxpose(z.gm, gt, kRows, 3);
    geometry::dmatmp(p, gt, t36, 3, 3, kRows);
    geometry::dmatmp(z.gm, t36, t66, kRows, 3, kRows);
    for (int i = 0; i < kRows; ++i) t66[i + kRows * i] += z.rdiag[i];
    int ier = 0;
    sibling::invert(t66, z.yg, kRows, kRows, t6, ier);
    geometry::dmatmp(gt, t66, t36, 3, kRows, kRows);
    geometry::dmatmp(p, t36, xk, 3, 3, kRows);
}

// One measurement update from the prior: the nadir of the horizon model
// at yaw estimate yawest, the gain (formed again only when the nadir
// comes or goes: it does not depend on the yaw estimate) and the updated
// attitude.
void update(const FilterSetting& filter, const LineGeometry& line, const LineMeasurements& meas,
            const Prior& pr, const float nadir_orbit[3], bool have_sun, float yawest,
            Measurement& z, Update& u, const LineEstimate& out) {
    const FilterState& f = filter.state;
    int32_t nadbodfl = 0;
    earth(filter.g, filter.cal, line.pos, line.vel, meas.wp1, meas.fl1, meas.wp2, meas.fl2, yawest,
          filter.ctl, out.nad_bod, nadbodfl, line.sundir[2], filter.horizon_dump);
    const bool have_nadir = nadbodfl == 0;
    nadir_rows(pr, nadir_orbit, out.nad_bod, have_nadir, z);

    u.measured = have_sun || have_nadir;
    if (!u.measured) {
        u.gain_with_nadir = -1;
        for (double& x : u.xk) x = 0.0;
        u.t3[0] = u.t3[1] = u.t3[2] = 0.0;
        for (int k = 0; k < 3; ++k) out.att[k] = f.att_ap[k];
        return;
    }
    if ((have_nadir ? 1 : 0) != u.gain_with_nadir) {
        u.gain_with_nadir = have_nadir ? 1 : 0;
        form_gain(f.p, z, u.xk);
    }
    geometry::dmatmp(u.xk, z.yg, u.t3, 3, kRows, 1);
    for (int k = 0; k < 3; ++k)
        out.att[k] =
            static_cast<float>(static_cast<double>(f.att_ap[k]) + u.t3[k] * filter.g.radeg);
}

// Updates with the yaw of the previous update until yaw settles within
// yawtol, at most nyawit + 1 times; every update starts from the same
// prior.
void iterate_yaw(const FilterSetting& filter, const LineGeometry& line,
                 const LineMeasurements& meas, const Prior& pr, const float nadir_orbit[3],
                 bool have_sun, Measurement& z, Update& u, const LineEstimate& out) {
    int32_t nyaw = 0;
    float yawest = filter.state.att_ap[0];
    for (;;) {
        update(filter, line, meas, pr, nadir_orbit, have_sun, yawest, z, u, out);
        ++nyaw;
        if (nyaw > filter.ctl.nyawit) break;
        if (std::fabs(out.att[0] - yawest) <= filter.ctl.yawtol) break;
        yawest = out.att[0];
    }
}

// Joseph form with the last gain: P = (I - K G) P (I - K G)ᵀ + K R Kᵀ.
// Without a measurement the gain is zero and the prediction stands.
void update_covariance(double p[9], const Measurement& z, const Update& u) {
    if (!u.measured) return;
    double xg[9], t33[9], tp[9], t33t[9], xr[3 * kRows], xkt[kRows * 3], noise[9];
    geometry::dmatmp(u.xk, z.gm, xg, 3, kRows, 3);
    for (int k = 0; k < 9; ++k) t33[k] = (k % 4 == 0 ? 1.0 : 0.0) - xg[k];
    geometry::dmatmp(t33, p, tp, 3, 3, 3);
    geometry::dxpose(t33, t33t, 3, 3);
    geometry::dmatmp(tp, t33t, p, 3, 3, 3);
    for (int k = 0; k < kRows; ++k)
        for (int i = 0; i < 3; ++i) xr[i + 3 * k] = u.xk[i + 3 * k] * z.rdiag[k];
    geometry::dxpose(u.xk, xkt, 3, kRows);
    geometry::dmatmp(xr, xkt, noise, 3, kRows, 3);
    for (int k = 0; k < 9; ++k) p[k] += noise[k];
}

// Unit 66: the prediction's and the update's change of the attitude, the
// innovations and their part explained by the correction.
void dump_update(fio::RecordWriter& unit66, const FilterState& f, const FilterStep& step,
                 const Measurement& z, const Update& u, const float att[3]) {
    if (!unit66.is_open()) return;
    double gt3[kRows];
    geometry::dmatmp(z.gm, u.t3, gt3, kRows, 3, 1);
    const float* prev = step.att_prev;
    unit66.write_list({f.att_ap[0] - prev[0], f.att_ap[1] - prev[1], f.att_ap[2] - prev[2]});
    unit66.write_list({att[0] - f.att_ap[0], att[1] - f.att_ap[1], att[2] - f.att_ap[2]});
    unit66.write_list({z.yg[0], z.yg[1], z.yg[2], z.yg[3], z.yg[4], z.yg[5]});
    unit66.write_list({gt3[0], gt3[1], gt3[2], gt3[3], gt3[4], gt3[5]});
}

// A covariance that is no longer finite and positive (or an attitude
// that is not a number) would spread through every later line: the
// filter starts afresh at the next line instead.
void restart_if_lost(FilterState& f, const float att[3]) {
    const bool att_finite = std::isfinite(att[0]) && std::isfinite(att[1]) && std::isfinite(att[2]);
    if (covariance_sound(f.p) && att_finite) return;
    if (f.resets == 0)
        fio::message(" ATTDET: attitude filter covariance lost; the filter is restarted");
    ++f.resets;
    identity(f.p);
    f.restart = true;
}

}  // namespace

void attdet(const FilterSetting& filter, const LineGeometry& line, const LineMeasurements& meas,
            const FilterStep& step, const LineEstimate& out) {
    FilterState& f = filter.state;
    predict(f, step);
    const Prior pr = linearise(filter.g, f.att_ap);

    Measurement z;
    const bool have_sun = meas.sunbodfl == 0;
    if (have_sun) sun_rows(pr, line, meas.sun_bod, z);
    float nadir_orbit[3];
    nadir_in_orbit_frame(line, nadir_orbit);
    Update u;
    iterate_yaw(filter, line, meas, pr, nadir_orbit, have_sun, z, u, out);

    update_covariance(f.p, z, u);
    dump_update(filter.filter_dump, f, step, z, u, out.att);
    restart_if_lost(f, out.att);
    for (int k = 0; k < 3; ++k) out.covar[k] = static_cast<float>(f.p[4 * k]);
}

}  // namespace zuzivurez::attitude
