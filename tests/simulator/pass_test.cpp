// The simulator against the library: its frames decode, through the
// library's own telemetry extraction, time processing and GPS extraction,
// to the truth it wrote; its noise-free sensor values agree with the
// truth directions through checks of their own; a whole pass navigates
// to the truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "driver/context.h"
#include "driver/initnav.h"
#include "driver/kivnav.h"
#include "driver/params.h"
#include "orbit/read_gps.h"
#include "sibling/earth_time/astro.h"
#include "sibling/earth_time/constants.h"
#include "sibling/earth_time/daynum.h"
#include "simulator/geometry.h"
#include "simulator/param_files.h"
#include "simulator/pass.h"
#include "simulator/sensors.h"
#include "simulator/truth.h"
#include "support/test_files.h"
#include "telemetry/navtlm.h"
#include "time/proctim2.h"

namespace zuzivurez::simulator {
namespace {

namespace fs = std::filesystem;
constexpr double kDeg = std::numbers::pi / 180.0;

// Binary mode keeps the bytes as they are on disk, so a difference in line ends counts as a
// difference. A path that cannot be opened gives an empty string and no error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A 20-minute GAC pass in daylight with an oscillating attitude and a
// tilt from nadir to fore and back.
Options daylight_pass() {
    // The test on extraction expects the tilt segments that these moves make, so changing the
    // moves means changing its states array and its minimum counts as well.
    Options o;
    o.duration = 1200.0;
    o.latitude_argument_deg = 200.0;  // descending over the day side
    o.attitude_bias_deg = {0.1, -0.2, 0.15};
    o.attitude_amplitude_deg = {0.3, 0.2, 0.1};
    o.attitude_period_s = {500.0, 700.0, 900.0};
    o.tilt_moves = {{300.0, TiltState::fore}, {800.0, TiltState::nadir}};
    return o;
}

// Takes its argument by value, so the caller's options keep their noise. Orbit, attitude motion,
// tilt moves and faults are left as they were, which makes the result comparable with the noisy
// pass line by line.
Options noise_free(Options o) {
    o.noise_gps_pos_km = o.noise_gps_vel_kms = o.noise_attitude_deg = o.noise_sun = 0.0;
    o.noise_horizon_width_deg = o.noise_horizon_phase_deg = o.noise_tilt_reading = 0.0;
    return o;
}

// Simulates the daylight pass twice, once with noise (pass_) and once without (clean_), and shares
// both among the tests of the suite, which only read them. A failed simulation shows only in ok_,
// so a test has to assert it before it touches the frames.
class SimulatedPass : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        options_ = new Options(daylight_pass());
        pass_ = new Pass;
        std::string error;
        ok_ = simulate(*options_, *pass_, error);
        clean_ = new Pass;
        // The second simulation runs only if the first succeeded; otherwise clean_ stays an empty
        // Pass, still allocated, so that the teardown can delete it.
        ok_ = ok_ && simulate(noise_free(*options_), *clean_, error);
    }
    static void TearDownTestSuite() {
        delete options_;
        delete pass_;
        delete clean_;
    }
    static Options* options_;
    static Pass* pass_;
    static Pass* clean_;
    static bool ok_;
};
Options* SimulatedPass::options_ = nullptr;
Pass* SimulatedPass::pass_ = nullptr;
Pass* SimulatedPass::clean_ = nullptr;
bool SimulatedPass::ok_ = false;

