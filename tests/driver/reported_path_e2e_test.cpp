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
#include "support/truth_geometry.h"

namespace zuzivurez::driver {
namespace {

using zuzivurez::testing::RecordBuilder;
using namespace zuzivurez::testing;  // truth geometry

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

struct Truth {
    // Earth-fixed position and velocity at t seconds after the first line:
    // the orbit is circular in the inertial frame, which coincides with
    // the earth-fixed frame at the node.
    static void state(double t, Vec& p, Vec& v) {
        constexpr CircularOrbit orbit{kRadius, kInclination, kNodeLon};
        orbit.state(t - kNodeAfterStart, p, v);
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
        const Mat frame = orbit_frame(p, v);
        const Mat align = frame_rotation(kAlignAxis, kAlignAngle);
        const Mat tilt_m = frame_rotation({0.0, 0.0, 1.0}, tilt_deg);
        return mul(tilt_m, mul(align, mul(attitude_matrix(attitude(t)), frame)));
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
