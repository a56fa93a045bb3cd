// Simulated passes for the sensor attitude path: telemetry frames whose
// sun-sensor angles and horizon-scanner widths and phases follow from a
// known orbit and attitude, the orbit table that goes with them, and the
// control and quality records of the sensors they were made for.
//
//   SensorPassShape shape;            // a GAC pass of 120 frames, no noise
//   shape.sun_noise_deg = 0.003;
//   SensorPass pass(shape);
//   kivnav(ctx, pass.qc(), pass.ctl(), pass.records().data(), ...);
//   pass.attitude(t), pass.state(t, p, v): the truth at t seconds after
//   the first line.
//
// The horizon scanners see the horizon of a surface chosen by the shape:
// the seasonal horizon that the navigation library models, or the WGS84
// ellipsoid raised by a height (a horizon the model does not know).  A
// scanner reports where its cone enters and leaves that surface; a sun
// sensor reports the tangents of the sun's offsets from its boresight
// while the sun is in its field and not behind the earth.
#pragma once

#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sibling/earth_time/astro.h"
#include "support/record_builder.h"
#include "support/truth_geometry.h"
#include "time/calendar.h"
#include "zuzivurez.h"

namespace zuzivurez::testing {

// An ellipsoid of revolution: equatorial radius a, polar semi-axis b (km),
// centre zc km north of the earth's centre.
struct HorizonEllipsoid {
    double a, b, zc;
};

// The horizon surface the library models for the polar sun component sunz.
inline HorizonEllipsoid seasonal_horizon(double sunz) {
    const double fh = 1.0 / 185.0 - sunz / 640.0;
    const double a = kWgs84A - 4.5 * sunz;
    return {a, a * (1.0 - fh), 11.5 * sunz};
}
// WGS84 raised by h km.
inline HorizonEllipsoid raised_wgs84(double h) {
    return {kWgs84A + h, kWgs84A * (1.0 - kWgs84Flattening) + h, 0.0};
}

// How deep the ray p + λ d (λ >= 0) reaches into the surface, in units of
// its radii: positive when the ray meets it, negative when it passes by.
inline double ray_depth(const HorizonEllipsoid& s, const Vec& p, const Vec& d) {
    const Vec ps = {p[0] / s.a, p[1] / s.a, (p[2] - s.zc) / s.b};
    const Vec ds = {d[0] / s.a, d[1] / s.a, d[2] / s.b};
    const double lambda = std::max(0.0, -dot(ps, ds) / dot(ds, ds));
    return 1.0 - norm(add(ps, scale(lambda, ds)));
}

// Width and phase (degrees) of the arc on which scanner cone (matrix ms
// from scanner to body frame, half-angle cone_deg) sees the surface, with
// the body frame's axes body (rows, earth-fixed) at position p.  False
// when the cone misses the surface.
inline bool scanner_reading(const HorizonEllipsoid& s, const Vec& p, const Mat& body, const Mat& ms,
                            double cone_deg, double& width, double& phase) {
    const double sk = std::sin(cone_deg * kDeg), ck = std::cos(cone_deg * kDeg);
    auto depth = [&](double x) {
        const Vec scan = {sk * std::cos(x * kDeg), sk * std::sin(x * kDeg), ck};
        return ray_depth(s, p, transpose_times(body, times(ms, scan)));
    };
    auto refine = [&](double lo, double hi) {  // depth changes sign between lo and hi
        const bool lo_inside = depth(lo) > 0.0;
        for (int it = 0; it < 60; ++it) {
            const double mid = 0.5 * (lo + hi);
            if ((depth(mid) > 0.0) == lo_inside) lo = mid; else hi = mid;
        }
        return 0.5 * (lo + hi);
    };
    constexpr double step = 2.0;
    double enter = 0.0, leave = 0.0;
    bool got_enter = false, got_leave = false;
    for (double x = -180.0; x < 180.0; x += step) {
        const bool a = depth(x) > 0.0, b = depth(x + step) > 0.0;
        if (!a && b) { enter = refine(x, x + step); got_enter = true; }
        if (a && !b) { leave = refine(x, x + step); got_leave = true; }
    }
    if (!got_enter || !got_leave) return false;
    if (leave < enter) leave += 360.0;
    width = leave - enter;
    phase = 0.5 * (enter + leave);
    if (phase > 180.0) phase -= 360.0;
    return true;
}

// Tangents of the sun's offsets from a sun sensor's boresight towards its
// axes 2 and 3 (sensor matrix ms to the body frame; sun_body the body-
// frame sun vector); false when the sun is outside the sensor's field.
constexpr double kSunFieldTangent = 1.7;
inline bool sun_tangents(const Vec& sun_body, const Mat& ms, double& a, double& b) {
    const Vec s = times(transpose(ms), sun_body);
    if (s[0] <= 0.0) return false;
    a = s[1] / s[0];
    b = s[2] / s[0];
    return std::hypot(a, b) <= kSunFieldTangent;
}

// Sensors of the sample control file: sun sensor 1 looks to the zenith,
// 2 forward and 3 aft; horizon scanner 1 sweeps a 45-degree cone about
// the orbit normal, scanner 2 about its opposite, phase 0 towards nadir.
inline navctl sensor_control() {
    navctl c{};
    c.attsel = 1;
    c.nyawit = 10;
    c.yawtol = 0.001f;
    c.nfpear = 9;
    c.nskear = 2;
    c.nfpsun = 9;
    c.nsksun = 2;
    c.algnmat[0][0] = c.algnmat[1][1] = c.algnmat[2][2] = 1.0f;
    c.tiltaxis[2] = 1.0f;
    c.tiltfix[0] = 20.0f;
    c.tiltfix[1] = -20.0f;
    const float sun_axes[3][3][3] = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
                                     {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
                                     {{0, -1, 0}, {0, 0, 1}, {-1, 0, 0}}};
    for (int s = 0; s < 3; ++s) {
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) c.sunmat[s][j][i] = sun_axes[s][j][i];
        c.sunscl[s][0] = c.sunscl[s][1] = 1.0f;
    }
    const float scanner_axes[2][3][3] = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                         {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
    for (int s = 0; s < 2; ++s) {
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) c.hsmat[s][j][i] = scanner_axes[s][j][i];
        c.hscone[s] = 45.0f;
    }
    return c;
}