// Runs the extraction on the noisy pass and compares attitude and tilt with the truth rows.
// Attitude comes once in three frames, tilt in ten of the fifteen line samples of three frames, so
// the loop first works out what a sample should carry and then checks its flag and value.
TEST_F(SimulatedPass, TelemetryExtractionGivesTheReportedAttitudeAndTilt) {
    ASSERT_TRUE(ok_);
    auto ctx = make_context();
    navctl ctl{};
    // Apart from these two angles the control block is zero. Samples in a fixed tilt state are
    // compared with the truth to 1e-6 degree below, so the values have to be those that the
    // simulator uses.
    ctl.tiltfix[0] = 20.0f;
    ctl.tiltfix[1] = -20.0f;
    auto tlm = std::make_unique<telemetry::Tlm>();
    auto tilt = std::make_unique<tiltblk>();
    // Starts at a value other than the expected 1, so the assertion after the call shows that
    // navtlm set it.
    int32_t gaclac = -1;
    const auto nrec = static_cast<int32_t>(pass_->frames.size());
    telemetry::navtlm(ctx->telemetry, ctx->gconst, pass_->frames.data(), nrec, ctl, gaclac, *tlm,
                      *tilt);
    ASSERT_EQ(gaclac, 1);
    int reports = 0, moving = 0, fixed = 0;
    for (int i = 0; i < nrec; ++i) {
        // A GAC frame has five lines and the truth has one row per line: frame 7 owns rows 35 to
        // 39, and its attitude is held against row 35.
        const TruthRow& first = pass_->truth[static_cast<std::size_t>(i * 5)];
        // Only the first of three frames reports attitude. The flag is asserted, not expected,
        // because the angles mean nothing without it; they may differ from the truth by five times
        // the noise setting.
        if (i % 3 == 0) {
            ASSERT_EQ(tlm->scatt.flag[i], 0) << "frame " << i;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(tlm->scatt.ang[i][c], first.ypr[c], 5.0 * options_->noise_attitude_deg);
            ++reports;
        } else {
            EXPECT_EQ(tlm->scatt.flag[i], 1);
        }
        for (int k = 0; k < 5; ++k) {
            const TruthRow& row = pass_->truth[static_cast<std::size_t>(i * 5 + k)];
            const int32_t flag = tlm->tilt.flag[i][k];
            // Picks the samples that have no tilt reading: k = 1 and 4 in the first frame of
            // three, k = 0 and 3 in the second, k = 2 in the third. For i = 4, k = 3 the sum is 3
            // + 1 + 1 = 5, and 5 % 3 = 2, so the sample is skipped.
            if ((k + 1 + i % 3) % 3 == 2) {
                EXPECT_EQ(flag, 1) << "sample without tilt telemetry";
                continue;
            }
            // The truth's state 3 is a moving tilt. The extraction flags such a sample 2, a fixed
            // one 0 and a missing one 1, so the flag is not the state number.
            if (row.tilt_state == 3) {
                ASSERT_EQ(flag, 2) << "line " << row.line;
                // The linkage turns 0.02 reading units of noise into a few
                // thousandths of a degree; it reaches -20.07 .. +19.90 degrees.
                const double reachable =
                    std::clamp(row.tilt, linkage_angle(197.0, 51.0), linkage_angle(55.0, 224.0));
                EXPECT_NEAR(tlm->tilt.angle[i][k], reachable, 0.02) << "line " << row.line;
                ++moving;
            } else {
                ASSERT_EQ(flag, 0) << "line " << row.line;
                // The tolerance is far below what the reading noise would give, although this pass
                // is the noisy one: in a fixed state the angle must come out as the nominal one,
                // not as the one measured.
                EXPECT_NEAR(tlm->tilt.angle[i][k], row.tilt, 1e-6);
                ++fixed;
            }
        }
    }
    // One third of the frames, rounded up, since frame 0 reports: 7 frames give reports in 0, 3
    // and 6, and (7 + 2) / 3 = 3.
    EXPECT_EQ(reports, (nrec + 2) / 3);
    // Lower bounds on the counts keep the loop from passing because it met hardly any moving or
    // fixed samples.
    EXPECT_GT(moving, 20);
    EXPECT_GT(fixed, 1000);
    // Nadir, moving, fore (fixed state 2), moving, nadir.
    ASSERT_EQ(tilt->ntlts, 5);
    const int16_t states[5] = {0, 3, 2, 3, 0};
    for (int r = 0; r < 5; ++r) EXPECT_EQ(tilt->tltstate[r], states[r]);
}

// The library gives line times relative to timref[2], the seconds of day of its reference. The sum
// is compared with the truth's seconds of day without a day term, so this pass has to stay within
// one day; worst_time_error handles passes across midnight.
TEST_F(SimulatedPass, TimeProcessingGivesTheTrueLineTimes) {
    ASSERT_TRUE(ok_);
    auto ctx = make_context();
    navqc qc{};
    qc.iyrmin = 1997;
    qc.iyrmax = 2030;
    std::vector<double> time(ZZ_MAX_LINES);
    double timref[3];
    int32_t nlines = 0, iret = 0;
    timing::proctim2(ctx->timing, pass_->frames.data(), static_cast<int32_t>(pass_->frames.size()),
                     qc, time.data(), timref, nlines, iret);
    ASSERT_EQ(iret, 0);
    // Asserted before the loop, because the line index is used in the truth rows as well as in the
    // library's times.
    ASSERT_EQ(nlines, static_cast<int32_t>(pass_->truth.size()));
    for (int32_t j = 0; j < nlines; ++j)
        ASSERT_NEAR(timref[2] + time[static_cast<std::size_t>(j)],
                    pass_->truth[static_cast<std::size_t>(j)].sec, 1e-6)
            << "line " << j + 1;
}

// Uses the noise-free frames and rebuilds the orbit from the same options, so that the truth can
// be evaluated at the solutions' own times, which fall between the line times of the truth rows.
TEST_F(SimulatedPass, GpsExtractionGivesTheTruthAtTheSolutionTimes) {
    ASSERT_TRUE(ok_);
    auto fixes = std::make_unique<orbit::GpsFixes>();
    navqc qc{};
    qc.iyrmin = 1997;
    qc.iyrmax = 2030;
    // Limits in km on the length of the position vector. An orbit 710 km above the equatorial
    // radius of 6378 km has a length of 7088 km, near the middle.
    const double pmaglm[2] = {7070.0, 7110.0};
    orbit::read_gps(clean_->frames.data(), static_cast<int32_t>(clean_->frames.size()), qc, 1.0,
                    pmaglm, *fixes);
    // One solution per minor frame 1 (every 10 s, solutions every second).
    ASSERT_GE(fixes->ngps, static_cast<int32_t>(clean_->frames.size() / 3) - 1);
    const int32_t j0 = sibling::jd(options_->year, options_->month, options_->day);
    std::string error;
    auto orbit = make_orbit(noise_free(*options_), j0, error);
    ASSERT_TRUE(orbit);
    for (int32_t n = 0; n < fixes->ngps; ++n) {
        const double t = fixes->gpsec[n];
        EXPECT_EQ(std::fmod(t, 1.0), options_->gps_phase_s);
        double s[6];
        orbit->state(t, s);
        // Single-precision telemetry: half a metre in position.
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(fixes->gpsvec[n][c], s[c], 1e-3);
        // Velocity components between 4 and 8 km/s step by 4.8e-7 in single precision, so 1e-6
        // leaves room for rounding and little else.
        for (int c = 3; c < 6; ++c) EXPECT_NEAR(fixes->gpsvec[n][c], s[c], 1e-6);
    }
}

