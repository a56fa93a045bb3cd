#include "attitude/horizon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "geometry/rotations.h"
#include "sibling/numeric/vecmat.h"
#include "sibling/text_io/files.h"
#include "smoothing/flags.h"

namespace zuzivurez::attitude {

namespace {

using smoothing::kUnusable;
// Length of an expanded file name.
constexpr std::size_t kNameLength = 256;
constexpr const char* kCalibrationFile = "hs_cal.dat";
// Values per calibration record: the grid angle and the four channels.
constexpr int kRecordValues = 1 + kCalChannels;
// Crossing angles that stand in for an unusable scanner (degrees).
constexpr float kUnusedCrossing1 = -135.0f;
constexpr float kUnusedCrossing2 = 135.0f;
constexpr float kFullCircle = 360.0f;
// The horizon surface of the season: flattening 1/185 less sunz/640,
// equatorial radius re less 4.5 km sunz, centre 11.5 km sunz along the
// polar axis (the atmosphere's horizon moves with the summer pole).
constexpr float kFlattening = 1.0f / 185.0f;
constexpr float kFlatteningPerSunz = 640.0f;
constexpr double kRadiusPerSunz = 4.5;
constexpr float kOffsetPerSunz = 11.5f;
// Rounding can push an arccosine or square-root argument this far outside
// its domain; further out the measurements admit no solution.
constexpr double kDomainSlack = 1.0e-5;

// Clamps x into [lo, hi] when it lies within the rounding slack outside;
// false when it lies further out (or is not a number).
template <class Real>
bool into_domain(Real& x, Real lo, Real hi) {
    if (!(x >= lo - static_cast<Real>(kDomainSlack) && x <= hi + static_cast<Real>(kDomainSlack)))
        return false;
    x = std::clamp(x, lo, hi);
    return true;
}

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void unit(float v[3]) {
    const float m = geometry::vmag(v);
    for (int c = 0; c < 3; ++c) v[c] /= m;
}

void no_nadir(float nadir[3], int32_t& nadfl) {
    nadir[0] = nadir[1] = nadir[2] = 0.0f;
    nadfl = kUnusable;
}

bool read_table(Calibration& cal, const char* path) {
    fio::RecordReader in;
    if (!in.open(path)) return false;
    for (int j = 0; j < kCalPoints; ++j) {
        float v[kRecordValues];
        if (!in.read_list(v, kRecordValues)) return false;
        for (float x : v)
            if (!std::isfinite(x)) return false;
        cal.hsang[j] = v[0];
        for (int c = 0; c < kCalChannels; ++c) cal.hstab[c][j] = v[1 + c];
        // The grid must ascend for the bracket search and the interval
        // lengths it divides by.
        if (j > 0 && !(cal.hsang[j] > cal.hsang[j - 1])) return false;
    }
    return true;
}

}  // namespace

void load_calibration(Calibration& cal) {
    if (cal.hsload == 0) return;
    cal.hsload = 0;
    char path[sibling::kLongestFileName + 1];
    const std::size_t length = sibling::file_name_length(kNameLength);
    sibling::expand_file_name("$NAVCTL/", path, length);
    // The directory's name, cut like the name itself to its length.
    int k = static_cast<int>(std::strlen(path));
    for (const char* c = kCalibrationFile; *c && k < static_cast<int>(length); ++c) path[k++] = *c;
    path[k] = '\0';
    cal.usable = read_table(cal, path);
    if (!cal.usable) {
        fio::message_format(
            "(a,a,/,a)",
            {" EARCAL: unable to read 541 calibration records from ", path,
             " EARCAL: no nadir from the horizon scanners until the file is corrected"});
    }
}

void earcal(const Calibration& cal, float xang1[kCalChannels], float xang[kCalChannels]) {
    const float* grid = cal.hsang;
    for (int c = 0; c < kCalChannels; ++c) {
        float x = xang1[c];
        if (x < 0.0f) {
            x += kFullCircle;
            xang1[c] = x;
        }
        // Grid points count from 1 here: k is the end of the bracketing
        // interval, kept within 3 .. 540 so that k - 2 .. k + 1 exist.
        int k = 3;
        if (!(x <= grid[2])) {
            const float* hit = std::lower_bound(grid + 3, grid + kCalPoints - 1, x);
            k = static_cast<int>(hit - grid) + 1;
            if (k > kCalPoints - 1) k = kCalPoints - 1;
        }
        const float t = (x - grid[k - 2]) / (grid[k - 1] - grid[k - 2]);
        const float* y = cal.hstab[c];
        xang[c] = -t * (t - 1.0f) * (t - 2.0f) / 6.0f * y[k - 3] +
                  (t + 1.0f) * (t - 1.0f) * (t - 2.0f) / 2.0f * y[k - 2] -
                  t * (t + 1.0f) * (t - 2.0f) / 2.0f * y[k - 1] +
                  (t + 1.0f) * t * (t - 1.0f) / 6.0f * y[k];
    }
}

HorizonSurface horizon_surface(const sibling::GConst& g, float r, float pz, float sphi,
                               float cphi, float sunz) {
    const float fh = kFlattening - sunz / kFlatteningPerSunz;
    const double ah = g.re - kRadiusPerSunz * static_cast<double>(sunz);
    const float zc = kOffsetPerSunz * sunz;
    const float d = (1.0f - fh) * (1.0f - fh);
    const float e = fh * (2.0f - fh) / d;
    const float a1 = 1.0f + e * cphi * cphi;
    const float a2 = 1.0f + e * sphi * sphi;
    const float b0 = 2.0f * e * sphi * cphi;
    const float bq = 2.0f * r * a2 - 2.0f * zc * sphi / d;
    const float bc = b0 * r - 2.0f * zc * cphi / d;
    const double cq = static_cast<double>(r * r * a2) - ah * ah -
                      static_cast<double>((2.0f * zc * pz - zc * zc) / d);
    HorizonSurface s;
    s.q = 4.0 * cq;
    const double bqd = static_cast<double>(bq), bcd = static_cast<double>(bc);
    s.delta = bqd * bqd - static_cast<double>(a2) * s.q;
    s.p1 = static_cast<double>(b0) * s.q - 2.0 * bcd * bqd;
    s.p2 = static_cast<double>(1.0f - a1) * s.q + bcd * bcd;
    return s;
}

bool HorizonSurface::angle(float psi, float& rho) const {
    const double c = static_cast<double>(std::cos(psi));
    const double cp = c * p1;
    double root = cp * cp - (c * c * p2 - q) * 4.0 * delta;
    const double scale = cp * cp + std::fabs(q * 4.0 * delta);
    if (root < 0.0) {
        // Within rounding of a grazing horizon the root is taken as zero.
        if (!(root >= -kDomainSlack * scale)) return false;
        root = 0.0;
    }
    rho = static_cast<float>(std::atan(2.0 * delta / (std::sqrt(root) - cp)));
    return std::isfinite(rho);
}

void earth(const sibling::GConst& g, Calibration& cal, const float pos[3], const float vel[3],
           const float wp1[2], int32_t fl1, const float wp2[2], int32_t fl2, float yaw,
           const navctl& ctl, float nadir[3], int32_t& nadfl, float sunz,
           fio::RecordWriter& unit68) {
    const bool use[kScanners] = {fl1 == 0, fl2 == 0};
    if (!use[0] && !use[1]) {
        no_nadir(nadir, nadfl);
        return;
    }
    load_calibration(cal);
    if (!cal.usable) {
        no_nadir(nadir, nadfl);
        return;
    }
    nadfl = 0;

    // Crossing angles: phase less and plus half the width.
    float xang1[kCalChannels], xang[kCalChannels];
    const float* wp[kScanners] = {wp1, wp2};
    for (int s = 0; s < kScanners; ++s) {
        if (use[s]) {
            xang1[2 * s] = wp[s][1] - wp[s][0] / 2.0f;
            xang1[2 * s + 1] = wp[s][1] + wp[s][0] / 2.0f;
        } else {
            xang1[2 * s] = xang1[2 * s + 1] = s == 0 ? kUnusedCrossing1 : kUnusedCrossing2;
        }
    }
    earcal(cal, xang1, xang);
    for (float& x : xang) x = static_cast<float>(static_cast<double>(x) / g.radeg);

    // Horizon directions in the body frame, on each scanner's cone.
    float hv[kCalChannels][3];
    float sk[kScanners], ck[kScanners];
    for (int s = 0; s < kScanners; ++s) {
        const float kappa = static_cast<float>(static_cast<double>(ctl.hscone[s]) / g.radeg);
        sk[s] = std::sin(kappa);
        ck[s] = std::cos(kappa);
        if (!use[s]) continue;
        const float* ms = &ctl.hsmat[s][0][0];
        for (int i = 2 * s; i < 2 * s + 2; ++i) {
            const float v[3] = {sk[s] * std::cos(xang[i]), sk[s] * std::sin(xang[i]), ck[s]};
            geometry::matvec(ms, v, hv[i]);
        }
    }

    // Orbit frame from the inertial velocity, and local north.
    const float vi[3] = {
        static_cast<float>(static_cast<double>(vel[0]) - g.rotrate * static_cast<double>(pos[1])),
        static_cast<float>(static_cast<double>(vel[1]) + g.rotrate * static_cast<double>(pos[0])),
        vel[2]};
    const float r = geometry::vmag(pos);
    float sc0x[3], sc0y[3], sc0z[3];
    sibling::crossp(pos, vi, sc0z);
    unit(sc0z);
    for (int c = 0; c < 3; ++c) sc0x[c] = -pos[c] / r;
    sibling::crossp(sc0z, sc0x, sc0y);
    float north[3] = {-pos[0] * pos[2], -pos[1] * pos[2], pos[0] * pos[0] + pos[1] * pos[1]};
    unit(north);
    float sphi = pos[2] / r;
    if (!into_domain(sphi, -1.0f, 1.0f)) {
        no_nadir(nadir, nadfl);
        return;
    }
    const float cphi = std::cos(std::asin(sphi));
    const HorizonSurface surface = horizon_surface(g, r, pos[2], sphi, cphi, sunz);

    // Azimuths of the crossings about the nadir, from north, and the
    // horizon angle at each.
    const float psi0 = static_cast<float>(
        static_cast<double>(yaw) / g.radeg -
        static_cast<double>(std::atan2(dot(north, sc0z), dot(north, sc0y))));
    float xaz[kCalChannels], rho[kCalChannels];
    for (int s = 0; s < kScanners; ++s) {
        if (!use[s]) continue;
        const float* ms = &ctl.hsmat[s][0][0];
        const float alpha = std::atan2(ms[8], ms[7]) + psi0;
        float rho_axis = 0.0f;
        if (!surface.angle(alpha, rho_axis)) {
            no_nadir(nadir, nadfl);
            return;
        }
        const float beta = static_cast<float>(
            static_cast<double>(rho_axis) +
            static_cast<double>(ctl.hsbias[0][s] + ctl.hsbias[1][s]) / (2.0 * g.radeg));
        const float sb2 = std::sin(beta) * std::sin(beta);
        const float cb = std::cos(beta);
        float arg = (std::cos(xang[2 * s + 1] - xang[2 * s]) * sk[s] * sk[s] + ck[s] * ck[s] -
                     cb * cb) /
                    sb2;
        if (!into_domain(arg, -1.0f, 1.0f)) {
            no_nadir(nadir, nadfl);
            return;
        }
        const float hs = 0.5f * std::acos(arg);
        xaz[2 * s] = alpha + hs;
        xaz[2 * s + 1] = alpha - hs;
        for (int k = 0; k < 2; ++k) {
            const int i = 2 * s + k;
            float model = 0.0f;
            if (!surface.angle(xaz[i], model)) {
                no_nadir(nadir, nadfl);
                return;
            }
            rho[i] = static_cast<float>(static_cast<double>(model) +
                                        static_cast<double>(ctl.hsbias[k][s]) / g.radeg);
        }
    }

    if (unit68.is_open()) {
        for (int i = 0; i < kCalChannels; ++i) {
            if (use[i / 2]) {
                unit68.write_list({hv[i][0], hv[i][1], hv[i][2], rho[i], xang[i]});
            } else {
                unit68.write_list({0.0f, 0.0f, 0.0f, 0.0f, xang[i]});
            }
        }
    }

    if (use[0] && use[1]) {
        // The direction that makes the horizon angles with all four
        // crossings, in the least-squares sense.
        double state[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        double mv[3] = {0, 0, 0};
        for (int i = 0; i < kCalChannels; ++i) {
            const double cr = std::cos(static_cast<double>(rho[i]));
            for (int b = 0; b < 3; ++b) {
                mv[b] += static_cast<double>(hv[i][b]) * cr;
                for (int a = 0; a < 3; ++a)
                    state[a + 3 * b] += static_cast<double>(hv[i][a]) * static_cast<double>(hv[i][b]);
            }
        }
        double xnad[3];
        int ier = 0;
        sibling::invert(state, mv, 3, 3, xnad, ier);
        const double m = std::sqrt(xnad[0] * xnad[0] + xnad[1] * xnad[1] + xnad[2] * xnad[2]);
        if (ier != 0 || !(m > 0.0) || !std::isfinite(m)) {
            no_nadir(nadir, nadfl);
            return;
        }
        for (int c = 0; c < 3; ++c) nadir[c] = static_cast<float>(xnad[c] / m);
        return;
    }

    // One scanner: of the two directions that meet both horizon angles,
    // the one on the far side of the crossings' plane from hv(i) x hv(j).
    const int i = use[0] ? 0 : 2;
    const int j = i + 1;
    float o1[3], o2[3], o3[3];
    for (int c = 0; c < 3; ++c) {
        o1[c] = hv[i][c] + hv[j][c];
        o3[c] = hv[i][c] - hv[j][c];
    }
    sibling::crossp(hv[i], hv[j], o2);
    const float m1 = geometry::vmag(o1), m2 = geometry::vmag(o2), m3 = geometry::vmag(o3);
    const float cri = std::cos(rho[i]), crj = std::cos(rho[j]);
    const float kk = (cri + crj) / m1;
    const float ll = (cri - crj) / m3;
    float rest = 1.0f - kk * kk - ll * ll;
    if (!(m1 > 0.0f && m2 > 0.0f && m3 > 0.0f) || !into_domain(rest, 0.0f, 1.0f)) {
        no_nadir(nadir, nadfl);
        return;
    }
    const float mm = -std::sqrt(rest);
    for (int c = 0; c < 3; ++c) nadir[c] = kk * o1[c] / m1 + ll * o3[c] / m3 + mm * o2[c] / m2;
}

}  // namespace zuzivurez::attitude
