// The reported-attitude path from raw telemetry frames to navigation
// blocks, on a simulated GAC pass with known truth: a circular orbit
// across the descending node, a slowly drifting reported attitude with one
// corrupted report, and a tilt change from nadir to the first tilted
// position.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "attitude/reported.h"
#include "driver/context.h"
#include "driver/scan_geometry.h"
#include "support/record_builder.h"
#include "telemetry/navtlm.h"
#include "tilt/tiltcomp.h"

namespace zuzivurez {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Linear bridging of a drift of 0.1 degree per 120 frames over a gap of
// four frames is good to a few 1e-4 degree.
constexpr float kAttitudeTol = 1e-3f;
// The change is a straight ramp between two rests, so the cubic windows
// round its two corners off by up to about 0.17 degree.
constexpr float kTiltTol = 0.25f;

constexpr int kFrames = 120, kLines = 5 * kFrames;
constexpr double kLineStep = 2.0 / 3.0;  // seconds between GAC lines
constexpr float kTiltedAngle = 19.5f;
constexpr int kLastNadirLine = 200, kFirstTiltedLine = 241;  // 1-based

double line_time(int line) { return kLineStep * (line - 1); }

struct Truth {
    // Reported attitude as a function of the (fractional) frame index.
    static double yaw(double f) { return 0.2 + 0.1 * std::sin(2 * kPi * f / kFrames); }
    static double roll(double f) { return -0.1 + 0.05 * std::cos(2 * kPi * f / kFrames); }
    static double pitch(double f) { return 0.05 * f / kFrames; }
    static double tilt(int line) {
        if (line <= kLastNadirLine) return 0.0;
        if (line >= kFirstTiltedLine) return kTiltedAngle;
        return kTiltedAngle * (line - kLastNadirLine) / (kFirstTiltedLine - kLastNadirLine);
    }
    // Circular orbit of 7078 km radius at 7.5 km/s, inclination 98.7
    // degrees, descending node at 40 degrees east reached at line 301.
    static constexpr double lon = 40.0 * kPi / 180.0, inc = 98.7 * kPi / 180.0;
    static constexpr double radius = 7078.0, speed = 7.5;
    static double node_time() { return line_time(301); }
    static void orbit(int line, float p[3], float v[3]) {
        const double u = (line_time(line) - node_time()) * speed / radius;
        const double n[3] = {std::cos(lon), std::sin(lon), 0.0};
        const double s[3] = {-std::sin(lon) * std::cos(inc), std::cos(lon) * std::cos(inc),
                             -std::sin(inc)};
        for (int k = 0; k < 3; ++k) {
            p[k] = static_cast<float>(radius * (std::cos(u) * n[k] + std::sin(u) * s[k]));
            v[k] = static_cast<float>(speed * (-std::sin(u) * n[k] + std::cos(u) * s[k]));
        }
    }
};

class ReportedPath : public ::testing::Test {
protected:
    std::unique_ptr<Context> ctx = make_context();
    std::unique_ptr<tiltblk> tilt_out = std::make_unique<tiltblk>();
    navctl ctl{};
    navqc qc{};
    std::vector<navinput> records;