// Turns the telemetered angles back into a body direction with the geometry's own scale, bias and
// matrix, and compares it with the truth's sun. A second check holds the truth's earth-fixed sun
// against the library's ephemeris, so an error shared by simulator and truth would still show.
TEST_F(SimulatedPass, NoiseFreeSunAnglesPointAtTheSun) {
    ASSERT_TRUE(ok_);
    const SensorGeometry& g = default_geometry();
    auto ctx = make_context();
    int seen = 0;
    double worst_geometry = 0.0, worst_ephemeris = 0.0;
    for (const SensorTruth& st : clean_->sensors) {
        const navinput& rec = clean_->frames[static_cast<std::size_t>(st.frame)];
        // The sun angles of a frame are compared with the attitude and sun of its first line, five
        // truth rows to a frame.
        const TruthRow& row = clean_->truth[static_cast<std::size_t>(st.frame * 5)];
        for (int s = 0; s < 3; ++s) {
            const float* ang = rec.scana + ZZ_SCANA_SUNANG + 2 * s;
            // A sensor that does not see the sun carries the marker value instead of an angle. It
            // must be skipped here, since scaling the marker would give a false direction.
            if (!st.sun_seen[s]) {
                EXPECT_EQ(ang[0], kSunNotSeen);
                continue;
            }
            ++seen;
            // The sensor's tangents back into the body frame.
            const double a = static_cast<double>(ang[0]) * g.sunscl[s][0] - g.sunbias[s][0];
            const double b = static_cast<double>(ang[1]) * g.sunscl[s][1] - g.sunbias[s][1];
            // The angles are tangents relative to the sensor's first axis, so the direction has 1
            // there and is not of unit length.
            const double in_sensor[3] = {1.0, a, b};
            double body[3];
            mat_vec(g.sunmat[s], in_sensor, body);
            worst_geometry = std::max(worst_geometry, angle_deg(body, row.sun_body));
        }
        // The earth-fixed sun against the library's ephemeris, both
        // apparent (light time and annual aberration).
        float lib[3];
        double rs = 0.0;
        sibling::l_sun(row.year, row.day, row.sec, lib, rs);
        const double lib_d[3] = {static_cast<double>(lib[0]), static_cast<double>(lib[1]),
                                 static_cast<double>(lib[2])};
        worst_ephemeris = std::max(worst_ephemeris, angle_deg(lib_d, row.sun_ef));
        // Checks one direction only: a line marked sunlit must have a free view of the sun. Lines
        // not marked sunlit are not tested. The radii are the WGS84 equatorial and polar ones in
        // km.
        if (row.sunlit) {
            // Sunlit: the line to the sun misses the earth.
            EXPECT_FALSE(meets_ellipsoid(row.ef, row.sun_ef, 6378.137, 6356.7523142));
        }
    }
    // Without a minimum of sightings both maxima could stay at zero and the limits below would
    // pass on nothing.
    EXPECT_GT(seen, 100);
    // Single-precision angles.
    EXPECT_LT(worst_geometry, 1e-4);
    EXPECT_LT(worst_ephemeris, 1e-4);
}

