// The attitude driver of the sensor path through the segment entry, on a
// short simulated GAC pass: lines without orbit, debug files, and a
// missing horizon-scanner calibration.
#include "attitude/sensor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "driver/kivnav.h"
#include "support/sensor_pass.h"
#include "support/test_files.h"

namespace zuzivurez::attitude {
namespace {

namespace fs = std::filesystem;
using namespace zuzivurez::testing;

constexpr float kCarriedAttitude = 7.25f;

class SensorDriver : public ::testing::Test {
protected:
    void SetUp() override {
        write_identity_calibration(cal_dir_.file("hs_cal.dat"));
        previous_ = fs::current_path();
        fs::current_path(work_.path());
        for (navblk& b : blocks_)
            for (float& a : b.att) a = kCarriedAttitude;
    }
    void TearDown() override { fs::current_path(previous_); }

    std::string navigate(const std::vector<navinput>& records, const navctl& ctl) {
        ::testing::internal::CaptureStdout();
        driver::kivnav(*ctx_, pass_.qc(), ctl, records.data(), static_cast<int32_t>(records.size()),
                       pass_.orbit(), nlines_, blocks_.data(), *tilt_, xnode_, tnode_ms_);
        return ::testing::internal::GetCapturedStdout();
    }

    static SensorPassShape shape() {
        SensorPassShape s;
        s.frames = 60;
        s.pitch_wobble = 0.0;
        return s;
    }

    TempDir cal_dir_, work_;
    ScopedEnv navctl_{"NAVCTL", cal_dir_.path()};
    fs::path previous_;
    SensorPass pass_{shape()};
    std::unique_ptr<Context> ctx_ = make_context();
    std::unique_ptr<tiltblk> tilt_ = std::make_unique<tiltblk>();
    std::vector<navblk> blocks_ = std::vector<navblk>(1000);
    int32_t nlines_ = 0, tnode_ms_ = 0;
    float xnode_ = 0.0f;
};

// Lines whose frame says "no orbit" are skipped by both passes and keep
// the attitude they carried in; the lines after them are estimated as
// before, the step spanning only the last scan-line interval.
TEST_F(SensorDriver, LinesWithoutOrbitKeepTheirAttitudeAndTheOthersFollowTheTruth) {
    std::vector<navinput> records = pass_.records();
    records[30].navflg[ZZ_FLAG_NO_ORBIT] = 1;
    navigate(records, pass_.ctl());
    ASSERT_EQ(nlines_, 300);
    for (int l = 0; l < nlines_; ++l) {
        const navblk& b = blocks_[static_cast<std::size_t>(l)];
        if (l / 5 == 30) {
            for (float a : b.att) EXPECT_EQ(a, kCarriedAttitude) << l;
            EXPECT_NEAR(std::hypot(b.sundir[0], b.sundir[1], b.sundir[2]), 1.0f, 1e-5f) << l;
            continue;
        }
        const Vec truth = pass_.attitude(pass_.t(l + 1));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.att[k], truth[k], 0.005) << l << " " << k;
        EXPECT_EQ(b.navflg[ZZ_FLAG_ATTITUDE], 0) << l;
    }
}

// An orbit vector that is not a number inside the segment (the driver
// only checks the first and last line's orbit): the lines it reaches get
// an attitude that is not a number, flagged 1 and 5, the filter restarts
// with one message, and the lines a minute away are sound again.
TEST_F(SensorDriver, AttitudeThatIsNotANumberIsFlaggedAndTheFilterRecovers) {
    SensorPassShape s = shape();
    s.frames = 200;
    const SensorPass pass(s);
    auto orbit = std::make_unique<orbdata>(pass.orbit());
    orbit->orbpos[6][0] =
        std::numeric_limits<double>::quiet_NaN();  // 3 to 4 minutes after the first line
    ::testing::internal::CaptureStdout();
    driver::kivnav(*ctx_, pass.qc(), pass.ctl(), pass.records().data(), pass.nrec(), *orbit,
                   nlines_, blocks_.data(), *tilt_, xnode_, tnode_ms_);
    const std::string out = ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(nlines_, 1000);
    const std::string message = " ATTDET: attitude filter covariance lost; the filter is restarted\n";
    ASSERT_NE(out.find(message), std::string::npos) << out;
    EXPECT_EQ(out.find(message), out.rfind(message)) << out;
    int not_a_number = 0;
    for (int l = 0; l < nlines_; ++l) {
        const navblk& b = blocks_[static_cast<std::size_t>(l)];
        const bool finite = std::isfinite(b.att[0]) && std::isfinite(b.att[1]) && std::isfinite(b.att[2]);
        if (!finite) {
            ++not_a_number;
            EXPECT_EQ(b.navflg[ZZ_FLAG_FAILED], 1) << l;
            EXPECT_EQ(b.navflg[ZZ_FLAG_ATTITUDE], 1) << l;
        }
        const double t = pass.t(l + 1);
        if (t < 60.0 || t > 420.0) {
            EXPECT_TRUE(finite) << l;
            const Vec truth = pass.attitude(t);
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.att[k], truth[k], 0.02) << l << " " << k;
        }
    }
    EXPECT_GT(not_a_number, 0);
}

