// The reported-attitude path through the segment entry, on simulated
// passes with known truth: a circular sun-synchronous orbit handed over as
// a one-minute earth-fixed table, a slowly drifting reported attitude with
// one corrupted report, and an instrument that rests at nadir, tilts to
// the first tilted position and loses its tilt telemetry for a while.
//
// The ground point of every line is checked against a geometry built here
// from the truth alone, in double precision: the orbit frame from the
// geodetic nadir and the inertial velocity, the attitude, alignment and
// tilt rotations, and the ray meeting the WGS84 ellipsoid.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "driver/kivnav.h"
#include "support/record_builder.h"
#include "support/segment_inputs.h"

namespace zuzivurez::driver {
namespace {

using zuzivurez::testing::RecordBuilder;
using Vec = std::array<double, 3>;

// A single-precision vector of the navigation block in double precision.
Vec widen(const float v[3]) {
    return {static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])};
}
using Mat = std::array<Vec, 3>;  // rows

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

// Ground points of the library and of the truth agree to 50 m; what is
// left comes from the orbit frame's approximate geodetic nadir (about
// 10 m at this altitude) and from bridging the attitude over the
// corrupted report.
constexpr double kGroundTolKm = 0.050;
// Positions are stored in single precision (0.5 m at 7078 km); the cubic
// between one-minute vectors adds well under a metre.
constexpr double kPositionTolKm = 0.002;
// Linear bridging of the drifting attitude over the four-frame gap of the
// corrupted report is good to a few 1e-4 degree.
constexpr double kAttitudeTolDeg = 1e-3;
// The tilt change is a straight ramp between two rests; the cubic windows
// round its corners off by up to about 0.17 degree.
constexpr double kTiltTolDeg = 0.25;
// The orbit frame's nadir is bent towards the ellipsoid normal by a
// first-order formula, within about 2e-5 of the geodetic nadir.
constexpr double kNadirTol = 5e-5;

// The truth's own earth model: WGS84 and its rotation rate.
constexpr double kA = 6378.137;
constexpr double kFlattening = 1.0 / 298.257223563;
constexpr double kEarthRate = 7.2921158553e-5;
constexpr double kMu = 398600.4418;

// The pass: 400 s from 2004 day 100, 12:00, descending node 200.2503 s
// after the first line at 40 degrees east.
constexpr int kYear = 2004, kDay = 100;
constexpr int32_t kStartMs = 43200000;
constexpr double kPassSeconds = 400.0;
constexpr double kNodeAfterStart = 200.2503;
constexpr double kNodeLon = 40.0;
constexpr double kRadius = 7078.0, kInclination = 98.2;
// Tilt: nadir until 100 s, a ramp of 0.75 degree per second to the first
// tilted position reached at 126 s, no tilt telemetry from 250 to 262 s.
constexpr float kTilted = 19.5f;
constexpr double kRampStart = 100.0, kRampRate = 0.75;
constexpr double kRampEnd = kRampStart + static_cast<double>(kTilted) / kRampRate;
constexpr double kDropoutStart = 250.0, kDropoutEnd = 262.0;
// The report of the frame nearest this time is 2 degrees off in yaw.
constexpr double kCorruptAt = 150.0;
// Alignment of the instrument on the spacecraft: a frame rotation of
// 0.25 degree about (0.6, 0, 0.8).
constexpr Vec kAlignAxis = {0.6, 0.0, 0.8};
constexpr double kAlignAngle = 0.25;

Vec add(const Vec& a, const Vec& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec scale(double s, const Vec& a) { return {s * a[0], s * a[1], s * a[2]}; }
double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const Vec& a) { return std::sqrt(dot(a, a)); }
Vec unit(const Vec& a) { return scale(1.0 / norm(a), a); }
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Mat mul(const Mat& a, const Mat& b) {
    Mat c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
    return c;
}
// Mᵀ u: a sensor-frame direction in earth-fixed coordinates.
Vec transpose_times(const Mat& m, const Vec& u) {
    return add(add(scale(u[0], m[0]), scale(u[1], m[1])), scale(u[2], m[2]));
}