// The nadir from the four horizon crossings of a noise-free width and
// phase pair, by another method than the library's: the attitude error
// (roll and pitch about the truth's yaw) that makes every crossing
// direction tangent to the horizon surface, by Gauss-Newton.
void nadir_from_crossings(const SensorGeometry& g, const Instant& in,
                          const HorizonEllipsoid& surface, const double width[2],
                          const double phase[2], double nadir_body[3]) {
    // Two scanners with two edges each, stored at 2 * s + e: scanner 1's leading edge is entry 2
    // and its trailing edge entry 3.
    double crossings[4][3];
    for (int s = 0; s < 2; ++s) {
        const double kappa = g.hscone_deg[s] * kDeg;
        for (int e = 0; e < 2; ++e) {
            // The phase is the middle of the earth pulse and the width its length: phase 10 and
            // width 120 degrees put the edges at azimuths of -50 and 70 degrees.
            const double az = (phase[s] + (e == 0 ? -0.5 : 0.5) * width[s]) * kDeg;
            // A unit vector on the scan cone, whose axis is the sensor's third axis and whose half
            // angle is kappa; the azimuth runs about that axis.
            const double u[3] = {std::sin(kappa) * std::cos(az), std::sin(kappa) * std::sin(az),
                                 std::cos(kappa)};
            mat_vec(g.hsmat[s], u, crossings[2 * s + e]);
        }
    }
    // Residual of crossing i for small rotations (x, y) of the body
    // frame about body axes 2 and 3: the distance of the tangent point.
    auto residual = [&](const double p[2], double out[4]) {
        // No component about body axis 1: yaw is held at the truth's value, which leaves two
        // unknowns for four crossings.
        const double ax[3] = {0.0, p[0], p[1]};
        for (int i = 0; i < 4; ++i) {
            double turned[3], dir[3];
            // Rotate the body vector by the small rotation ax (exact).
            const double th = norm(ax);
            // The first call comes with p at zero, where the axis ax / th would divide by zero;
            // the vector is then unturned.
            if (th == 0.0) {
                for (int k = 0; k < 3; ++k) turned[k] = crossings[i][k];
            } else {
                double e[3] = {ax[0] / th, ax[1] / th, ax[2] / th}, c[3];
                cross(e, crossings[i], c);
                const double d = dot(e, crossings[i]);
                for (int k = 0; k < 3; ++k)
                    turned[k] = crossings[i][k] * std::cos(th) + c[k] * std::sin(th) +
                                e[k] * d * (1 - std::cos(th));
            }
            // in.body takes earth-fixed vectors to the body frame, so its transpose brings the
            // turned crossing back to the earth-fixed frame of the horizon surface.
            mat_t_vec(in.body, turned, dir);
            // Dividing by the semi-axes, after moving the centre by zc along the polar axis, turns
            // the ellipsoid into the unit sphere. Straight lines stay straight and tangents stay
            // tangents, so tangency becomes a distance of exactly 1 from the centre.
            const double q[3] = {in.ef[0] / surface.a, in.ef[1] / surface.a,
                                 (in.ef[2] - surface.zc) / surface.b};
            const double w[3] = {dir[0] / surface.a, dir[1] / surface.a, dir[2] / surface.b};
            // Closest approach of the line to the unit sphere's centre, less 1.
            const double s = -dot(q, w) / dot(w, w);
            double m[3];
            for (int k = 0; k < 3; ++k) m[k] = q[k] + s * w[k];
            // Positive where the line passes outside the surface, negative where it cuts through,
            // zero where it touches. The sign change lets the iteration approach the tangent from
            // either side.
            out[i] = norm(m) - 1.0;
        }
    };
    double p[2] = {0.0, 0.0};
    // The search starts from the truth's attitude and runs a fixed number of steps without a test
    // of convergence; the caller's limit on the nadir error judges the result.
    for (int it = 0; it < 8; ++it) {
        double r0[4], jac[4][2];
        residual(p, r0);
        for (int k = 0; k < 2; ++k) {
            double q[2] = {p[0], p[1]}, r1[4];
            // Forward difference: one rotation at a time is stepped by 1e-7 rad, so a step of the
            // iteration costs three evaluations of the residual.
            q[k] += 1e-7;
            residual(q, r1);
            for (int i = 0; i < 4; ++i) jac[i][k] = (r1[i] - r0[i]) / 1e-7;
        }
        // Normal equations of the least-squares step: n is the symmetric product of the Jacobian
        // with its transpose, b the negative gradient, hence the minus signs.
        double n00 = 0, n01 = 0, n11 = 0, b0 = 0, b1 = 0;
        for (int i = 0; i < 4; ++i) {
            n00 += jac[i][0] * jac[i][0];
            n01 += jac[i][0] * jac[i][1];
            n11 += jac[i][1] * jac[i][1];
            b0 -= jac[i][0] * r0[i];
            b1 -= jac[i][1] * r0[i];
        }
        // The 2 x 2 system is solved by Cramer's rule. The determinant is nonzero as long as the
        // two rotations move the four crossings in different ways.
        const double det = n00 * n11 - n01 * n01;
        p[0] += (n11 * b0 - n01 * b1) / det;
        p[1] += (n00 * b1 - n01 * b0) / det;
    }
    // The geocentric nadir in the body frame turned back by the found rotation.
    double down[3] = {-in.ef[0], -in.ef[1], -in.ef[2]}, nb[3];
    unit(down);
    mat_vec(in.body, down, nb);
    // The rotation p carries the measured crossings onto the true horizon. The nadir that the
    // sensors imply is therefore the true one turned by the opposite angle, and p = 0 returns the
    // true nadir itself.
    const double ax[3] = {0.0, -p[0], -p[1]};
    const double th = norm(ax);
    // A stand-by axis for a rotation of zero: the cosine is then 1 and the other two terms vanish,
    // so the choice of axis does not matter.
    double e[3] = {0.0, 0.0, 1.0};
    if (th > 0.0)
        for (int k = 0; k < 3; ++k) e[k] = ax[k] / th;
    double c[3];
    cross(e, nb, c);
    const double d = dot(e, nb);
    for (int k = 0; k < 3; ++k)
        nadir_body[k] = nb[k] * std::cos(th) + c[k] * std::sin(th) + e[k] * d * (1 - std::cos(th));
}

// Recomputes the truth at the time of each measurement, feeds the telemetered widths and phases to
// nadir_from_crossings and compares the nadir found with that truth. It checks the scanner model
// without the library's own horizon processing.
TEST_F(SimulatedPass, NoiseFreeHorizonWidthsAndPhasesGiveTheTrueNadir) {
    ASSERT_TRUE(ok_);
    const SensorGeometry& g = default_geometry();
    const Options clean = noise_free(*options_);
    const int32_t j0 = sibling::jd(clean.year, clean.month, clean.day);
    std::string error;
    auto orbit = make_orbit(clean, j0, error);
    ASSERT_TRUE(orbit) << error;
    SunModel sun(j0);
    double worst = 0.0;
    int checked = 0;
    for (const SensorTruth& st : clean_->sensors) {
        // Both scanners must see the earth, since a missing pulse has no edges and the solver
        // needs all four crossings.
        ASSERT_TRUE(st.earth_seen[0] && st.earth_seen[1]) << "frame " << st.frame;
        Instant in{};
        // The attitude oscillates, so the truth is taken at the measurement time and not at the
        // frame's first line.
        instant_at(*orbit, sun, clean, clean.start_sec, st.measured_at, in);
        // The surface is built from the sun's polar component at that instant and has to match the
        // one the simulator used, or the crossings would be tangent to a different horizon.
        const HorizonEllipsoid surface = horizon_surface(clean.horizon_surface, in.sun_ef[2], 0.0);
        // The telemetered values (single precision).
        const navinput& rec = clean_->frames[static_cast<std::size_t>(st.frame)];
        // Phase and width alternate in the telemetry: phase and width of the first scanner at
        // offsets 0 and 1, of the second at 2 and 3.
        const double width[2] = {static_cast<double>(rec.scana[ZZ_SCANA_EARWP + 1]),
                                 static_cast<double>(rec.scana[ZZ_SCANA_EARWP + 3])};
        const double phase[2] = {static_cast<double>(rec.scana[ZZ_SCANA_EARWP]),
                                 static_cast<double>(rec.scana[ZZ_SCANA_EARWP + 2])};
        double nadir[3];
        nadir_from_crossings(g, in, surface, width, phase, nadir);
        worst = std::max(worst, angle_deg(nadir, in.nadir_body));
        ++checked;
    }
    EXPECT_GT(checked, 100);
    EXPECT_LT(worst, 0.001);
}