// Limits that pass every reading of the passes below and catch a jump.
inline navqc sensor_limits() {
    navqc q{};
    q.sunlim[0] = q.sunlim[2] = -2.0f;
    q.sunlim[1] = q.sunlim[3] = 2.0f;
    q.sundel[0] = q.sundel[1] = 0.01f;
    q.hslim[0] = 10.0f;
    q.hslim[1] = 170.0f;
    q.hslim[2] = -180.0f;
    q.hslim[3] = 180.0f;
    q.hsdel[0] = q.hsdel[1] = 0.1f;
    q.iyrmin = 1997;
    q.iyrmax = 2030;
    return q;
}

// "hs_cal.dat" of a scanner whose crossings need no correction: 541 grid
// points from 0 to 360 degrees, every channel equal to the grid.
inline void write_identity_calibration(const std::string& path) {
    std::ofstream out(path);
    for (int j = 0; j < 541; ++j) {
        const double x = j * (2.0 / 3.0);
        out << x << ' ' << x << ' ' << x << ' ' << x << ' ' << x << '\n';
    }
}

struct SensorPassShape {
    bool gac = true;
    int frames = 120;
    // First line, seconds after the descending node.
    double start_after_node = -200.0;
    double sun_noise_deg = 0.0;      // per sun angle, as a direction
    double horizon_noise_deg = 0.0;  // per width and phase
    unsigned seed = 1;
    // Horizon the scanners see: the library's seasonal model, or WGS84
    // raised by horizon_height km.
    bool model_horizon = true;
    double horizon_height = 0.0;
    // A scanner (1 or 2, 3 for both) that reports nothing from lost_from
    // to lost_to seconds after the first line, and the same for all sun
    // sensors.
    int lost_scanner = 0;
    double lost_from = 0.0, lost_to = 0.0;
    double sun_lost_from = 0.0, sun_lost_to = 0.0;
    // Attitude: yaw and roll of this amplitude (degrees) trading places at
    // the orbital rate; pitch of this bias with a wobble of this amplitude
    // and period (seconds).
    double yaw_roll = 0.3;
    double pitch_bias = 0.15;
    // Longitude of the descending node (degrees east; the sun stands over
    // about 0 degrees at the pass's noon): 40 keeps the sun 40 degrees
    // off the orbit plane, near 0 brings it close to the zenith.
    double node_lon = 40.0;
    double pitch_wobble = 0.05, pitch_period = 600.0;
};

class SensorPass {
public:
    static constexpr int kYear = 2004, kDay = 100;
    static constexpr int32_t kStartMs = 43200000;  // first frame tag, 12:00
    // Yaw and roll trade places at the orbital rate (radians per second).
    static constexpr double kOrbitRate = 0.00106;

