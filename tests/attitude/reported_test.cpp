#include "attitude/reported.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zuzivurez::attitude {
namespace {

// Interpolated attitudes are single-precision sums of a few terms.
constexpr float kTol = 1e-5f;
constexpr float kUntouched = -99.0f;
constexpr const char* kNoValues = " SC_ATT: no unflagged S/C based attitude values found\n";
constexpr const char* kNoPairs =
    " SC_ATT: no consistent pairs of S/C based attitude were        found\n";

struct Report {
    float yaw, roll, pitch;
    int32_t flag = 0;
};

class ReportedAttitude : public testing::Test {
protected:
    std::unique_ptr<telemetry::Tlm> tlm = std::make_unique<telemetry::Tlm>();
    navqc qc{};
    std::vector<float> att;  // 3 per output line
    std::vector<int32_t> fl;
    int32_t iret = 5;
    std::string out;

    ReportedAttitude() {
        for (auto& lim : qc.attlim) {
            lim[0] = -10.0f;
            lim[1] = 10.0f;
        }
        for (float& del : qc.attdel) del = 0.1f;
    }

    void run(const std::vector<Report>& reports, int32_t gaclac = 0) {
        tlm->ntim = static_cast<int32_t>(reports.size());
        for (size_t i = 0; i < reports.size(); ++i) {
            tlm->scatt.ang[i][0] = reports[i].yaw;
            tlm->scatt.ang[i][1] = reports[i].roll;
            tlm->scatt.ang[i][2] = reports[i].pitch;
            tlm->scatt.flag[i] = reports[i].flag;
        }
        const size_t nout = reports.size() * (gaclac == 1 ? 5 : 1);
        att.assign(3 * nout, kUntouched);
        fl.assign(nout, 9);
        testing::internal::CaptureStdout();
        sc_att(gaclac, *tlm, qc, reinterpret_cast<float(*)[3]>(att.data()), fl.data(), iret);
        out = testing::internal::GetCapturedStdout();
    }
    float yaw(int line) const { return att[3 * (line - 1)]; }
    float roll(int line) const { return att[3 * (line - 1) + 1]; }
    float pitch(int line) const { return att[3 * (line - 1) + 2]; }
};

// Reports on a slow straight drift: yaw 0.05, roll -0.02, pitch 0.01 per line.
std::vector<Report> drift(int n) {
    std::vector<Report> r;
    for (int i = 0; i < n; ++i)
        r.push_back({0.05f * static_cast<float>(i), 1.0f - 0.02f * static_cast<float>(i),
                     -2.0f + 0.01f * static_cast<float>(i)});
    return r;
}

TEST_F(ReportedAttitude, SmoothReportsArePassedThroughLineForLine) {
    const auto reports = drift(10);
    run(reports);
    EXPECT_EQ(out, "");
    EXPECT_EQ(iret, 5);  // left as it was
    EXPECT_EQ(fl, std::vector<int32_t>(10, 0));
    for (int line = 1; line <= 10; ++line) {
        EXPECT_EQ(yaw(line), reports[line - 1].yaw);
        EXPECT_EQ(roll(line), reports[line - 1].roll);
        EXPECT_EQ(pitch(line), reports[line - 1].pitch);
    }
    // Each report as it stands, not as the line from its predecessor
    // arrives at it: 0.05 + (1e-9 - 0.05) rounds to 0 in single precision.
    run({{0.05f, 0.0f, 0.0f}, {1e-9f, 0.0f, 0.0f}});
    EXPECT_EQ(yaw(2), 1e-9f);
}

TEST_F(ReportedAttitude, GacReportsAreInterpolatedAndExtrapolatedOverFiveLines) {
    // Yaw changes by 1.6 over one report: within 0.1 * 5 lines * 4.
    run({{1.0f, 0.0f, 0.0f}, {2.6f, -0.5f, 0.0f}}, 1);
    EXPECT_EQ(fl, std::vector<int32_t>(10, 0));
    for (int line = 1; line <= 10; ++line) {
        EXPECT_NEAR(yaw(line), 1.0f + 0.32f * static_cast<float>(line - 1), kTol) << line;
        EXPECT_NEAR(roll(line), -0.1f * static_cast<float>(line - 1), kTol) << line;
    }
    EXPECT_EQ(yaw(6), 2.6f);  // the report itself
}

struct OutlierCase {
    const char* what;
    int line;
    float Report::*angle;
    float offset;
};

TEST_F(ReportedAttitude, OutlierCondemnsItsNeighboursAndIsBridged) {
    const std::vector<OutlierCase> cases = {
        {"yaw jumps up", 5, &Report::yaw, 0.5f},
        {"roll drops", 5, &Report::roll, -0.5f},
        {"pitch beyond its limit", 7, &Report::pitch, -9.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto reports = drift(10);
        reports[c.line - 1].*c.angle += c.offset;
        run(reports);
        const bool limit = c.offset == -9.0f;  // flagged by the limit, neighbours intact
        for (int i = 1; i <= 10; ++i) {
            const bool condemned = limit ? i == c.line : (i >= c.line - 1 && i <= c.line + 1);
            EXPECT_EQ(tlm->scatt.flag[i - 1], condemned ? 1 : 0) << i;
            EXPECT_EQ(fl[i - 1], 0) << i;
            // Bridged lines lie on the drift between the good neighbours.
            const auto truth = drift(10)[i - 1];
            EXPECT_NEAR(yaw(i), truth.yaw, kTol) << i;
            EXPECT_NEAR(roll(i), truth.roll, kTol) << i;
            EXPECT_NEAR(pitch(i), truth.pitch, kTol) << i;
        }
    }
}

TEST_F(ReportedAttitude, LeadingAndTrailingGaps) {
    auto reports = drift(8);
    reports[0].flag = 1;
    reports[1].flag = 1;
    reports[7].flag = 1;
    run(reports);
    // Extrapolated with the slopes of the first and the last good pair.
    for (int line : {1, 2, 8}) {
        EXPECT_EQ(fl[line - 1], 0) << line;
        EXPECT_NEAR(yaw(line), drift(8)[line - 1].yaw, kTol) << line;
        EXPECT_NEAR(pitch(line), drift(8)[line - 1].pitch, kTol) << line;
    }

    // GAC: the lines of a flagged first report and of the reports before
    // the first usable one go back along the first pair's slope per line.
    run({{0.0f, 0.0f, 0.0f, 1}, {0.0f, 0.0f, 0.0f, 1}, {1.0f, 0.5f, -0.5f}, {2.0f, 0.0f, -1.0f}},
        1);
    EXPECT_EQ(fl, std::vector<int32_t>(20, 0));
    for (int line = 1; line <= 20; ++line) {
        const float from_first = static_cast<float>(line - 11);  // lines from report 3
        EXPECT_NEAR(yaw(line), 1.0f + 0.2f * from_first, kTol) << line;
        EXPECT_NEAR(pitch(line), -0.5f - 0.1f * from_first, kTol) << line;
        EXPECT_NEAR(roll(line), 0.5f - 0.1f * from_first, kTol) << line;
    }

    // A last report flagged otherwise than 1 keeps its value and flag.
    reports = drift(8);
    reports[7] = {7.0f, 7.0f, 7.0f, 2};
    run(reports);
    EXPECT_EQ(fl[7], 2);
    EXPECT_EQ(yaw(8), 7.0f);
    EXPECT_EQ(fl[6], 0);
}

struct FailureCase {
    const char* what;
    std::vector<Report> reports;
    const char* message;
};

TEST_F(ReportedAttitude, TooFewUsableReportsFailWithOutputsUntouched) {
    const std::vector<FailureCase> cases = {
        {"all flagged", {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}}, kNoValues},
        {"all beyond the limits", {{11, 0, 0}, {0, -11, 0}, {0, 0, 10.5f}}, kNoValues},
        {"a single usable report", {{0, 0, 0, 1}, {0.2f, 0, 0}, {0, 0, 0, 1}}, kNoPairs},
        // The pair screen condemns both reports of the only pair, or all
        // but one report: nothing is left to interpolate between.
        {"the only pair is inconsistent", {{0, 0, 0}, {0, 0, 1.0f}}, kNoPairs},
        {"a change just beyond 0.1 a line", {{0, 0, 0}, {0, 0.105f, 0}}, kNoPairs},
        {"one report survives the pair screen", {{0, 0, 0}, {0, 0, 0.05f}, {0, 0, 3.0f}},
         kNoPairs},
    };
    for (const auto& c : cases) {
        iret = 5;
        run(c.reports);
        EXPECT_EQ(iret, -1) << c.what;
        EXPECT_EQ(out, c.message) << c.what;
        EXPECT_EQ(att, std::vector<float>(att.size(), kUntouched)) << c.what;
        EXPECT_EQ(fl, std::vector<int32_t>(fl.size(), 9)) << c.what;
    }
}

}  // namespace
}  // namespace zuzivurez::attitude