TEST_F(SensorDriver, DebugLevelsWriteTheSensorFilesAndTheDumps) {
    navctl ctl = pass_.ctl();
    ctl.dbglvl = 2;
    navigate(pass_.records(), ctl);
    for (const char* name : {"sun_bod.out", "nad_bod.out"}) {
        std::ifstream in(name);
        std::vector<std::string> lines;
        for (std::string s; std::getline(in, s);) lines.push_back(s);
        ASSERT_EQ(lines.size(), 300u) << name;
        // "(2x,3f12.7,i7)": three vector components and the flag.
        EXPECT_EQ(lines[100].size(), 45u) << name;
        float x = 0, y = 0, z = 0;
        int fl = -1;
        ASSERT_EQ(std::sscanf(lines[100].c_str(), "%f %f %f %d", &x, &y, &z, &fl), 4) << name;
        EXPECT_NEAR(std::sqrt(x * x + y * y + z * z), 1.0f, 1e-4f) << name;
        EXPECT_EQ(fl, 0) << name;
    }
    EXPECT_FALSE(fs::exists("fort.66"));

    ctl.dbglvl = 3;
    navigate(pass_.records(), ctl);
    // Four filter lines per estimate (300 forward, 299 backward), three
    // sun-sensor lines per scan line, four horizon lines per update of a
    // line that has a scanner.
    auto count = [](const char* name) {
        std::ifstream in(name);
        int lines = 0;
        for (std::string s; std::getline(in, s);) ++lines;
        return lines;
    };
    EXPECT_EQ(count("fort.66"), 4 * 599);
    EXPECT_EQ(count("fort.67"), 3 * 300);
    EXPECT_GT(count("fort.68"), 4 * 500);
}

