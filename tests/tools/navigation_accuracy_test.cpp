// Accuracy of a whole file's navigation on the reported-attitude path, on
// simulated passes with noise-free reported attitude: set-up fits the
// orbit to noisy GPS fixes, the segment entry navigates, geolocation
// places the pixels.  Against the simulator's truth: positions and centre
// pixels, the scan edges against the truth's own double-precision ray
// meeting the ellipsoid, and the sun zenith against the truth's sun.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>
#include <numbers>

#include "simulator/geometry.h"
#include "simulator/pass.h"
#include "simulator/truth.h"
#include "sibling/earth_time/daynum.h"
#include "support/test_files.h"
#include "zuzivurez/navigation.h"
#include "zuzivurez/truth.h"

namespace zuzivurez::tool {
namespace {

// Radians in a degree: multiply to get radians, divide to get degrees.
constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kEdgeDeg = 45.0;

// What the navigation must meet.
constexpr double kPositionRmsM = 25.0;
// Centre pixels are held to an RMS, edges and sun zenith to their worst line, so a single bad line
// is enough to fail the latter two.
constexpr double kCentreRmsM = 25.0;
constexpr double kEdgeMaxM = 50.0;
constexpr double kSunZenithMaxDeg = 0.01;

// A tilt_change case moves the tilt during the pass; the test then compares edges only on lines
// whose tilt flag is clear.
struct PassCase {
    const char* name;
    simulator::Mode mode;
    double duration;
    bool tilt_change;
};
// GoogleTest finds this by argument-dependent lookup and shows the case's name in messages instead
// of the struct's bytes.
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class NavigationAccuracy : public ::testing::TestWithParam<PassCase> {};

// Simulates a pass, navigates its frames in process, then walks blocks and truth rows side by
// side, gathering errors that are judged only after the last line.
TEST_P(NavigationAccuracy, PositionsPixelsAndSunFollowTheTruth) {
    const PassCase& c = GetParam();
    simulator::Options o;
    o.mode = c.mode;
    o.duration = c.duration;
    // With no attitude noise, the reported attitude is not a source of random error, while the
    // bias and swing below keep the rotations away from zero.
    o.noise_attitude_deg = 0.0;
    o.attitude_bias_deg = {0.1, -0.05, 0.08};
    o.attitude_amplitude_deg = {0.05, 0.04, 0.03};
    if (c.tilt_change) o.tilt_moves = {{300.0, simulator::TiltState::fore}};
    simulator::Pass pass;
    std::string error;
    ASSERT_TRUE(simulator::simulate(o, pass, error)) << error;
    const testing::TempDir dir;
    ASSERT_TRUE(simulator::write_pass(o, pass, dir.path(), error)) << error;
    // The request names no directories, so these variables must be set before navigate_frames
    // runs, and stay in scope until it is done.
    const testing::ScopedEnv navctl("NAVCTL", dir.path()), navqc("NAVQC", dir.path()),
        orbctl("ORBCTL", dir.path()), elements("ELEMENTS", dir.path());

    NavigatedFile file;
    file.frames = pass.frames;
    NavigateRequest request;
    request.scan_angles = {static_cast<float>(-kEdgeDeg), 0.0f, static_cast<float>(kEdgeDeg)};
    ::testing::internal::CaptureStdout();
    const bool navigated = navigate_frames(file, request);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(navigated) << out;
    // The loop below pairs block l with truth row l, so the counts must agree.
    ASSERT_EQ(file.blocks.size(), pass.truth.size());

    // The truth's sensor axes: the tilt rotation of the body frame.
    const int32_t j0 = sibling::jd(o.year, o.month, o.day);
    // Built from the same options as the pass, so it gives the orbit behind the frames.
    auto orbit = simulator::make_orbit(o, j0, error);
    ASSERT_TRUE(orbit) << error;
    simulator::SunModel sun(j0);
    const simulator::SensorGeometry& g = simulator::default_geometry();

    double pos2 = 0.0, centre2 = 0.0, worst_edge = 0.0, worst_solz = 0.0;
    int good = 0, edge_lines = 0;
    for (std::size_t l = 0; l < file.blocks.size(); ++l) {
        const navblk& b = file.blocks[l];
        const simulator::TruthRow& t = pass.truth[l];
        // Failed lines stay out of the statistics; the count after the loop keeps them from being
        // too many.
        if (b.navflg[ZZ_FLAG_FAILED] != 0) continue;
        ++good;
        double d2 = 0.0;
        for (int k = 0; k < 3; ++k) d2 += std::pow(static_cast<double>(b.scpos[k]) - t.ef[k], 2);
        // Positions are in km, so the squared distance takes a factor of 1e6 to become square
        // metres.
        pos2 += 1e6 * d2;
        const std::size_t centre = 3 * l + 1;
        ASSERT_TRUE(t.on_earth);
        const double lat = static_cast<double>(file.pixels.lat[centre]);
        const double lon = static_cast<double>(file.pixels.lon[centre]);
        centre2 += std::pow(ground_distance_m(lat, lon, t.lat, t.lon), 2);

        // The sun at infinity seen from the true centre pixel.
        const double up[3] = {std::cos(t.lat * kDeg) * std::cos(t.lon * kDeg),
                              std::cos(t.lat * kDeg) * std::sin(t.lon * kDeg),
                              std::sin(t.lat * kDeg)};
        // Both vectors have unit length, so the arc cosine of their product is the angle from the
        // vertical to the sun.
        const double solz = std::acos(simulator::dot(up, t.sun_ef)) / kDeg;
        worst_solz =
            std::max(worst_solz, std::fabs(static_cast<double>(file.pixels.solz[centre]) - solz));

        // Scan edges where the tilt is known (not smoothed across a change).
        if (b.navflg[ZZ_FLAG_TILT] != 0) continue;
        ++edge_lines;
        const double sec = t.sec + (t.day != pass.truth.front().day ? 86400.0 : 0.0);
        simulator::Instant in{};
        simulator::instant_at(*orbit, sun, o, o.start_sec, sec, in);
        simulator::Mat3 tm;
        simulator::frame_rotation(g.tiltaxis, t.tilt, tm);
        for (int e = 0; e < 2; ++e) {
            const double theta = (e == 0 ? -kEdgeDeg : kEdgeDeg) * kDeg;
            // In the tilted sensor's axes the look is row 0 at scan angle zero and swings towards
            // row 2. The transpose of the body matrix then turns it into the Earth-fixed frame,
            // where it is followed from the true position to the ellipsoid.
            double look_body[3], look[3];
            for (int k = 0; k < 3; ++k)
                look_body[k] = std::cos(theta) * tm[0][k] + std::sin(theta) * tm[2][k];
            simulator::mat_t_vec(in.body, look_body, look);
            double elat = 0.0, elon = 0.0;
            ASSERT_TRUE(simulator::look_point(in.ef, look, elat, elon));
            const std::size_t at = 3 * l + (e == 0 ? 0 : 2);
            worst_edge =
                std::max(worst_edge,
                         ground_distance_m(static_cast<double>(file.pixels.lat[at]),
                                           static_cast<double>(file.pixels.lon[at]), elat, elon));
        }
    }
    // Keeps the errors from being judged on a few good lines, and ensures that the divisions by
    // good below are not by zero.
    ASSERT_GT(good, static_cast<int>(0.95 * static_cast<double>(file.blocks.size())));
    ASSERT_GT(edge_lines, good / 2);
    EXPECT_LT(std::sqrt(pos2 / good), kPositionRmsM);
    EXPECT_LT(std::sqrt(centre2 / good), kCentreRmsM);
    EXPECT_LT(worst_edge, kEdgeMaxM);
    EXPECT_LT(worst_solz, kSunZenithMaxDeg);
}

// The case names become part of the test names, so they may hold only letters, digits and
// underscores, and each must be unique.
INSTANTIATE_TEST_SUITE_P(
    Passes, NavigationAccuracy,
    ::testing::Values(PassCase{"gac_20_minutes", simulator::Mode::gac, 1200.0, false},
                      PassCase{"lac_15_minutes_tilt_change", simulator::Mode::lac, 900.0, true}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace zuzivurez::tool
