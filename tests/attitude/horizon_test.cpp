#include "attitude/horizon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <string>

#include "support/sensor_pass.h"
#include "support/test_files.h"
#include "support/truth_geometry.h"

namespace zuzivurez::attitude {
namespace {

using namespace zuzivurez::testing;

// A calibration whose channel c holds f_c(x) on the grid 0 .. 360.
Calibration table(double (*f)(double, int)) {
    Calibration cal;
    for (int j = 0; j < kCalPoints; ++j) {
        cal.hsang[j] = static_cast<float>(j * (2.0 / 3.0));
        for (int c = 0; c < kCalChannels; ++c)
            cal.hstab[c][j] = static_cast<float>(f(static_cast<double>(cal.hsang[j]), c));
    }
    cal.hsload = 0;
    cal.usable = true;
    return cal;
}

double quadratic(double x, int c) { return 5.0 * c + x + x * x / 720.0; }

TEST(Earcal, CubicThroughTheBracketReproducesASmoothTableAndWrapsNegativeAngles) {
    const Calibration cal = table(quadratic);
    // Inside the grid, near its ends (the first and last intervals use the
    // cubic of their neighbours), and a negative angle looked up at +360.
    float in[4] = {100.3f, 0.2f, 359.9f, -10.0f};
    float out[4];
    earcal(cal, in, out);
    EXPECT_EQ(in[3], 350.0f);
    const double expected[4] = {quadratic(100.3, 0), quadratic(0.2, 1), quadratic(359.9, 2),
                                quadratic(350.0, 3)};
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(out[c], expected[c], 2e-4) << c;
    // An angle on a grid point takes the table value there.
    float on_grid[4] = {cal.hsang[9], cal.hsang[9], cal.hsang[300], cal.hsang[539]};
    earcal(cal, on_grid, out);
    EXPECT_EQ(out[0], cal.hstab[0][9]);
    EXPECT_EQ(out[2], cal.hstab[2][300]);
    EXPECT_EQ(out[3], cal.hstab[3][539]);
}

// The horizon angle in closed form against the tangency of the surface
// found by bisection: the ray from the spacecraft at angle rho from the
// geocentric nadir, at azimuth psi from north, grazes the surface.
double tangency_angle(const testing::HorizonEllipsoid& s, const Vec& p, double psi) {
    const Vec nadir = scale(-1.0 / norm(p), p);
    const Vec north = unit({-p[0] * p[2], -p[1] * p[2], p[0] * p[0] + p[1] * p[1]});
    const Vec east = cross(north, nadir);
    const Vec across = add(scale(std::cos(psi), north), scale(std::sin(psi), east));
    double lo = 0.5, hi = 1.5;  // radians: inside the surface at lo, outside at hi
    for (int it = 0; it < 80; ++it) {
        const double mid = 0.5 * (lo + hi);
        const Vec d = add(scale(std::cos(mid), nadir), scale(std::sin(mid), across));
        (ray_depth(s, p, d) > 0.0 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

TEST(HorizonSurface, ClosedFormAngleMatchesTheTangencyOfTheSeasonalSurface) {
    const sibling::GConst g;
    const double r = 7078.0;
    for (double lat : {0.0, 35.0, -60.0, 85.0}) {
        for (double sunz : {0.0, 0.4, -0.4}) {
            const Vec p = {r * std::cos(lat * kDeg) * std::cos(0.3), r * std::cos(lat * kDeg) * std::sin(0.3),
                           r * std::sin(lat * kDeg)};
            const float pf[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]),
                                 static_cast<float>(p[2])};
            const float sphi = pf[2] / static_cast<float>(r);
            const float cphi = std::cos(std::asin(sphi));
            const attitude::HorizonSurface surface =
                horizon_surface(g, static_cast<float>(r), pf[2], sphi, cphi, static_cast<float>(sunz));
            for (double psi_deg : {0.0, 45.0, 90.0, 180.0, 250.0}) {
                float rho = 0.0f;
                ASSERT_TRUE(surface.angle(static_cast<float>(psi_deg * kDeg), rho));
                const double truth = tangency_angle(seasonal_horizon(sunz), p, psi_deg * kDeg);
                EXPECT_NEAR(rho, truth, 2e-6) << lat << " " << sunz << " " << psi_deg;
            }
        }
    }
    // Over the equator with sunz = 0 the horizon across the track is that
    // of a sphere of radius re; along the meridian it is slightly lower.
    const attitude::HorizonSurface equator = horizon_surface(g, 7078.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    float across = 0.0f, along = 0.0f;
    ASSERT_TRUE(equator.angle(static_cast<float>(kPi / 2), across));
    ASSERT_TRUE(equator.angle(0.0f, along));
    EXPECT_NEAR(across, std::asin(6378.137 / 7078.0), 1e-6);
    EXPECT_LT(along, across);
}

TEST(HorizonSurface, NoHorizonSeenFromInsideTheSurface) {
    const sibling::GConst g;
    const attitude::HorizonSurface inside = horizon_surface(g, 6000.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    float rho = 0.0f;
    EXPECT_FALSE(inside.angle(0.3f, rho));
}

// From a spacecraft on the horizon surface the horizon is grazing: the
// root of the angle's quadratic vanishes, and rounding of the
// single-precision terms leaves it a little either side of zero.  A
// negative root within a hundred-thousandth of the size of its terms is
// taken as zero; further out there is no horizon at that azimuth.
TEST(HorizonSurface, GrazingHorizonWithinRoundingOfTheTermsIsTakenAsZero) {
    const sibling::GConst g;
    const double lat = 35.0 * kDeg;
    const double a = g.re, b = g.re * (1.0 - 1.0 / 185.0);  // the surface at sunz = 0
    const double on_surface = 1.0 / std::sqrt(std::pow(std::cos(lat) / a, 2) +
                                              std::pow(std::sin(lat) / b, 2));
    const float r = static_cast<float>(on_surface);
    const float sphi = static_cast<float>(std::sin(lat)), cphi = static_cast<float>(std::cos(lat));
    const attitude::HorizonSurface surface = horizon_surface(g, r, r * sphi, sphi, cphi, 0.0f);
    // Along the meridian (cos psi = 1): root = p1^2 - (p2 - q) 4 delta.
    const double cp = surface.p1;
    const double terms = cp * cp + std::fabs(surface.q * 4.0 * surface.delta);
    ASSERT_LT(std::fabs(surface.q), 1e-9 * terms);  // grazing: q is rounding
    struct Case {
        double root_in_terms;
        bool seen;
    };
    for (const Case c : {Case{-0.5e-5, true}, Case{-2e-5, false}}) {
        attitude::HorizonSurface s = surface;
        // p2 chosen so that the root is the case's fraction of the terms.
        s.p2 = (cp * cp + 4.0 * s.q * s.delta - c.root_in_terms * terms) / (4.0 * s.delta);
        float rho = 0.0f;
        EXPECT_EQ(s.angle(0.0f, rho), c.seen) << c.root_in_terms;
        if (c.seen) {
            EXPECT_NEAR(rho, std::atan(-2.0 * s.delta / cp), 1e-7);
        }
    }
}

// The nadir from noise-free widths and phases of the forward model of
// the scanners, for a spacecraft at a known attitude.
class EarthModel : public ::testing::Test {
protected:
    void SetUp() override {
        write_identity_calibration(dir_.file("hs_cal.dat"));
        ctl_ = sensor_control();
    }

    // Readings of both scanners; the expected body-frame geocentric nadir.
    void readings(const Vec& p, const Vec& v, const Vec& ypr, double sunz, float wp[2][2],
                  Vec& nadir_body) const {
        const Mat body = mul(attitude_matrix(ypr), orbit_frame(p, v));
        for (int s = 0; s < 2; ++s) {
            double width = 0.0, phase = 0.0;
            ASSERT_TRUE(scanner_reading(seasonal_horizon(sunz), p, body,
                                        from_columns(&ctl_.hsmat[s][0][0]),
                                        static_cast<double>(ctl_.hscone[s]), width, phase));
            wp[s][0] = static_cast<float>(width);
            wp[s][1] = static_cast<float>(phase);
        }
        nadir_body = times(body, scale(-1.0 / norm(p), p));
    }

    TempDir dir_;
    ScopedEnv navctl_{"NAVCTL", dir_.path()};
    navctl ctl_{};
    sibling::GConst g_;
    std::unique_ptr<Calibration> cal_ = std::make_unique<Calibration>();
    fio::RecordWriter no_dump_;
};

TEST_F(EarthModel, NadirOfOneOrTwoScannersMeetsTheTruth) {
    constexpr CircularOrbit orbit{7078.0, 98.2, 40.0};
    for (double t : {0.0, 700.0, 1500.0}) {
        Vec p, v;
        orbit.state(t, p, v);
        const Vec ypr = {0.4, -0.3, 0.2};
        const double sunz = 0.13;
        float wp[2][2];
        Vec truth;
        readings(p, v, ypr, sunz, wp, truth);
        const float pf[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
        const float vf[3] = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
        const int32_t flags[3][2] = {{0, 0}, {0, 1}, {1, 0}};
        for (const auto& fl : flags) {
            float nadir[3];
            int32_t nadfl = 1;
            // Scanner widths and phases of an unusable scanner are never read.
            float junk[2] = {NAN, NAN};
            earth(g_, *cal_, pf, vf, fl[0] == 0 ? wp[0] : junk, fl[0], fl[1] == 0 ? wp[1] : junk,
                  fl[1], static_cast<float>(ypr[0]), ctl_, nadir, nadfl, static_cast<float>(sunz),
                  no_dump_);
            ASSERT_EQ(nadfl, 0) << t << " " << fl[0] << fl[1];
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(nadir[c], truth[c], 2e-5) << t << " " << fl[0] << fl[1] << " " << c;
        }
    }
}

TEST_F(EarthModel, NoScannerOrNoSolutionGivesNoNadirAndNoNaN) {
    constexpr CircularOrbit orbit{7078.0, 98.2, 40.0};
    Vec p, v;
    orbit.state(300.0, p, v);
    const float pf[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    const float vf[3] = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
    float nadir[3] = {7, 7, 7};
    int32_t nadfl = 0;
    const float wp[2] = {100.0f, 0.0f};
    earth(g_, *cal_, pf, vf, wp, 1, wp, 1, 0.0f, ctl_, nadir, nadfl, 0.0f, no_dump_);
    EXPECT_EQ(nadfl, 1);
    for (float x : nadir) EXPECT_EQ(x, 0.0f);

    // One scanner whose two crossings lie 2 degrees apart but whose
    // horizons are biased 5 degrees apart: no direction meets both.
    ctl_.hsbias[0][0] = 5.0f;
    ctl_.hsbias[1][0] = -5.0f;
    const float narrow[2] = {2.0f, 0.0f};
    earth(g_, *cal_, pf, vf, narrow, 0, wp, 1, 0.0f, ctl_, nadir, nadfl, 0.0f, no_dump_);
    EXPECT_EQ(nadfl, 1);
    for (float x : nadir) EXPECT_EQ(x, 0.0f);

    // Both scanners with coinciding crossings: the normal equations are
    // singular.
    ctl_.hsbias[0][0] = ctl_.hsbias[1][0] = 0.0f;
    const float none[2] = {0.0f, 0.0f};
    earth(g_, *cal_, pf, vf, none, 0, none, 0, 0.0f, ctl_, nadir, nadfl, 0.0f, no_dump_);
    EXPECT_EQ(nadfl, 1);

    // A spacecraft inside the horizon surface sees no horizon.
    const float low[3] = {6000.0f, 0.0f, 0.0f};
    earth(g_, *cal_, low, vf, wp, 0, wp, 0, 0.0f, ctl_, nadir, nadfl, 0.0f, no_dump_);
    EXPECT_EQ(nadfl, 1);
    for (float x : nadir) EXPECT_FALSE(std::isnan(x));
}

// A calibration file that cannot serve: one message, no nadir on any call,
// and the file is not read again in the process.
TEST(CalibrationFile, MissingShortOrMalformedTableGivesOneMessageAndNoNadir) {
    std::string identity;
    for (int j = 0; j < kCalPoints; ++j) {
        const std::string x = std::to_string(j);
        identity += x + " " + x + " " + x + " " + x + " " + x + "\n";
    }
    const struct {
        const char* name;
        std::string text;  // empty: no file
    } cases[] = {
        {"missing", ""},
        {"short", identity.substr(0, identity.rfind("539 "))},
        {"malformed", "0 0 0 0 x0\n" + identity.substr(identity.find('\n') + 1)},
        {"descending", "5 5 5 5 5\n" + identity.substr(identity.find('\n') + 1)},
    };
    const sibling::GConst g;
    const navctl ctl = sensor_control();
    const float pos[3] = {7078.0f, 0.0f, 0.0f}, vel[3] = {0.0f, 0.0f, -7.5f};
    const float wp[2] = {100.0f, 0.0f};
    fio::RecordWriter no_dump;
    for (const auto& c : cases) {
        TempDir dir;
        if (!c.text.empty()) dir.write("hs_cal.dat", c.text);
        ScopedEnv navctl_dir("NAVCTL", dir.path());
        auto cal = std::make_unique<Calibration>();
        ::testing::internal::CaptureStdout();
        for (int call = 0; call < 3; ++call) {
            float nadir[3] = {1, 1, 1};
            int32_t nadfl = 0;
            earth(g, *cal, pos, vel, wp, 0, wp, 0, 0.0f, ctl, nadir, nadfl, 0.0f, no_dump);
            EXPECT_EQ(nadfl, 1) << c.name;
            for (float x : nadir) EXPECT_EQ(x, 0.0f) << c.name;
        }
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, " EARCAL: unable to read 541 calibration records from " + dir.file("hs_cal.dat") +
                           "\n EARCAL: no nadir from the horizon scanners until the file is corrected\n")
            << c.name;
        EXPECT_FALSE(cal->usable);
    }
}

TEST(CalibrationFile, RecordsMayContinueOnTheNextLineAndCarryExtraValues) {
    std::string text = "0 1\n2, 3,4 99 99\n";  // record 1 over two lines, extras ignored
    for (int j = 1; j < kCalPoints; ++j) {
        const std::string x = std::to_string(j);
        text += x + "," + x + " " + x + " " + x + " " + x + "\n";
    }
    TempDir dir;
    dir.write("hs_cal.dat", text);
    ScopedEnv navctl_dir("NAVCTL", dir.path());
    auto cal = std::make_unique<Calibration>();
    load_calibration(*cal);
    ASSERT_TRUE(cal->usable);
    EXPECT_EQ(cal->hsload, 0);
    EXPECT_EQ(cal->hsang[0], 0.0f);
    EXPECT_EQ(cal->hstab[0][0], 1.0f);
    EXPECT_EQ(cal->hstab[3][0], 4.0f);
    EXPECT_EQ(cal->hsang[1], 1.0f);
    EXPECT_EQ(cal->hstab[2][540], 540.0f);
}

}  // namespace
}  // namespace zuzivurez::attitude