TEST_F(SensorDriver, UnwritableDebugFileIsSkippedWithOneMessage) {
    fs::create_directory("sun_bod.out");
    navctl ctl = pass_.ctl();
    ctl.dbglvl = 2;
    const std::string out = navigate(pass_.records(), ctl);
    EXPECT_NE(out.find(" Unable to create debug file sun_bod.out\n"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists("nad_bod.out"));
    EXPECT_EQ(blocks_[150].navflg[ZZ_FLAG_ATTITUDE], 0);
}

// Without a calibration table the horizon scanners give no nadir: one
// message in the process, the sun alone carries the attitude, and no line
// gets a value that is not a number.
TEST_F(SensorDriver, MissingCalibrationLeavesTheSunAloneWithOneMessage) {
    const ScopedEnv elsewhere("NAVCTL", work_.path());
    std::string out = navigate(pass_.records(), pass_.ctl());
    out += navigate(pass_.records(), pass_.ctl());
    const std::string message = " EARCAL: unable to read 541 calibration records from ";
    ASSERT_NE(out.find(message), std::string::npos) << out;
    EXPECT_EQ(out.find(message), out.rfind(message)) << out;
    for (int l = 0; l < nlines_; ++l) {
        for (float a : blocks_[static_cast<std::size_t>(l)].att) EXPECT_TRUE(std::isfinite(a)) << l;
    }
}

// A segment of one line runs only the forward pass; with a single frame
// the smoothers have nothing to fit, so the line keeps the filter's zero
// prior and is flagged as without sun, earth or good attitude.  (Time
// processing refuses a one-frame segment, so the driver's arrays of a
// longer one serve as its line.)
TEST_F(SensorDriver, OneLineSegmentGetsTheFilterStart) {
    navigate(pass_.records(), pass_.ctl());
    driver::State& d = ctx_->driver;
    d.tlm.ntim = 1;
    navblk& b = blocks_[0];
    for (int32_t& f : b.navflg) f = 0;
    ::testing::internal::CaptureStdout();
    attcmp(ctx_->attitude, ctx_->tilt, ctx_->smoothing, ctx_->gconst, ctx_->sun, 1, 0, d.tlm, d.pos,
           d.vel, d.timref, d.time, pass_.ctl(), pass_.qc(), d.attxfm, blocks_.data(), d.tiltpr,
           d.tiltfl);
    ::testing::internal::GetCapturedStdout();
    for (float a : b.att) EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b.navflg[ZZ_FLAG_NO_SUN], 1);
    EXPECT_EQ(b.navflg[ZZ_FLAG_NO_EARTH], 1);
    EXPECT_EQ(b.navflg[ZZ_FLAG_ATTITUDE], 1);
    EXPECT_EQ(b.navflg[ZZ_FLAG_DEGRADED], 1);
    for (float c : b.coef) EXPECT_TRUE(std::isfinite(c));
}

// The quality test bounds all three angles: a well-measured attitude more
// than 6 degrees from the orbit frame in yaw, roll or pitch is not one the
// spacecraft holds (scanner biases can lead the filter to such a solution
// with a small variance), and its lines are flagged 5 and 8, not 1.
TEST_F(SensorDriver, AttitudeFarFromTheOrbitFrameFailsTheQualityTestOnEveryAngle) {
    const struct {
        const char* name;
        double yaw_roll, pitch;
        bool poor;
    } cases[] = {
        {"level", 0.3, 0.15, false},         {"pitch 5.5", 0.3, 5.5, false},
        {"pitch 7", 0.3, 7.0, true},         {"pitch -7", 0.3, -7.0, true},
        {"yaw and roll 8", 8.0, 0.15, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SensorPassShape shape;
        shape.frames = 60;
        shape.pitch_wobble = 0.0;
        shape.yaw_roll = c.yaw_roll;
        shape.pitch_bias = c.pitch;
        const SensorPass pass(shape);
        ::testing::internal::CaptureStdout();
        driver::kivnav(*ctx_, pass.qc(), pass.ctl(), pass.records().data(), pass.nrec(),
                       pass.orbit(), nlines_, blocks_.data(), *tilt_, xnode_, tnode_ms_);
        ::testing::internal::GetCapturedStdout();
        ASSERT_EQ(nlines_, pass.nlines());
        int poor = 0;
        for (int l = 0; l < nlines_; ++l) {
            const navblk& b = blocks_[static_cast<std::size_t>(l)];
            // The filter follows the truth either way: the flags judge it.
            const Vec truth = pass.attitude(pass.t(l + 1));
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(b.att[k], truth[k], 0.05) << l << " " << k;
            const bool outside = std::fabs(b.att[0]) > 6.0f || std::fabs(b.att[1]) > 6.0f ||
                                 std::fabs(b.att[2]) > 6.0f;
            EXPECT_EQ(b.navflg[ZZ_FLAG_ATTITUDE], outside ? 1 : 0) << l;
            EXPECT_EQ(b.navflg[ZZ_FLAG_DEGRADED], outside ? 1 : 0) << l;
            EXPECT_EQ(b.navflg[ZZ_FLAG_FAILED], 0) << l;
            poor += b.navflg[ZZ_FLAG_ATTITUDE] != 0;
        }
        EXPECT_EQ(poor > 0, c.poor) << poor << " of " << nlines_;
    }
}

}  // namespace
}  // namespace zuzivurez::attitude