// Line times through the library's time processing, in seconds from
// 00:00 of the reference day it chose.
struct LineTimes {
    std::vector<double> abs;
    double timref[3] = {0, 0, 0};
    // Starts at a value other than 0, the one that callers take as success.
    int32_t iret = -1;
    std::string out;
};
LineTimes library_times(const Pass& pass) {
    auto ctx = make_context();
    navqc qc{};
    qc.iyrmin = 1997;
    qc.iyrmax = 2030;
    std::vector<double> time(ZZ_MAX_LINES);
    LineTimes lt;
    int32_t nlines = 0;
    ::testing::internal::CaptureStdout();
    timing::proctim2(ctx->timing, pass.frames.data(), static_cast<int32_t>(pass.frames.size()), qc,
                     time.data(), lt.timref, nlines, lt.iret);
    // Ends the capture of the standard output. The text is kept because the library's message
    // about a time shift is what the tests look for, and it explains a failed return code.
    lt.out = ::testing::internal::GetCapturedStdout();
    for (int32_t j = 0; j < nlines; ++j)
        lt.abs.push_back(lt.timref[2] + time[static_cast<std::size_t>(j)]);
    return lt;
}

// Largest difference (s) of the library's line times to the truth's.
double worst_time_error(const Pass& pass, const LineTimes& lt) {
    // The reference comes as year and day of year. Passing month 1 with that day lets jd count on
    // past January: day 101 of 2004 is April 10.
    const int32_t ref =
        sibling::jd(static_cast<int32_t>(lt.timref[0]), 1, static_cast<int32_t>(lt.timref[1]));
    double worst = 0.0;
    for (std::size_t j = 0; j < pass.truth.size(); ++j) {
        const TruthRow& r = pass.truth[j];
        const double truth = 86400.0 * (sibling::jd(r.year, 1, r.day) - ref) + r.sec;
        worst = std::max(worst, std::fabs(lt.abs[j] - truth));
    }
    return worst;
}

// Simulates ten minutes at each date and lets the library recover the line times. Starts at 86100
// s cross midnight halfway through; the dates in the clock windows must also make the library
// apply its time shift, and the other two must not.
TEST(SimulatedTimes, MidnightYearEndAndClockWindowsComeOutAsTheTruth) {
    struct Scenario {
        const char* name;
        int year, month, day;
        double start;
        Mode mode;
        double tolerance;  // s
        bool shifted;
    };
    // The clock error of the fifth window drifts by 0.41 s a day: the one
    // shift of a segment leaves 0.41 s * 600 s / 86400 s = 2.8 ms at its end.
    const Scenario scenarios[] = {
        {"across midnight", 2004, 4, 10, 86100.0, Mode::gac, 1e-6, false},
        {"across the year end", 2004, 12, 31, 86100.0, Mode::lac, 1e-6, false},
        {"window 1", 1998, 6, 30, 72000.0, Mode::gac, 1e-6, true},
        {"window 2", 2002, 9, 27, 36000.0, Mode::gac, 1e-6, true},
        {"window 3", 2006, 3, 13, 36000.0, Mode::lac, 1e-6, true},
        {"window 4", 2006, 9, 7, 1800.0, Mode::gac, 1e-6, true},
        {"window 5", 2010, 3, 10, 36000.0, Mode::gac, 3e-3, true},
    };
    for (const auto& sc : scenarios) {
        SCOPED_TRACE(sc.name);
        Options o;
        o.year = sc.year;
        o.month = sc.month;
        o.day = sc.day;
        o.start_sec = sc.start;
        o.duration = 600.0;
        o.mode = sc.mode;
        Pass pass;
        std::string error;
        ASSERT_TRUE(simulate(o, pass, error)) << error;
        const LineTimes lt = library_times(pass);
        ASSERT_EQ(lt.iret, 0) << lt.out;
        EXPECT_LT(worst_time_error(pass, lt), sc.tolerance);
        // The printed message is the evidence of a shift, so this checks both that it happens in
        // the windows and that it stays away outside them.
        EXPECT_EQ(lt.out.find("Time shift applied") != std::string::npos, sc.shifted) << lt.out;
        // The reference stays in the year of the start, even where the second half of the pass
        // lies in the next year.
        EXPECT_EQ(lt.timref[0], sc.year);
    }
}

