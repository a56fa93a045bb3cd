#include "sibling/earth_time/earth_frames.h"

#include <erfa.h>

#include <algorithm>
#include <cmath>

namespace zuzivurez::sibling {
namespace {

constexpr double kTtMinusTai = 32.184;  // s

// Precession-nutation matrix (GCRS to true of date) and the equation of
// the origins at t seconds from jd0 UTC, as the apparent sidereal angle
// of ERFA forms them.
void precession_nutation(double jd0, double t, double npb[3][3], double& eo) {
    const double utc2 = t / kSecondsPerDay;
    const double tt2 = utc2 + tt_minus_utc_days(jd0, utc2);
    eraPnm06a(jd0, tt2, npb);
    double x = 0.0, y = 0.0;
    eraBpn2xy(npb, &x, &y);
    eo = eraEors(npb, eraS06(jd0, tt2, x, y));
}

// rot = Rz(gast) * q.
void spin(double gast, const double q[3][3], double rot[3][3]) {
    const double c = std::cos(gast), s = std::sin(gast);
    for (int j = 0; j < 3; ++j) {
        rot[0][j] = c * q[0][j] + s * q[1][j];
        rot[1][j] = -s * q[0][j] + c * q[1][j];
        rot[2][j] = q[2][j];
    }
}

// Apparent sidereal angle from the exact earth rotation angle and the
// equation of the origins (UT1 = UTC).
double sidereal_angle(double jd0, double t, double eo) {
    return eraAnp(eraEra00(jd0, t / kSecondsPerDay) - eo);
}

// npb(t) * npb0^T: from the epoch day's true equator to that of t.
void since_epoch(const double npb[3][3], const double npb0[3][3], double q[3][3]) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            q[i][j] = npb[i][0] * npb0[j][0] + npb[i][1] * npb0[j][1] + npb[i][2] * npb0[j][2];
        }
    }
}

// Earth rotation at t seconds from 00:00 UTC of (year, day_of_year).
void earth_rotation_of_day(int32_t year, int32_t day_of_year, double t, double rot[3][3]) {
    EpochDay epoch;
    make_epoch_day(year, day_of_year, epoch);
    earth_rotation(epoch, t, rot);
}

}  // namespace

double tt_minus_utc_days(double jd1, double jd2) {
    int iy = 0, im = 0, id = 0;
    double fd = 0.0, dat = 0.0;
    if (eraJd2cal(jd1, jd2, &iy, &im, &id, &fd) != 0 || eraDat(iy, im, id, fd, &dat) < 0) {
        dat = 0.0;
    }
    return (dat + kTtMinusTai) / kSecondsPerDay;
}

void make_epoch_day(int32_t year, int32_t day_of_year, EpochDay& epoch) {
    epoch.jd0 = jd(year, 1, day_of_year) - 0.5;  // day numbers count from noon
    double eo = 0.0;
    precession_nutation(epoch.jd0, 0.0, epoch.npb0, eo);
}

void earth_rotation(const EpochDay& epoch, double t, double rot[3][3]) {
    double npb[3][3], q[3][3], eo = 0.0;
    precession_nutation(epoch.jd0, t, npb, eo);
    since_epoch(npb, epoch.npb0, q);
    spin(sidereal_angle(epoch.jd0, t, eo), q, rot);
}

void teme_to_earth_fixed(double jd1, double jd2, const double teme[6], double ef[6]) {
    const double theta = eraGmst06(jd1, jd2, jd1, jd2 + tt_minus_utc_days(jd1, jd2));
    const double c = std::cos(theta), s = std::sin(theta);
    ef[0] = c * teme[0] + s * teme[1];
    ef[1] = -s * teme[0] + c * teme[1];
    ef[2] = teme[2];
    ef[3] = c * teme[3] + s * teme[4] + kEarthRotationRate * ef[1];
    ef[4] = -s * teme[3] + c * teme[4] - kEarthRotationRate * ef[0];
    ef[5] = teme[5];
}