// Frame rotation by `deg` about the unit axis e: the transpose of the
// rotation that turns vectors by `deg` about e.
Mat frame_rotation(const Vec& e, double deg) {
    const double c = std::cos(deg * kDeg), s = std::sin(deg * kDeg), v = 1.0 - c;
    const Mat cross_e = {{{0.0, -e[2], e[1]}, {e[2], 0.0, -e[0]}, {-e[1], e[0], 0.0}}};
    Mat m{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m[i][j] = (i == j ? c : 0.0) + v * e[i] * e[j] - s * cross_e[i][j];
    return m;
}

// Orbit frame to spacecraft frame: yaw about the nadir axis, roll about
// the along-track axis and pitch about the orbit normal, with the sign
// conventions of the spacecraft's attitude reports.
Mat attitude_matrix(const Vec& ypr) {
    const double cy = std::cos(ypr[0] * kDeg), sy = std::sin(ypr[0] * kDeg);
    const double cr = std::cos(ypr[1] * kDeg), sr = std::sin(ypr[1] * kDeg);
    const double cp = std::cos(ypr[2] * kDeg), sp = std::sin(ypr[2] * kDeg);
    const Mat x = {{{1, 0, 0}, {0, cy, sy}, {0, -sy, cy}}};
    const Mat y = {{{cr, 0, sr}, {0, 1, 0}, {-sr, 0, cr}}};
    const Mat z = {{{cp, -sp, 0}, {sp, cp, 0}, {0, 0, 1}}};
    return mul(x, mul(y, z));
}

// Unit vector from p along the ellipsoid normal towards the surface.
Vec geodetic_nadir(const Vec& p) {
    const double e2 = kFlattening * (2.0 - kFlattening);
    const double rho = std::hypot(p[0], p[1]);
    double lat = std::atan2(p[2], rho * (1.0 - e2));
    for (int it = 0; it < 10; ++it) {
        const double n = kA / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
        const double h = rho / std::cos(lat) - n;
        lat = std::atan2(p[2], rho * (1.0 - e2 * n / (n + h)));
    }
    const double lon = std::atan2(p[1], p[0]);
    return {-std::cos(lat) * std::cos(lon), -std::cos(lat) * std::sin(lon), -std::sin(lat)};
}

// Nearer point where p + λ d meets the ellipsoid; for the library's
// coefficients pass the quadratic directly.
double nearer_root(double qa, double qb, double qc) {
    return (-qb - std::sqrt(qb * qb - 4.0 * qa * qc)) / (2.0 * qa);
}
Vec on_ellipsoid(const Vec& p, const Vec& d) {
    const double q = 1.0 / ((1.0 - kFlattening) * (1.0 - kFlattening));
    const double qa = d[0] * d[0] + d[1] * d[1] + q * d[2] * d[2];
    const double qb = 2.0 * (p[0] * d[0] + p[1] * d[1] + q * p[2] * d[2]);
    const double qc = p[0] * p[0] + p[1] * p[1] + q * p[2] * p[2] - kA * kA;
    return add(p, scale(nearer_root(qa, qb, qc), d));
}

struct Truth {
    // Earth-fixed position and velocity at t seconds after the first line:
    // the orbit is circular in the inertial frame, which coincides with
    // the earth-fixed frame at the node.
    static void state(double t, Vec& p, Vec& v) {
        const double n = std::sqrt(kMu / (kRadius * kRadius * kRadius));
        const double u = n * (t - kNodeAfterStart);
        const double lon = kNodeLon * kDeg, inc = kInclination * kDeg;
        const Vec node = {std::cos(lon), std::sin(lon), 0.0};
        const Vec south = {-std::sin(lon) * std::cos(inc), std::cos(lon) * std::cos(inc),
                           -std::sin(inc)};
        const Vec pi = add(scale(kRadius * std::cos(u), node), scale(kRadius * std::sin(u), south));
        const Vec vi = add(scale(-kRadius * n * std::sin(u), node),
                           scale(kRadius * n * std::cos(u), south));
        const double th = kEarthRate * (t - kNodeAfterStart);
        const double c = std::cos(th), s = std::sin(th);
        p = {c * pi[0] + s * pi[1], -s * pi[0] + c * pi[1], pi[2]};
        const Vec rv = {c * vi[0] + s * vi[1], -s * vi[0] + c * vi[1], vi[2]};
        v = {rv[0] + kEarthRate * p[1], rv[1] - kEarthRate * p[0], rv[2]};
    }
    static Vec attitude(double t) {
        const double w = 2.0 * kPi * t / kPassSeconds;
        return {0.2 + 0.1 * std::sin(w), -0.1 + 0.05 * std::cos(w), 0.1 - 0.1 * t / kPassSeconds};
    }
    static double tilt(double t) {
        if (t <= kRampStart) return 0.0;
        if (t >= kRampEnd) return static_cast<double>(kTilted);
        return kRampRate * (t - kRampStart);
    }
    // Sensor axes (rows) in earth-fixed coordinates at time t with the
    // given tilt.
    static Mat sensor_axes(double t, double tilt_deg) {
        Vec p, v;
        state(t, p, v);
        const Vec x = geodetic_nadir(p);
        const Vec inertial_v = {v[0] - kEarthRate * p[1], v[1] + kEarthRate * p[0], v[2]};
        const Vec z = unit(cross(inertial_v, x));
        const Mat orbit_frame = {x, cross(z, x), z};
        const Mat align = frame_rotation(kAlignAxis, kAlignAngle);
        const Mat tilt_m = frame_rotation({0.0, 0.0, 1.0}, tilt_deg);
        return mul(tilt_m, mul(align, mul(attitude_matrix(attitude(t)), orbit_frame)));
    }
};

// How the tilt telemetry of one line reads.
enum class TiltSample { Nadir, Moving, Tilted, Dropout };

TiltSample tilt_sample(double t) {
    if (t >= kDropoutStart && t < kDropoutEnd) return TiltSample::Dropout;
    if (t <= kRampStart) return TiltSample::Nadir;
    if (t >= kRampEnd) return TiltSample::Tilted;
    return TiltSample::Moving;
}

struct PassCase {
    const char* name;
    bool gac;
    int frames;
};
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

// One simulated pass: its frames, the line times that time processing
// must give (frame tag plus one second, GAC lines 2/3 s apart after the
// tag), and the orbit table.
class SimulatedPass {
public:
    explicit SimulatedPass(const PassCase& c) : gac_(c.gac), frames_(c.frames) {
        nper_ = gac_ ? 5 : 1;
        const double frame_period = nper_ * (gac_ ? 4.0 : 1.0) / 6.0;
        const double line_step = gac_ ? 4.0 / 6.0 : 1.0 / 6.0;
        const sibling::GConst g;
        float nadir[2] = {0.0f, 0.0f}, tilted[2] = {0.0f, 0.0f};
        EXPECT_TRUE(zuzivurez::testing::tilt_readings_for(g, 0.0f, nadir[0], nadir[1]));
        EXPECT_TRUE(zuzivurez::testing::tilt_readings_for(g, kTilted, tilted[0], tilted[1]));
        corrupt_frame_ = static_cast<int>(std::lround(kCorruptAt / frame_period));
        for (int i = 0; i < frames_; ++i) {
            const int32_t msec =
                kStartMs + static_cast<int32_t>(std::llround(i * frame_period * 1000.0));
            RecordBuilder b;
            b.time(kYear, kDay, msec).minor_frame(1);
            if (gac_) b.gac(); else b.lac();
            const double first_line_t = msec / 1000.0 - kStartMs / 1000.0;
            Vec att = Truth::attitude(first_line_t);
            if (i == corrupt_frame_) att[0] += 2.0;
            b.attitude(static_cast<float>(att[0]), static_cast<float>(att[1]),
                       static_cast<float>(att[2]));
            for (int k = 1; k <= nper_; ++k) {
                const double t = first_line_t + (k - 1) * line_step;
                line_t_.push_back(t);
                float r22 = tilted[0], r23 = tilted[1];
                int code = 0;  // no valid state: a tilt dropout
                switch (tilt_sample(t)) {
                    case TiltSample::Nadir:
                        code = zuzivurez::testing::kTiltNadir;
                        r22 = nadir[0];
                        r23 = nadir[1];
                        break;
                    case TiltSample::Tilted: code = zuzivurez::testing::kTiltFixed1; break;
                    case TiltSample::Moving:
                        code = zuzivurez::testing::kTiltMoving;
                        EXPECT_TRUE(zuzivurez::testing::tilt_readings_for(
                            g, static_cast<float>(Truth::tilt(t)), r22, r23));
                        break;
                    case TiltSample::Dropout: break;
                }
                b.tilt_state(k, code).tilt_readings(k, r22, r23);
            }
            records_.push_back(b.build());
        }
        fill_orbit_table();
    }

    int nlines() const { return frames_ * nper_; }
    int nper() const { return nper_; }
    int corrupt_frame() const { return corrupt_frame_; }
    // Seconds of line L (1-based) after the first line.
    double t(int line) const { return line_t_[line - 1] - line_t_[0]; }
    // Seconds of day of the first line: its tag plus one second.
    static double first_line_sod() { return kStartMs / 1000.0 + 1.0; }
    // A GAC frame of minor frame 1 carries no tilt telemetry in samples 2
    // and 5.
    bool static_tilt_line(int line) const {
        const int k = (line - 1) % nper_ + 1;
        if (gac_ && (k == 2 || k == 5)) return false;
        const TiltSample s = tilt_sample(t(line));
        return s == TiltSample::Nadir || s == TiltSample::Tilted;
    }
    const std::vector<navinput>& records() const { return records_; }
    const orbdata& orbit() const { return *orb_; }

private:
    // One-minute vectors from two minutes before the first line to an
    // hour after it, in seconds of the first line's day.
    void fill_orbit_table() {
        orb_->iyorb = kYear;
        orb_->idorb = kDay;
        const double first = 60.0 * std::floor(first_line_sod() / 60.0) - 120.0;
        orb_->norb = 63;
        for (int m = 0; m < orb_->norb; ++m) {
            const double sod = first + 60.0 * m;
            Vec p, v;
            Truth::state(sod - first_line_sod(), p, v);
            orb_->orbtim[m] = sod;
            for (int c = 0; c < 3; ++c) {
                orb_->orbpos[m][c] = p[c];
                orb_->orbvel[m][c] = v[c];
            }
        }
    }

    bool gac_;
    int frames_;
    int nper_;
    int corrupt_frame_;
    std::vector<double> line_t_;
    std::vector<navinput> records_;
    std::unique_ptr<orbdata> orb_ = std::make_unique<orbdata>();
};

class ReportedPathEndToEnd : public ::testing::TestWithParam<PassCase> {};

TEST_P(ReportedPathEndToEnd, BlocksFollowTheTruthOfASimulatedPass) {
    const SimulatedPass pass(GetParam());
    const int nlines = pass.nlines();
    auto ctx = make_context();
    auto tilt = std::make_unique<tiltblk>();
    std::vector<navblk> blocks(nlines);
    navctl ctl{};
    ctl.tiltfix[0] = kTilted;
    ctl.tiltfix[1] = -kTilted;
    const Mat align = frame_rotation(kAlignAxis, kAlignAngle);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) ctl.algnmat[j][i] = static_cast<float>(align[i][j]);
    ctl.tiltaxis[2] = 1.0f;  // the instrument tilts about the orbit normal
    const navqc qc = zuzivurez::testing::reported_attitude_limits();
    int32_t nl = 0, tnode_ms = 0;
    float xnode = 0.0f;

    ::testing::internal::CaptureStdout();
    kivnav(*ctx, qc, ctl, pass.records().data(), static_cast<int32_t>(pass.records().size()),
           pass.orbit(), nl, blocks.data(), *tilt, xnode, tnode_ms);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(nl, nlines) << out;
    EXPECT_NE(out.find(" KIVNAV: using S/C provided attitude\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("orbit data"), std::string::npos) << out;
    EXPECT_EQ(out.find("SC_ATT"), std::string::npos) << out;

    // Line times as the frames' tags say.
    const driver::State& s = ctx->driver;
    EXPECT_EQ(s.timref[2], SimulatedPass::first_line_sod());
    for (int line = 1; line <= nlines; ++line) ASSERT_NEAR(s.time[line - 1], pass.t(line), 1e-9);

    // The corrupted report and its two neighbours were screened out.
    for (int i = 0; i < static_cast<int>(pass.records().size()); ++i) {
        const int d = i - pass.corrupt_frame();
        EXPECT_EQ(s.tlm.scatt.flag[i], d >= -1 && d <= 1 ? 1 : 0) << i;
    }

    const double node_sod = SimulatedPass::first_line_sod() + kNodeAfterStart;
    EXPECT_NEAR(tnode_ms, std::floor(node_sod * 1000.0), 1.0);
    EXPECT_NEAR(xnode, kNodeLon, 1e-4);

    // The change runs from the last static nadir line to the first static
    // tilted one; a tilt dropout inside the rest keeps the static tilt.
    int last_nadir = 0, first_tilted = 0;
    for (int line = 1; line <= nlines; ++line) {
        if (!pass.static_tilt_line(line)) continue;
        const TiltSample sample = tilt_sample(pass.t(line));
        if (sample == TiltSample::Nadir) last_nadir = line;
        if (sample == TiltSample::Tilted && first_tilted == 0) first_tilted = line;
    }
    ASSERT_GT(first_tilted, last_nadir + 1);
    EXPECT_EQ(tilt->ntlts, 3);
    const int16_t ranges[3][3] = {{0, 1, static_cast<int16_t>(last_nadir)},
                                  {3, static_cast<int16_t>(last_nadir + 1),
                                   static_cast<int16_t>(first_tilted - 1)},
                                  {1, static_cast<int16_t>(first_tilted),
                                   static_cast<int16_t>(nlines)}};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(tilt->tltstate[r], ranges[r][0]) << r;
        EXPECT_EQ(tilt->tltrange[r][0], ranges[r][1]) << r;
        EXPECT_EQ(tilt->tltrange[r][1], ranges[r][2]) << r;
    }

    int dropout_lines = 0;
    // Worst ground miss at the scan centre and at the scan edges, with its
    // line, so that a fault shows once and not on every line.
    double worst_miss[2] = {0.0, 0.0};
    int worst_line[2] = {0, 0};
    for (int line = 1; line <= nlines; ++line) {
        SCOPED_TRACE("line " + std::to_string(line));
        const navblk& b = blocks[line - 1];
        const double t = pass.t(line);
        Vec p, v;
        Truth::state(t, p, v);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(b.scpos[c], p[c], kPositionTolKm);
        const Vec nadir = geodetic_nadir(p);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(b.nadvec[c], nadir[c], kNadirTol);
        EXPECT_NEAR(norm(widen(b.sundir)), 1.0, 1e-6);
        const Vec att = Truth::attitude(t);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(b.att[c], att[c], kAttitudeTolDeg);

        const bool changing = line > last_nadir && line < first_tilted;
        if (tilt_sample(t) == TiltSample::Dropout) ++dropout_lines;
        if (changing) {
            EXPECT_NEAR(tilt->tilt[line - 1], Truth::tilt(t), kTiltTolDeg);
        } else {
            EXPECT_EQ(tilt->tilt[line - 1], line < first_tilted ? 0.0f : kTilted);
        }
        const int32_t expected_flags[8] = {0, 0, 0, 0, 0, 0, changing ? 2 : 0, 0};
        for (int k = 0; k < 8; ++k) EXPECT_EQ(b.navflg[k], expected_flags[k]) << "flag " << k + 1;

        // Where the tilt was smoothed the truth takes the line's tilt, so
        // that the rest of the chain is still checked to the metre.
        const Mat axes = Truth::sensor_axes(
            t, changing ? static_cast<double>(tilt->tilt[line - 1]) : Truth::tilt(t));
        Mat smat;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) smat[i][j] = static_cast<double>(b.smat[i + 3 * j]);
        const Vec scpos = widen(b.scpos);
        // The centre of the scan looks along sensor axis 1 (to the nadir
        // at zero attitude and tilt); the scan's edges 45 degrees to
        // either side of it in the plane of axes 1 and 3.
        for (double scan : {0.0, -45.0, 45.0}) {
            const double u1 = std::cos(scan * kDeg), u3 = std::sin(scan * kDeg);
            double q[6];
            for (int k = 0; k < 6; ++k) q[k] = static_cast<double>(b.coef[k]);
            const double lambda = nearer_root(q[0] * u1 * u1 + q[1] * u1 * u3 + q[2] * u3 * u3,
                                              q[3] * u1 + q[4] * u3, q[5]);
            const Vec ground = add(scpos, scale(lambda, transpose_times(smat, {u1, 0.0, u3})));
            const Vec truth = on_ellipsoid(p, transpose_times(axes, {u1, 0.0, u3}));
            const double miss = norm(add(ground, scale(-1.0, truth)));
            const int where = scan == 0.0 ? 0 : 1;
            if (!std::isnan(worst_miss[where]) && !(miss <= worst_miss[where])) {
                worst_miss[where] = miss;
                worst_line[where] = line;
            }
        }
    }
    EXPECT_GT(dropout_lines, 0);
    EXPECT_LT(worst_miss[0], kGroundTolKm) << "scan centre, line " << worst_line[0];
    EXPECT_LT(worst_miss[1], kGroundTolKm) << "scan edge, line " << worst_line[1];
}

INSTANTIATE_TEST_SUITE_P(Passes, ReportedPathEndToEnd,
                         ::testing::Values(PassCase{"gac", true, 120},
                                           PassCase{"lac", false, 2400}),
                         [](const auto& pass) { return std::string(pass.param.name); });

}  // namespace
}  // namespace zuzivurez::driver