    ReportedPath() {
        ctl.tiltfix[0] = kTiltedAngle;
        ctl.tiltfix[1] = -kTiltedAngle;
        for (int i = 0; i < 3; ++i) ctl.algnmat[i][i] = 1.0f;
        ctl.tiltaxis[2] = 1.0f;
        for (auto& lim : qc.attlim) {
            lim[0] = -5.0f;
            lim[1] = 5.0f;
        }
        for (float& d : qc.attdel) d = 0.05f;  // 1 degree per GAC frame

        using zuzivurez::testing::RecordBuilder;
        const sibling::GConst g;
        for (int i = 0; i < kFrames; ++i) {
            RecordBuilder b;
            b.gac().time(2004, 100, 43200000 + i * 3333).minor_frame(1);
            float yaw = static_cast<float>(Truth::yaw(i));
            if (i == 60) yaw += 2.0f;  // corrupted report
            b.attitude(yaw, static_cast<float>(Truth::roll(i)), static_cast<float>(Truth::pitch(i)));
            for (int k = 1; k <= 5; ++k) {
                const int line = 5 * i + k;
                const float angle = static_cast<float>(Truth::tilt(line));
                int code = zuzivurez::testing::kTiltMoving;
                if (line <= kLastNadirLine) code = zuzivurez::testing::kTiltNadir;
                if (line >= kFirstTiltedLine) code = zuzivurez::testing::kTiltFixed1;
                float r22 = 0, r23 = 0;
                EXPECT_TRUE(zuzivurez::testing::tilt_readings_for(g, angle, r22, r23)) << line;
                b.tilt_state(k, code).tilt_readings(k, r22, r23);
            }
            records.push_back(b.build());
        }
    }
};

TEST_F(ReportedPath, BlocksFollowTheTruthOfASimulatedPass) {
    driver::State& s = ctx->driver;
    telemetry::navtlm(ctx->telemetry, ctx->gconst, records.data(), kFrames, ctl, s.gaclac, s.tlm,
                      *tilt_out);
    ASSERT_EQ(s.gaclac, 1);
    s.timref[0] = 2004;
    s.timref[1] = 100;
    s.timref[2] = 43200.0;
    for (int line = 1; line <= kLines; ++line) {
        s.time[line - 1] = line_time(line);
        Truth::orbit(line, s.pos[line - 1], s.vel[line - 1]);
    }
    std::vector<navblk> blocks(kLines);

    ::testing::internal::CaptureStdout();
    int32_t iret = 0;
    attitude::sc_att(s.gaclac, s.tlm, qc, s.att_ang, s.attangfl, iret);
    tilt::tiltcomp(ctx->tilt, ctx->smoothing, kLines, s.tlm, s.timref, s.time, s.gaclac, qc,
                   s.tiltpr, s.tiltfl);
    float xnode = 0;
    driver::get_node(ctx->gconst, kLines, s.timref, s.time, s.pos, s.vel, xnode, s.tnode);
    driver::cmpaxm(ctx->gconst, kLines, s.pos, s.vel, s.attxfm);
    driver::scpar(ctx->gconst, kLines, s.attxfm, s.att_ang, s.attangfl, s.timref, s.time, s.pos,
                  s.tiltpr, s.tiltfl, ctl, blocks.data());
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(iret, 0);

    // The corrupted report and its neighbours were screened out.
    for (int i = 0; i < kFrames; ++i)
        EXPECT_EQ(s.tlm.scatt.flag[i], i >= 59 && i <= 61 ? 1 : 0) << i;

    EXPECT_NEAR(s.tnode, 43200.0 + Truth::node_time(), 1e-2);

    // One tilt sample in three carries no telemetry: the change runs from
    // the last static nadir line to the first static tilted one.
    int last_nadir = 0, first_tilted = 0;
    for (int line = 1; line <= kLines; ++line) {
        if (s.tlm.tilt.flag[(line - 1) / 5][(line - 1) % 5] != 0) continue;
        if (line <= kLastNadirLine) last_nadir = line;
        if (line >= kFirstTiltedLine && first_tilted == 0) first_tilted = line;
    }
    ASSERT_GT(last_nadir, kLastNadirLine - 3);
    ASSERT_LT(first_tilted, kFirstTiltedLine + 3);
    EXPECT_NEAR(xnode, 40.0f, 1e-3f);

    const double re = ctx->gconst.re, rd = 1.0 / ctx->gconst.flatfac;
    for (int line = 1; line <= kLines; ++line) {
        const navblk& b = blocks[line - 1];
        const double frame = (line - 1) / 5.0;
        EXPECT_NEAR(b.att[0], Truth::yaw(frame), kAttitudeTol) << line;
        EXPECT_NEAR(b.att[1], Truth::roll(frame), kAttitudeTol) << line;
        EXPECT_NEAR(b.att[2], Truth::pitch(frame), kAttitudeTol) << line;

        // Static lines keep their nominal tilt; the lines between the last
        // and the first static line of the change are smoothed.
        const int32_t sample_flag = s.tlm.tilt.flag[(line - 1) / 5][(line - 1) % 5];
        const bool changing = line > last_nadir && line < first_tilted;
        if (changing) {
            EXPECT_NEAR(s.tiltpr[line - 1], Truth::tilt(line), kTiltTol) << line;
        } else {
            EXPECT_EQ(s.tiltpr[line - 1], line < first_tilted ? 0.0f : kTiltedAngle) << line;
        }
        EXPECT_EQ(b.navflg[6], changing ? 2 : 0) << line << " " << sample_flag;
        EXPECT_EQ(b.navflg[0], 0) << line;
        EXPECT_EQ(b.navflg[4], 0) << line;

        // The sensor's first axis from the spacecraft position meets the
        // ellipsoid where the scan-path coefficients say it does.
        const double a = b.coef[0], c4 = b.coef[3], c6 = b.coef[5];
        const double lambda = (-c4 - std::sqrt(c4 * c4 - 4 * a * c6)) / (2 * a);
        double q[3];
        for (int k = 0; k < 3; ++k) q[k] = s.pos[line - 1][k] + lambda * b.smat[3 * k];
        EXPECT_NEAR(std::sqrt(q[0] * q[0] + q[1] * q[1] + rd * q[2] * q[2]), re, 0.05) << line;
        EXPECT_GT(lambda, 690.0) << line;  // altitude 700 km, a little more when tilted
    }
}

}  // namespace
}  // namespace zuzivurez
