#include "tilt/tiltcomp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zuzivurez::tilt {
namespace {

// Angles on a straight ramp are reproduced by the cubic fits to float
// rounding; a few hundredths of a degree would already show an outlier.
constexpr float kTol = 1e-3f;
constexpr double kLineStep = 0.2;  // seconds between LAC lines
constexpr const char* kSetupMessage = " Error in setup of runfit3t: # fit points must be > 3\n";
constexpr const char* kFallbackMessage =
    " Insufficient static tilt data samples\n Smoothing attempted\n";

int count(const std::string& text, const std::string& line) {
    int n = 0;
    for (auto p = text.find(line); p != std::string::npos; p = text.find(line, p + 1)) ++n;
    return n;
}

// A LAC segment built line by line (one tilt sample per record).
class Tilt : public testing::Test {
protected:
    std::unique_ptr<State> state = std::make_unique<State>();
    std::unique_ptr<smoothing::State> smoothing_state = std::make_unique<smoothing::State>();
    std::unique_ptr<telemetry::Tlm> tlm = std::make_unique<telemetry::Tlm>();
    std::vector<double> time;
    std::vector<float> tiltpr;
    std::vector<int32_t> tiltfl;
    std::string out;

    // Appends lines first .. last (1-based) with one flag, angles from f.
    template <class F>
    void lines(int first, int last, int32_t flag, F angle) {
        for (int line = first; line <= last; ++line) {
            tlm->tilt.flag[line - 1][0] = flag;
            tlm->tilt.angle[line - 1][0] = angle(line);
            if (static_cast<int>(time.size()) < line) time.resize(line);
            time[line - 1] = kLineStep * (line - 1);
        }
        tlm->ntim = static_cast<int32_t>(time.size());
    }
    void lines(int first, int last, int32_t flag, float angle) {
        lines(first, last, flag, [angle](int) { return angle; });
    }