// A fixed tilt state looks where it is named, northbound and southbound:
// fore ahead of the sub-satellite point along the flight, aft behind it,
// by the 260 km that 20 degrees make from 710 km; nadir straight below.
TEST(SimulatedTilt, ForeLooksAheadAlongTheFlightAndAftBehind) {
    const struct {
        TiltState state;
        double ahead_km;
    } cases[] = {{TiltState::fore, 260.0}, {TiltState::aft, -260.0}, {TiltState::nadir, 0.0}};
    // Argument 0 is the ascending node, flown northbound, and 180 the descending one, southbound.
    // A tilt defined by compass direction instead of flight direction would pass one and fail the
    // other.
    for (const double latitude_argument : {0.0, 180.0})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name(c.state)) + " at argument of latitude " +
                         std::to_string(latitude_argument));
            Options o;
            o.mode = Mode::lac;
            o.duration = 30.0;
            o.latitude_argument_deg = latitude_argument;
            o.tilt_initial = c.state;
            Pass pass;
            std::string error;
            ASSERT_TRUE(simulate(o, pass, error)) << error;
            for (std::size_t l = 0; l < pass.truth.size(); l += 60) {
                const TruthRow& row = pass.truth[l];
                ASSERT_TRUE(row.on_earth);
                // The centre pixel and the sub-satellite point as geocentric
                // directions; their difference along the ground velocity.
                const double flat = (1.0 - sibling::kWgs84Flattening);
                // Converts geodetic to geocentric latitude, which holds for a point on the
                // ellipsoid: 45 degrees becomes about 44.81. Without it the centre pixel would be
                // off by up to some 21 km against the geocentric sub-satellite direction.
                const double phi = std::atan(flat * flat * std::tan(row.lat * kDeg)),
                             lambda = row.lon * kDeg;
                const double centre[3] = {std::cos(phi) * std::cos(lambda),
                                          std::cos(phi) * std::sin(lambda), std::sin(phi)};
                const double r = std::hypot(row.ef[0], row.ef[1], row.ef[2]),
                             v = std::hypot(row.ef[3], row.ef[4], row.ef[5]);
                // The difference of two unit vectors, projected on the flight direction, is close
                // to the angle between them in radians: 260 km over a radius of 6371 km is about
                // 0.041. The sign tells ahead from behind.
                double along = 0.0;
                for (int k = 0; k < 3; ++k)
                    along += (centre[k] - row.ef[k] / r) * row.ef[3 + k] / v;
                EXPECT_NEAR(along * sibling::kWgs84MeanRadius, c.ahead_km, 12.0)
                    << "line " << row.line;
            }
        }
}

// Puts one fault of each listed kind into its own frames and then runs time processing, telemetry
// extraction and GPS extraction on the same pass. Neighbouring frames are checked too, so a fault
// that spreads beyond its range shows.
TEST(SimulatedFaults, EachFaultHitsWhatItNamesAndTheLibraryNoticesIt) {
    Options o = daylight_pass();
    o.duration = 300.0;
    // With no moves the tilt stays fixed, so a sample that has telemetry must have flag 0.
    o.tilt_moves.clear();
    // Each entry is a kind with its first and last frame, counted from 0. The frames for the sun,
    // horizon and GPS faults are multiples of 3, the frames that carry these readings.
    o.faults = {{FaultKind::tag_year, 10, 10},    {FaultKind::tag_day, 20, 20},
                {FaultKind::tag_msec, 30, 31},    {FaultKind::unusable, 40, 41},
                {FaultKind::sun_dropout, 51, 51}, {FaultKind::horizon_dropout, 60, 60},
                {FaultKind::gps_outlier, 69, 69}};
    Pass pass;
    std::string error;
    ASSERT_TRUE(simulate(o, pass, error)) << error;
    // Bad tags are flagged and their lines filled at the nominal spacing.
    const LineTimes lt = library_times(pass);
    ASSERT_EQ(lt.iret, 0) << lt.out;
    EXPECT_LT(worst_time_error(pass, lt), 1e-3);
    // All three values lie outside the valid ranges: the year is before iyrmin, a day of year
    // starts at 1, and milliseconds of day are not negative.
    EXPECT_EQ(pass.frames[10].iyear, 1990);
    EXPECT_EQ(pass.frames[20].iday, 0);
    EXPECT_LT(pass.frames[30].msec, 0);

    auto ctx = make_context();
    navctl ctl{};
    auto tlm = std::make_unique<telemetry::Tlm>();
    auto tilt = std::make_unique<tiltblk>();
    int32_t gaclac = 0;
    telemetry::navtlm(ctx->telemetry, ctx->gconst, pass.frames.data(),
                      static_cast<int32_t>(pass.frames.size()), ctl, gaclac, *tlm, *tilt);
    // Frames 39 and 42 are the attitude frames on either side of the unusable ones and must stay
    // good.
    EXPECT_EQ(tlm->scatt.flag[39], 0);
    EXPECT_EQ(tlm->scatt.flag[42], 0);
    // Frame 40 would normally lack only samples 0 and 3; being unusable, it must lose all five.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(tlm->tilt.flag[40][k], 1);
    EXPECT_EQ(tlm->tilt.flag[42][0], 0);
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(tlm->sun[s].stat[51], 1);
        // Frame 48 is the sun reading before the dropout, three frames earlier, and must be
        // unaffected.
        EXPECT_EQ(tlm->sun[s].stat[48], 0);
        EXPECT_EQ(tlm->sun[s].val[51][0], kSunNotSeen);
    }
    for (int s = 0; s < 2; ++s) {
        EXPECT_LT(tlm->ear[s].val[60][0], 0.0f) << "width out of the limits";
        EXPECT_GT(tlm->ear[s].val[57][0], 90.0f);
    }
    // The outlier: 5 km along the track in the fix of frame 69 only.
    auto fixes = std::make_unique<orbit::GpsFixes>();
    navqc qc{};
    qc.iyrmin = 1997;
    qc.iyrmax = 2030;
    // An along-track error of 5 km lengthens a radius of 7088 km by only 25 / (2 * 7088) km, about
    // 2 m. The outlier therefore stays within these limits and reaches the fixes, where it can be
    // counted.
    const double pmaglm[2] = {7070.0, 7110.0};
    ::testing::internal::CaptureStdout();
    orbit::read_gps(pass.frames.data(), static_cast<int32_t>(pass.frames.size()), qc, 1.0, pmaglm,
                    *fixes);
    ::testing::internal::GetCapturedStdout();
    const int32_t j0 = sibling::jd(o.year, o.month, o.day);
    auto orbit = make_orbit(o, j0, error);
    ASSERT_TRUE(orbit);
    int outliers = 0;
    for (int32_t n = 0; n < fixes->ngps; ++n) {
        double s[6];
        orbit->state(fixes->gpsec[n], s);
        double d2 = 0.0;
        for (int c = 0; c < 3; ++c)
            d2 += (fixes->gpsvec[n][c] - s[c]) * (fixes->gpsvec[n][c] - s[c]);
        // 1 km separates the outlier from the ordinary noise of the solutions.
        if (std::sqrt(d2) > 1.0) {
            EXPECT_NEAR(std::sqrt(d2), o.gps_outlier_km, 0.1);
            ++outliers;
        }
    }
    EXPECT_EQ(outliers, 1);
}