    explicit SensorPass(const SensorPassShape& shape) : shape_(shape), ctl_(sensor_control()) {
        nper_ = shape.gac ? 5 : 1;
        const double frame_period = nper_ * (shape.gac ? 4.0 : 1.0) / 6.0;
        const double line_step = shape.gac ? 4.0 / 6.0 : 1.0 / 6.0;
        const sibling::GConst g;
        float nadir[2] = {0.0f, 0.0f};
        tilt_readings_for(g, 0.0f, nadir[0], nadir[1]);
        std::mt19937 rng(shape.seed);
        std::normal_distribution<double> normal(0.0, 1.0);
        const Mat sun_axes[3] = {from_columns(&ctl_.sunmat[0][0][0]),
                                 from_columns(&ctl_.sunmat[1][0][0]),
                                 from_columns(&ctl_.sunmat[2][0][0])};
        const Mat scanner_axes[2] = {from_columns(&ctl_.hsmat[0][0][0]),
                                     from_columns(&ctl_.hsmat[1][0][0])};
        for (int i = 0; i < shape.frames; ++i) {
            const int32_t msec =
                kStartMs + static_cast<int32_t>(std::llround(i * frame_period * 1000.0));
            const double t = (msec - kStartMs) / 1000.0;  // first line of the frame
            for (int k = 0; k < nper_; ++k) line_t_.push_back(t + k * line_step);
            RecordBuilder b;
            b.time(kYear, kDay, msec).minor_frame(1);
            if (shape.gac) b.gac(); else b.lac();
            b.tilt_all(kTiltNadir, nadir[0], nadir[1]);

            // The sensors measure at the time of the frame's first line
            // (tag plus one second), their tags equal to the frame's.
            Vec p, v;
            state(t, p, v);
            const Mat body = mul(attitude_matrix(attitude(t)), orbit_frame(p, v));
            const Vec sun = sun_direction(t);
            const Vec sun_body = times(body, sun);
            const bool sunlit = ray_depth(raised_wgs84(0.0), p, sun) < 0.0;
            const bool sun_lost = t >= shape.sun_lost_from && t < shape.sun_lost_to;
            for (int s = 1; s <= 3; ++s) {
                double a = 0.0, c = 0.0;
                const bool seen = sunlit && !sun_lost && sun_tangents(sun_body, sun_axes[s - 1], a, c);
                if (seen) {
                    a = std::tan(std::atan(a) + shape.sun_noise_deg * kDeg * normal(rng));
                    c = std::tan(std::atan(c) + shape.sun_noise_deg * kDeg * normal(rng));
                }
                b.sun(s, static_cast<float>(a), static_cast<float>(c), seen ? 3 : 0, msec);
            }
            const HorizonEllipsoid surface =
                shape.model_horizon ? seasonal_horizon(sun[2]) : raised_wgs84(shape.horizon_height);
            for (int s = 1; s <= 2; ++s) {
                double width = 0.0, phase = 0.0;
                const bool lost = (s == shape.lost_scanner || shape.lost_scanner == 3) &&
                                  t >= shape.lost_from && t < shape.lost_to;
                if (!lost &&
                    scanner_reading(surface, p, body, scanner_axes[s - 1],
                                    static_cast<double>(ctl_.hscone[s - 1]), width, phase)) {
                    width += shape.horizon_noise_deg * normal(rng);
                    phase += shape.horizon_noise_deg * normal(rng);
                } else {
                    width = phase = 0.0;  // outside the limits: screened out
                }
                b.scanner(s, static_cast<float>(width), static_cast<float>(phase), msec);
            }
            records_.push_back(b.build());
        }
        fill_orbit_table();
    }

    int nlines() const { return shape_.frames * nper_; }
    int nrec() const { return shape_.frames; }
    // Seconds of line L (1-based) after the first line.
    double t(int line) const { return line_t_[line - 1]; }
    const std::vector<navinput>& records() const { return records_; }
    const orbdata& orbit() const { return *orb_; }
    const navctl& ctl() const { return ctl_; }
    navctl& ctl() { return ctl_; }
    const navqc& qc() const { return qc_; }

    // The truth at t seconds after the first line.
    void state(double t, Vec& p, Vec& v) const {
        const CircularOrbit orbit{7078.0, 98.2, shape_.node_lon};
        orbit.state(t + shape_.start_after_node, p, v);
    }
    Vec attitude(double t) const {
        const double w = kOrbitRate * t + 0.5;
        return {shape_.yaw_roll * std::cos(w), shape_.yaw_roll * std::sin(w),
                shape_.pitch_bias +
                    shape_.pitch_wobble * std::sin(2.0 * kPi * t / shape_.pitch_period)};
    }
    // Earth-fixed unit vector to the sun.
    static Vec sun_direction(double t) {
        int32_t year = kYear, day = kDay;
        double sec = kStartMs / 1000.0 + 1.0;
        timing::ydsadd(year, day, sec, 0, t);
        float s[3];
        double rs = 0.0;
        sibling::l_sun(year, day, sec, s, rs);
        return unit(widen(s));
    }

private:
    // One-minute vectors from two minutes before the first line to two
    // minutes after the last, in seconds of the first line's day.
    void fill_orbit_table() {
        const double first_sod = kStartMs / 1000.0 + 1.0;
        orb_->iyorb = kYear;
        orb_->idorb = kDay;
        const double first = 60.0 * std::floor(first_sod / 60.0) - 120.0;
        orb_->norb = static_cast<int32_t>(std::ceil((line_t_.back() + 240.0) / 60.0)) + 2;
        for (int m = 0; m < orb_->norb; ++m) {
            const double sod = first + 60.0 * m;
            Vec p, v;
            state(sod - first_sod, p, v);
            orb_->orbtim[m] = sod;
            for (int c = 0; c < 3; ++c) {
                orb_->orbpos[m][c] = p[c];
                orb_->orbvel[m][c] = v[c];
            }
        }
    }

    SensorPassShape shape_;
    navctl ctl_;
    navqc qc_ = sensor_limits();
    int nper_ = 5;
    std::vector<double> line_t_;
    std::vector<navinput> records_;
    std::unique_ptr<orbdata> orb_ = std::make_unique<orbdata>();
};

}  // namespace zuzivurez::testing