    void run(int32_t gaclac = 0) {
        const int32_t nlines = static_cast<int32_t>(time.size());
        tiltpr.assign(nlines, -99.0f);
        tiltfl.assign(nlines, 9);
        const double timref[3] = {1999, 100, 0};
        const navqc qc{};
        testing::internal::CaptureStdout();
        tiltcomp(*state, *smoothing_state, nlines, *tlm, timref, time.data(), gaclac, qc,
                 tiltpr.data(), tiltfl.data());
        out = testing::internal::GetCapturedStdout();
    }
    float tilt(int line) const { return tiltpr[line - 1]; }
    int32_t flag(int line) const { return tiltfl[line - 1]; }
};

TEST_F(Tilt, AllStaticLinesAreKept) {
    lines(1, 30, kTiltStatic, 12.5f);
    run();
    EXPECT_EQ(tiltpr, std::vector<float>(30, 12.5f));
    EXPECT_EQ(tiltfl, std::vector<int32_t>(30, kTiltStatic));
    // The 3-line leading and trailing spans are too short for the smoother.
    EXPECT_EQ(out, std::string(kSetupMessage) + kSetupMessage);
}

TEST_F(Tilt, UnusableLinesInAStaticPeriodTakeTheStaticTilt) {
    lines(1, 4, kTiltUnusable, 3.0f);
    lines(5, 12, kTiltStatic, -8.0f);
    lines(13, 17, kTiltUnusable, 3.0f);   // dropout
    lines(18, 20, kTiltMoving, -7.0f);    // moving samples between equal tilts
    lines(21, 30, kTiltStatic, -8.0f);
    lines(31, 33, kTiltUnusable, 3.0f);
    run();
    EXPECT_EQ(tiltpr, std::vector<float>(33, -8.0f));
    EXPECT_EQ(tiltfl, std::vector<int32_t>(33, kTiltStatic));
}

// Tilt from 0 at line `from` to 20 degrees at line `to`, linear in time:
// about 3.2 deg/s at 0.2 s per line for a 31-line change.
auto ramp(int from, int to) {
    return [from, to](int line) { return 20.0f * static_cast<float>(line - from) / static_cast<float>(to - from); };
}

TEST_F(Tilt, TiltChangeIsSmoothedThroughRateTestedSamples) {
    lines(1, 5, kTiltStatic, 0.0f);
    lines(6, 35, kTiltMoving, ramp(5, 36));
    lines(36, 40, kTiltStatic, 20.0f);
    // A jump of 5 degrees at line 15 (rate about 28 deg/s, back at line 16
    // at about -22 deg/s): line 15 is condemned, line 16 left out of the
    // fit; neither may pull the smoothed curve.
    tlm->tilt.angle[14][0] += 5.0f;
    run();
    for (int line = 6; line <= 35; ++line) {
        EXPECT_EQ(flag(line), kTiltMoving) << line;
        EXPECT_NEAR(tilt(line), ramp(5, 36)(line), kTol) << line;
    }
    for (int line : {1, 5, 36, 40}) EXPECT_EQ(flag(line), kTiltStatic) << line;
    EXPECT_EQ(tilt(36), 20.0f);
}

struct FirstSampleCase {
    const char* what;
    bool repeats_time;  // line 6 carries the time tag of line 5
    float angle6;
    int32_t flag5;      // the static line before the change
    int first_fitted;   // first line of the change on the ramp
};

TEST_F(Tilt, FirstSampleOfAChangeIsRateTestedAgainstTheStaticLine) {
    const std::vector<FirstSampleCase> cases = {
        // Line 6 runs backwards at 15 deg/s: rejected, it condemns the
        // static line 5; line 7 is rejected against it (21 deg/s), which
        // condemns line 6.  The fit starts at line 8.
        {"backwards first sample", false, -3.0f, kTiltUnusable, 8},
        // A wild line 6 with the time of line 5 is dropped without a rate
        // (which would condemn line 5), and the chain goes on from line 5.
        {"first sample without a time of its own", true, 9.0f, kTiltStatic, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        time.clear();
        lines(1, 5, kTiltStatic, 0.0f);
        lines(6, 25, kTiltMoving, ramp(5, 26));
        lines(26, 30, kTiltStatic, 20.0f);
        tlm->tilt.angle[5][0] = c.angle6;
        if (c.repeats_time) time[5] = time[4];
        run();
        EXPECT_EQ(flag(5), c.flag5);
        for (int line = 6; line < c.first_fitted; ++line) {
            if (c.repeats_time) continue;  // at the static line's time: inside the fit
            EXPECT_EQ(flag(line), kTiltUnusable) << line;
            EXPECT_EQ(tilt(line), 0.0f) << line;  // the static tilt before the change
        }
        for (int line = c.first_fitted; line <= 25; ++line) {
            EXPECT_EQ(flag(line), kTiltMoving) << line;
            EXPECT_NEAR(tilt(line), ramp(5, 26)(line), kTol) << line;
        }
    }
}

TEST_F(Tilt, TrailingSpanSmoothsOrFills) {
    // The two static lines at the foot of each ramp bend it: the cubics
    // follow the ramp to a tenth of a degree.
    constexpr float kBentTol = 0.1f;
    // Three static lines only: the gap between the last two is the
    // trailing span's, smoothed from all its samples without a rate test.
    lines(1, 2, kTiltStatic, 0.0f);
    lines(3, 20, kTiltMoving, ramp(2, 21));
    lines(21, 21, kTiltStatic, 20.0f);
    run();
    EXPECT_EQ(flag(2), kTiltStatic);
    for (int line = 3; line <= 20; ++line) {
        EXPECT_EQ(flag(line), kTiltMoving) << line;
        EXPECT_NEAR(tilt(line), ramp(2, 21)(line), kBentTol) << line;
    }
    // After more static lines, the change up to a last single static line
    // is the trailing span's too: its moving samples enter that fit.
    time.clear();
    lines(1, 5, kTiltStatic, 0.0f);
    lines(6, 25, kTiltMoving, ramp(5, 26));
    lines(26, 26, kTiltStatic, 20.0f);
    run();
    for (int line = 6; line <= 25; ++line) {
        EXPECT_EQ(flag(line), kTiltMoving) << line;
        EXPECT_NEAR(tilt(line), ramp(5, 26)(line), kBentTol) << line;
    }
    // The same gap between equal tilts is bridged with the static tilt.
    time.clear();
    lines(1, 2, kTiltStatic, 4.0f);
    lines(3, 20, kTiltUnusable, 9.0f);
    lines(21, 21, kTiltStatic, 4.0f);
    run();
    EXPECT_EQ(tiltpr, std::vector<float>(21, 4.0f));
    EXPECT_EQ(tiltfl, std::vector<int32_t>(21, kTiltStatic));
    // Moving lines after the last static one, in a span the smoother
    // refuses (three lines): they take the last static tilt.
    time.clear();
    lines(1, 2, kTiltStatic, 5.0f);
    lines(3, 3, kTiltMoving, 7.0f);
    run();
    EXPECT_EQ(tiltpr, std::vector<float>(3, 5.0f));
    EXPECT_EQ(tiltfl, std::vector<int32_t>(3, kTiltStatic));
    // Enough of them for the smoother: they follow their own angles.
    time.clear();
    lines(1, 2, kTiltStatic, 5.0f);
    lines(3, 12, kTiltMoving, [](int line) { return 5.0f + 0.25f * static_cast<float>(line - 2); });
    run();
    for (int line = 3; line <= 12; ++line) {
        EXPECT_EQ(flag(line), kTiltMoving) << line;
        EXPECT_NEAR(tilt(line), 5.0f + 0.25f * static_cast<float>(line - 2), kBentTol) << line;
    }
}

// The last gap is a change whose middle telemetry is unusable: the
// trailing span's windows there have too few samples, and those lines are
// unusable at the tilt of the static line before the change; the covered
// lines at either end of the gap follow the ramp.
TEST_F(Tilt, LinesOfTheLastChangeTheSmootherLeavesUncoveredTakeTheTiltBeforeIt) {
    auto change = [](int line) { return 3.0f + 17.0f * static_cast<float>(line - 5) / 41.0f; };
    lines(1, 5, kTiltStatic, 3.0f);
    lines(6, 45, kTiltMoving, change);
    lines(16, 35, kTiltUnusable, 9.0f);
    lines(46, 46, kTiltStatic, 20.0f);
    run();
    int covered = 0, uncovered = 0;
    for (int line = 6; line <= 45; ++line) {
        SCOPED_TRACE(line);
        if (flag(line) == kTiltMoving) {
            ++covered;
            EXPECT_TRUE(line < 16 || line > 35);
            EXPECT_NEAR(tilt(line), change(line), 0.1f);
        } else {
            ++uncovered;
            EXPECT_EQ(flag(line), kTiltUnusable);
            EXPECT_EQ(tilt(line), 3.0f);
        }
    }
    EXPECT_GE(covered, 10);
    EXPECT_GE(uncovered, 10);
    EXPECT_EQ(tilt(46), 20.0f);
}

struct ShortChangeCase {
    const char* what;
    int gap_lines;  // lines between the last 0-degree and the first 20-degree static line
    int32_t gap_flag;
};

TEST_F(Tilt, TiltChangeWithoutUsableSamplesCondemnsItsFirstStaticLine) {
    const std::vector<ShortChangeCase> cases = {
        {"adjacent static lines of different tilt", 0, kTiltMoving},
        {"one moving line", 1, kTiltMoving},          // span of 3 lines
        {"two unusable lines", 2, kTiltUnusable},     // span of 4, 2 usable lines
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        time.clear();
        lines(1, 5, kTiltStatic, 0.0f);
        lines(6, 5 + c.gap_lines, c.gap_flag, 10.0f);
        lines(6 + c.gap_lines, 12 + c.gap_lines, kTiltStatic, 20.0f);
        if (c.gap_lines == 1) time[5] = time[4];  // no time of its own: dropped
        run();
        EXPECT_EQ(flag(5), kTiltUnusable);
        EXPECT_EQ(tilt(5), 0.0f);
        // Gap lines get no smoothed value: unusable, at the tilt before the change.
        for (int line = 6; line < 6 + c.gap_lines; ++line) {
            EXPECT_EQ(flag(line), kTiltUnusable) << line;
            EXPECT_EQ(tilt(line), 0.0f) << line;
        }
        EXPECT_EQ(flag(6 + c.gap_lines), kTiltStatic);
        if (c.gap_lines < 2) {
            EXPECT_EQ(count(out, kSetupMessage), 3) << out;
        }
    }
}

TEST_F(Tilt, ShortSpanAfterALongOneDoesNotReuseItsSmoothedValues) {
    // First segment: a long change fills the smoother output.
    lines(1, 5, kTiltStatic, 0.0f);
    lines(6, 35, kTiltMoving, ramp(5, 36));
    lines(36, 40, kTiltStatic, 20.0f);
    run();
    ASSERT_EQ(flag(7), kTiltMoving);
    // Second segment: a change with a single line in it, which the
    // smoother refuses; line 7 must not take the earlier value.
    time.clear();
    lines(1, 6, kTiltStatic, 0.0f);
    lines(7, 7, kTiltMoving, 10.0f);
    lines(8, 40, kTiltStatic, 20.0f);
    run();
    EXPECT_EQ(flag(7), kTiltUnusable);
    EXPECT_EQ(tilt(7), 0.0f);
}

TEST_F(Tilt, MovingSamplesOfTheSecondGapAreUsedWithoutRateTest) {
    // Static lines 1, 2 at 0, moving 3..12, static from 13 at 20: the
    // leading span makes lines 3..12 usable before the gap loop reaches
    // them, so the gap's rate test finds nothing and condemns line 2; the
    // wild line 8 enters the fit.
    lines(1, 2, kTiltStatic, 0.0f);
    lines(3, 12, kTiltMoving, ramp(2, 13));
    lines(13, 20, kTiltStatic, 20.0f);
    tlm->tilt.angle[7][0] += 5.0f;
    run();
    EXPECT_EQ(flag(2), kTiltUnusable);
    for (int line = 3; line <= 12; ++line) EXPECT_EQ(flag(line), kTiltMoving) << line;
    EXPECT_GT(tilt(8), ramp(2, 13)(8) + 1.0f);
}

TEST_F(Tilt, LeadingAndTrailingMovingLinesAreSmoothedWithTheStaticOnes) {
    auto approach = [](int line) { return 0.5f * static_cast<float>(line - 7); };  // -3 .. 0
    lines(1, 6, kTiltMoving, approach);
    lines(7, 20, kTiltStatic, 0.0f);
    lines(21, 26, kTiltMoving, [](int line) { return 0.5f * static_cast<float>(line - 20); });
    run();
    for (int line : {1, 6, 21, 26}) {
        EXPECT_EQ(flag(line), kTiltMoving) << line;
        EXPECT_NEAR(tilt(line), line < 10 ? approach(line) : 0.5f * static_cast<float>(line - 20),
                    0.5f)
            << line;
    }
    EXPECT_EQ(flag(10), kTiltStatic);
}

TEST_F(Tilt, DropoutAfterTheFirstStaticLineLeavesTheLeadingLinesSmoothed) {
    // Moving lines lead up to the first static line, and a dropout follows
    // it before the static period goes on: the dropout takes the static
    // tilt, the leading lines keep their smoothed angles.
    auto approach = [](int line) { return 0.5f * static_cast<float>(line - 7); };  // -3 .. 0
    lines(1, 6, kTiltMoving, approach);
    lines(7, 7, kTiltStatic, 0.0f);
    lines(8, 10, kTiltUnusable, 3.0f);
    lines(11, 20, kTiltStatic, 0.0f);
    run();
    for (int line = 1; line <= 6; ++line) {
        EXPECT_EQ(flag(line), kTiltMoving) << line;
        EXPECT_NEAR(tilt(line), approach(line), 0.5f) << line;
    }
    for (int line = 7; line <= 20; ++line) {
        EXPECT_EQ(flag(line), kTiltStatic) << line;
        EXPECT_EQ(tilt(line), 0.0f) << line;
    }
}

TEST_F(Tilt, FewerThanTwoStaticLinesSmoothTheWholeSegment) {
    lines(1, 1, kTiltStatic, 0.0f);
    lines(2, 20, kTiltMoving, ramp(1, 32));
    run();
    EXPECT_EQ(out, kFallbackMessage);
    for (int line = 1; line <= 20; ++line) {
        EXPECT_EQ(flag(line), kTiltMoving) << line;
        EXPECT_NEAR(tilt(line), ramp(1, 32)(line), kTol) << line;
    }

    // Too short to smoothe at all: every line unusable.
    time.clear();
    lines(1, 3, kTiltMoving, 5.0f);
    run();
    EXPECT_EQ(out, std::string(kFallbackMessage) + kSetupMessage);
    EXPECT_EQ(tiltfl, std::vector<int32_t>(3, kTiltUnusable));
    EXPECT_EQ(tiltpr, std::vector<float>(3, 0.0f));
}

struct LimitCase {
    float angle, expected;
    int32_t flag;
};

TEST_F(Tilt, AnglesAreLimitedToTwentyDegrees) {
    const std::vector<LimitCase> cases = {
        {20.5f, 20.0f, kTiltUnusable}, {25.0f, 20.0f, kTiltUnusable},
        {-20.5f, -20.0f, kTiltUnusable}, {20.0f, 20.0f, kTiltStatic},
        {-20.0f, -20.0f, kTiltStatic},
    };
    for (const auto& c : cases) {
        lines(1, 10, kTiltStatic, c.angle);
        run();
        EXPECT_EQ(tiltpr, std::vector<float>(10, c.expected)) << c.angle;
        EXPECT_EQ(tiltfl, std::vector<int32_t>(10, c.flag)) << c.angle;
    }
}

TEST_F(Tilt, GacRecordsCarryFiveLinesEach) {
    // 200 records, all static at 0 except sample 3 of record 100 (line
    // 498) at 5 degrees: two tilt changes without samples, which condemn
    // lines 497 and 498.
    constexpr int nrec = 200, nlines = 5 * nrec;
    for (int i = 0; i < nrec; ++i)
        for (int k = 0; k < 5; ++k) {
            tlm->tilt.flag[i][k] = kTiltStatic;
            tlm->tilt.angle[i][k] = 0.0f;
        }
    tlm->tilt.angle[99][2] = 5.0f;
    tlm->ntim = nrec;
    time.resize(nlines);
    for (int line = 0; line < nlines; ++line) time[line] = kLineStep * line;
    run(1);
    for (int line = 1; line <= nlines; ++line) {
        EXPECT_EQ(tilt(line), line == 498 ? 5.0f : 0.0f) << line;
        EXPECT_EQ(flag(line), line == 497 || line == 498 ? kTiltUnusable : kTiltStatic) << line;
    }
}

}  // namespace
}  // namespace zuzivurez::tilt