// Raw housekeeping: the library's conversion of the bytes, which the
// frames carry, is the plain simulation to within the fields' counts, and
// the fixed tilt states survive the readings' counts of 1.44.
TEST(SimulatedHousekeeping, ConvertedBytesAreTheFramesToWithinACount) {
    // Simulates the same options twice, the second time through raw bytes. The seed is the same,
    // so differences come from the counts of the byte fields and not from other noise.
    Options o = daylight_pass();
    Pass plain, raw;
    std::string error;
    ASSERT_TRUE(simulate(o, plain, error)) << error;
    o.raw_housekeeping = true;
    ASSERT_TRUE(simulate(o, raw, error)) << error;
    // 632 bytes per frame in one stream and 88 per line in the other, with five lines to a GAC
    // frame.
    ASSERT_EQ(raw.soh.size(), raw.frames.size() * 632u);
    ASSERT_EQ(raw.ins.size(), raw.frames.size() * 5u * 88u);
    // The size of one count in each field; the scanner's is 360 / 65536 degrees. Rounding to the
    // nearest count errs by at most half of it, and the 0.51 in the checks adds a little for
    // single precision.
    constexpr float kSunCount = 0.000200225f, kScannerCount = 0.0054931640625f;
    // Steps by three because attitude, sun, horizon and GPS readings are compared only in the
    // first frame of each three.
    for (std::size_t i = 0; i < raw.frames.size(); i += 3) {
        const navinput& p = plain.frames[i];
        const navinput& r = raw.frames[i];
        for (int c = 0; c < 6; ++c)
            EXPECT_FLOAT_EQ(r.scana[ZZ_SCANA_GPSPOS + c], p.scana[ZZ_SCANA_GPSPOS + c]) << i;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(r.scana[ZZ_SCANA_SCATT + c], p.scana[ZZ_SCANA_SCATT + c]);
        EXPECT_NEAR(r.scana[ZZ_SCANA_GPSFSEC], p.scana[ZZ_SCANA_GPSFSEC], 1e-7);
        for (int s = 0; s < 3; ++s) {
            for (int k = 0; k < 2; ++k) {
                const float pv = p.scana[ZZ_SCANA_SUNANG + 2 * s + k],
                            rv = r.scana[ZZ_SCANA_SUNANG + 2 * s + k];
                if (pv == kSunNotSeen)
                    EXPECT_GT(rv, 11.0f);  // the top of the count: beyond the limits
                else
                    EXPECT_NEAR(rv, pv, 0.51f * kSunCount);
            }
        }
        for (int s = 0; s < 2; ++s) {
            float phase = p.scana[ZZ_SCANA_EARWP + 2 * s];
            // The converted bytes give a signed phase, so the plain one is brought to the same
            // range first: 350 becomes -10 degrees.
            if (phase > 180.0f) phase -= 360.0f;
            EXPECT_NEAR(r.scana[ZZ_SCANA_EARWP + 2 * s], phase, 0.51f * kScannerCount);
            EXPECT_NEAR(r.scana[ZZ_SCANA_EARWP + 2 * s + 1], p.scana[ZZ_SCANA_EARWP + 2 * s + 1],
                        0.51f * kScannerCount);
        }
        for (int d : {ZZ_SCDIS_SUNSTAT, ZZ_SCDIS_SUNSTAT + 1, ZZ_SCDIS_SUNSTAT + 2,
                      ZZ_SCDIS_GPSNSAT, ZZ_SCDIS_GPSYEAR, ZZ_SCDIS_GPSYEAR + 1, ZZ_SCDIS_GPSMON,
                      ZZ_SCDIS_GPSDOM, ZZ_SCDIS_GPSHOUR, ZZ_SCDIS_GPSMIN, ZZ_SCDIS_GPSSEC})
            EXPECT_EQ(r.scdis[d], p.scdis[d]) << "item " << d + 1;
        for (int b = 0; b < 20; ++b)
            EXPECT_EQ(r.scdis[ZZ_SCDIS_SUNTAG + b], p.scdis[ZZ_SCDIS_SUNTAG + b]);
    }
    auto ctx = make_context();
    navctl ctl{};
    ctl.tiltfix[0] = 20.0f;
    ctl.tiltfix[1] = -20.0f;
    auto tlm = std::make_unique<telemetry::Tlm>();
    auto tilt = std::make_unique<tiltblk>();
    int32_t gaclac = 0;
    telemetry::navtlm(ctx->telemetry, ctx->gconst, raw.frames.data(),
                      static_cast<int32_t>(raw.frames.size()), ctl, gaclac, *tlm, *tilt);
    for (std::size_t i = 0; i < raw.frames.size(); ++i) {
        for (int k = 0; k < 5; ++k) {
            const TruthRow& row = raw.truth[i * 5 + k];
            // The samples without tilt telemetry, by the same rule as in the extraction test.
            if ((k + 1 + static_cast<int>(i % 3)) % 3 == 2) continue;
            if (row.tilt_state == 3) {
                ASSERT_EQ(tlm->tilt.flag[i][k], 2) << "line " << row.line;
                // Pairs of counts come within 0.043 degree of any angle.
                const double reachable = std::clamp(row.tilt, -20.0, 19.9);
                // Wider than the spacing of the count pairs alone, which leaves room for the
                // reading noise.
                EXPECT_NEAR(tlm->tilt.angle[i][k], reachable, 0.06) << "line " << row.line;
            } else {
                ASSERT_EQ(tlm->tilt.flag[i][k], 0) << "line " << row.line;
            }
        }
    }
}