void rotate_to_earth_fixed(const double rot[3][3], const double in[6], double out[6]) {
    for (int i = 0; i < 3; ++i) {
        out[i] = rot[i][0] * in[0] + rot[i][1] * in[1] + rot[i][2] * in[2];
        out[i + 3] = rot[i][0] * in[3] + rot[i][1] * in[4] + rot[i][2] * in[5];
    }
    // Relative velocity: v - w x r with w along z.
    out[3] += kEarthRotationRate * out[1];
    out[4] -= kEarthRotationRate * out[0];
}

void rotate_to_inertial(const double rot[3][3], const double ef[6], double in[6]) {
    const double v[3] = {ef[3] - kEarthRotationRate * ef[1], ef[4] + kEarthRotationRate * ef[0],
                         ef[5]};
    for (int i = 0; i < 3; ++i) {
        in[i] = rot[0][i] * ef[0] + rot[1][i] * ef[1] + rot[2][i] * ef[2];
        in[i + 3] = rot[0][i] * v[0] + rot[1][i] * v[1] + rot[2][i] * v[2];
    }
}

void FrameTable::build(const EpochDay& epoch, double t_first, double t_last) {
    // Nodes on the hours of the epoch day, so that every table of an epoch
    // interpolates alike and a table covering the span can be kept.
    constexpr double kNodeSpacing = 3600.0;  // s; keeps interpolation errors below 1e-10 rad
    if (!std::isfinite(t_first) || !std::isfinite(t_last) || t_last < t_first) {
        t_last = t_first = std::isfinite(t_first) ? t_first : 0.0;
    }
    double first = std::floor(t_first / kNodeSpacing) * kNodeSpacing;
    double spacing = kNodeSpacing;
    double count = std::ceil((t_last - first) / spacing) + 1.0;
    if (count > kCapacity) {
        // Spans beyond the capacity take wider cells.
        first = t_first;
        spacing = (t_last - t_first) / (kCapacity - 1);
        count = kCapacity;
    }
    const int nodes = std::max(2, static_cast<int>(count));
    const bool covered = nodes_ >= 2 && epoch.jd0 == epoch_.jd0 && spacing == spacing_ &&
                         first >= t_first_ && first + (nodes - 1) * spacing <=
                                                  t_first_ + (nodes_ - 1) * spacing_;
    if (covered) return;
    epoch_ = epoch;
    t_first_ = first;
    spacing_ = spacing;
    nodes_ = nodes;
    for (int k = 0; k < nodes_; ++k) {
        double npb[3][3];
        precession_nutation(epoch.jd0, t_first_ + k * spacing_, npb, origins_[k]);
        since_epoch(npb, epoch.npb0, precession_[k]);
    }
}

void FrameTable::rotation(double t, double rot[3][3]) const {
    const double x = (t - t_first_) / spacing_;
    // Non-finite times give a non-finite rotation through x.
    const double cell = std::clamp(std::floor(std::isfinite(x) ? x : 0.0), 0.0,
                                   static_cast<double>(nodes_ - 2));
    const int k = static_cast<int>(cell);
    const double w = x - cell;
    double q[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            q[i][j] = precession_[k][i][j] + w * (precession_[k + 1][i][j] - precession_[k][i][j]);
        }
    }
    const double eo = origins_[k] + w * (origins_[k + 1] - origins_[k]);
    spin(sidereal_angle(epoch_.jd0, t, eo), q, rot);
}

void inertial_to_earth_fixed(int32_t iyinit, int32_t idinit, double t, const double in[6],
                             double out[6]) {
    double rot[3][3];
    earth_rotation_of_day(iyinit, idinit, t, rot);
    rotate_to_earth_fixed(rot, in, out);
}

void earth_fixed_to_inertial(int32_t iyinit, int32_t idinit, double t, const double ef[6],
                             double in[6]) {
    double rot[3][3];
    earth_rotation_of_day(iyinit, idinit, t, rot);
    rotate_to_inertial(rot, ef, in);
}

}  // namespace zuzivurez::sibling