// Writes the same pass twice into separate directories and compares the files byte by byte, then
// shows that another seed changes the frames. Noise, a tilt move and faults are all switched on so
// that they are covered by the comparison.
TEST(SimulatorFiles, SameOptionsAndSeedWriteIdenticalFiles) {
    Options o = daylight_pass();
    o.duration = 120.0;
    o.tilt_moves = {{60.0, TiltState::aft}};
    o.faults = {{FaultKind::gps_outlier, 3, 6}, {FaultKind::tag_msec, 10, 10}};
    // Inside namespace zuzivurez the plain name testing means the project's own support namespace,
    // which hides googletest's; that one is reached as ::testing.
    testing::TempDir a, b;
    for (const auto* dir : {&a, &b}) {
        Pass pass;
        std::string error;
        ASSERT_TRUE(simulate(o, pass, error)) << error;
        ASSERT_TRUE(write_pass(o, pass, dir->path(), error)) << error;
    }
    int files = 0;
    for (const auto& entry : fs::directory_iterator(a.path())) {
        const fs::path other = fs::path(b.path()) / entry.path().filename();
        EXPECT_EQ(slurp(entry.path()), slurp(other)) << entry.path().filename();
        ++files;
    }
    // Guards against an empty directory, where the loop would compare nothing; it has to follow
    // when write_pass gains or loses a file.
    EXPECT_EQ(files, 9);
    o.seed = 2;
    Pass p1, p2;
    std::string error;
    ASSERT_TRUE(simulate(o, p1, error));
    o.seed = 1;
    ASSERT_TRUE(simulate(o, p2, error));
    // The seed changes only random values, so both passes have the same number of frames and the
    // size of p1 serves for both.
    EXPECT_NE(std::memcmp(p1.frames.data(), p2.frames.data(), p1.frames.size() * sizeof(navinput)),
              0);
}

// The control file reads back as the geometry it was written from, every
// value in its place: the sensor matrices, the sun scales and biases of
// each angle of each sensor, the scanners' matrices and cones.
TEST(SimulatorFiles, ControlFileReadsBackAsItsGeometry) {
    SensorGeometry g = default_geometry();
    for (int s = 0; s < 3; ++s)
        for (int k = 0; k < 2; ++k) {
            // The factor 2 * s + k + 1 runs from 1 to 6, so the scales go from 1.125 to 1.75 and
            // no two are equal. A swapped sensor or angle would then show, which equal defaults
            // would hide.
            g.sunscl[s][k] = 1.0 + 0.125 * (2 * s + k + 1);
            g.sunbias[s][k] = 0.001 * (2 * s + k + 1);
        }
    g.hscone_deg[0] = 44.5;
    g.hscone_deg[1] = 45.5;
    const zuzivurez::testing::TempDir dir;
    dir.write("navctl.dat", navctl_text(g, AttitudeSource::sensors));
    // readctl finds the file through this environment variable, so the object has to live until
    // the call is done.
    const zuzivurez::testing::ScopedEnv navctl_dir{"NAVCTL", dir.path()};
    navctl ctl{};
    int32_t ier = 1;
    driver::readctl(ctl, ier);
    ASSERT_EQ(ier, 0);
    EXPECT_EQ(ctl.attsel, 1);
    for (int s = 0; s < 3; ++s) {
        for (int k = 0; k < 2; ++k) {
            // Equality without tolerance: the text must carry enough digits to give the same
            // single-precision value.
            EXPECT_EQ(ctl.sunscl[s][k], static_cast<float>(g.sunscl[s][k])) << s << k;
            EXPECT_EQ(ctl.sunbias[s][k], static_cast<float>(g.sunbias[s][k])) << s << k;
        }
        // The indices are exchanged on purpose: the control block stores a matrix by columns, the
        // geometry by rows.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(ctl.sunmat[s][c][r], static_cast<float>(g.sunmat[s][r][c])) << s;
    }
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(ctl.hscone[s], static_cast<float>(g.hscone_deg[s])) << s;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(ctl.hsmat[s][c][r], static_cast<float>(g.hsmat[s][r][c])) << s;
    }
}

// The parameter files of the default pass, the GPS magnitudes accepted
// taken from its orbit, are the sample files.
TEST(SimulatorFiles, DefaultParameterFilesAreTheSampleFiles) {
    const Options o;
    Pass pass;
    std::string error;
    ASSERT_TRUE(simulate(o, pass, error)) << error;
    const testing::TempDir dir;
    ASSERT_TRUE(write_pass(o, pass, dir.path(), error)) << error;
    const fs::path data = ZZ_SOURCE_DIR "/data";
    // Compared byte by byte, so a change of the default options or of the text layout requires new
    // sample files.
    for (const char* name : {"navctl.dat", "navqc.dat", "orbctl.nl", "hs_cal.dat"})
        EXPECT_EQ(slurp(data / name), slurp(dir.file(name))) << name;
}

}  // namespace
}  // namespace zuzivurez::simulator
