/*
 * Compares orb_interp and intpos with a circular orbit whose position and velocity are known in
 * closed form. truth() supplies that orbit, make_table() samples it into an orbdata, and run()
 * passes the table and a list of line times to orb_interp and collects positions, velocities,
 * flags and printed messages. The cases cover times inside the table, on its ends, outside it and
 * out of order, as well as tables with an unusable count. The last test calls intpos directly on
 * two states.
 */
#include "orbit/orb_interp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace zuzivurez::orbit {
namespace {

// A circular equatorial orbit tabulated every minute: cubic Hermite on
// this grid is good to a few decimetres, so 1 m bounds the interpolation
// error; outputs are single precision, so exact reproductions are
// compared as floats.
constexpr double kRadius = 7078.0;  // km
// One step turns the orbit by 0.06 rad, and the cubic's largest position error is about 0.06^4 /
// 384 × 7078 km, or 0.24 m.
constexpr double kRate = 1.0e-3;    // rad/s
constexpr double kStep = 60.0;      // s
constexpr double kInterpolationTolerance = 1e-3;  // km
constexpr double kVelocityTolerance = 2e-5;       // km/s, the cubic's slope error

// The velocity must be the exact derivative of the position, since the cubic is built from both; a
// mismatch would look like an interpolation error.
void truth(double t, double pos[3], double vel[3]) {
    pos[0] = kRadius * std::cos(kRate * t);
    pos[1] = kRadius * std::sin(kRate * t);
    pos[2] = 0.0;
    vel[0] = -kRadius * kRate * std::sin(kRate * t);
    vel[1] = kRadius * kRate * std::cos(kRate * t);
    vel[2] = 0.0;
}

// Times are seconds of the given day and may run past 86400 instead of wrapping: 30 vectors from
// 86000 end at 87740. Nothing here checks count against the size of the table's arrays.
std::unique_ptr<orbdata> make_table(double start, int count, int year = 2004, int day = 100) {
    auto orb = std::make_unique<orbdata>();
    for (int k = 0; k < count; ++k) {
        orb->orbtim[k] = start + kStep * k;
        truth(orb->orbtim[k], orb->orbpos[k], orb->orbvel[k]);
    }
    orb->norb = count;
    orb->iyorb = year;
    orb->idorb = day;
    return orb;
}

struct Result {
    std::vector<float> pos, vel;  // 3 per line
    std::vector<int32_t> flag;
    std::string out;
};

// timref holds year, day and seconds, and time holds offsets from those seconds. The outputs start
// at -1, which is neither a valid flag nor the zero written for flagged lines, so an untouched
// entry is noticed.
Result run(const orbdata& orb, const double timref[3], const std::vector<double>& time) {
    const int n = static_cast<int>(time.size());
    Result r;
    r.pos.assign(3 * n, -1.0f);
    r.vel.assign(3 * n, -1.0f);
    r.flag.assign(n, -1);
    ::testing::internal::CaptureStdout();
    orb_interp(orb, n, timref, time.data(), reinterpret_cast<float(*)[3]>(r.pos.data()),
               reinterpret_cast<float(*)[3]>(r.vel.data()), r.flag.data());
    r.out = ::testing::internal::GetCapturedStdout();
    return r;
}

const std::string kBefore = " Scan line times before available orbit data\n";
const std::string kAfter = " Scan line times after available orbit data\n";

TEST(OrbInterp, FollowsTheOrbitAcrossIntervalsAndDays) {
    struct Case {
        const char* name;
        double table_start;
        int table_year, table_day;
        double timref[3];
        double first_offset;  // time of line 1 from timref(3)
    };
    const Case cases[] = {
        {"same day", 1000.0, 2004, 100, {2004, 100, 1000.0}, 0.0},
        {"next day", 86000.0, 2004, 100, {2004, 101, 0.0}, 100.0},
        {"next year", 86000.0, 2004, 366, {2005, 1, 50.0}, 50.0},
    };
    for (const Case& c : cases) {
        auto orb = make_table(c.table_start, 30, c.table_year, c.table_day);
        std::vector<double> time;
        for (int k = 0; k < 400; ++k) time.push_back(c.first_offset + 2.5 * k);
        const Result r = run(*orb, c.timref, time);
        EXPECT_EQ(r.out, "") << c.name;
        // No case crosses more than one midnight, so a single day's seconds bring the line times
        // onto the table's clock.
        const double day_offset = c.timref[1] == c.table_day ? 0.0 : 86400.0;
        for (std::size_t k = 0; k < time.size(); ++k) {
            ASSERT_EQ(r.flag[k], 0) << c.name << " line " << k;
            double pos[3], vel[3];
            truth(time[k] + c.timref[2] + day_offset, pos, vel);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(r.pos[3 * k + i], pos[i], kInterpolationTolerance) << c.name << k;
                EXPECT_NEAR(r.vel[3 * k + i], vel[i], kVelocityTolerance) << c.name << k;
            }
        }
    }
}

TEST(OrbInterp, TableNodesAndMidpointsAreExact) {
    auto orb = make_table(1000.0, 5);
    const double timref[3] = {2004, 100, 0.0};
    // Line 1 at the first vector (s = 0), line 2 at the midpoint of the
    // second interval, line 3 at the last vector (s = 1).
    const Result r = run(*orb, timref, {1000.0, 1090.0, 1240.0});
    ASSERT_EQ(r.flag, (std::vector<int32_t>{0, 0, 0}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.pos[i], static_cast<float>(orb->orbpos[0][i]));
        EXPECT_EQ(r.vel[i], static_cast<float>(orb->orbvel[0][i]));
        // The Hermite cubic at s = 1/2: the mean of the two positions plus an eighth of the step
        // times the velocity difference, here 7.5 s × (v1 - v2).
        const double mid = (orb->orbpos[1][i] + orb->orbpos[2][i]) / 2.0 +
                           (orb->orbvel[1][i] - orb->orbvel[2][i]) * kStep / 8.0;
        EXPECT_FLOAT_EQ(r.pos[3 + i], static_cast<float>(mid));
        EXPECT_FLOAT_EQ(r.pos[6 + i], static_cast<float>(orb->orbpos[4][i]));
    }
}

TEST(OrbInterp, LinesBeforeTheTableAreFlaggedOneMessageEach) {
    auto orb = make_table(1000.0, 5);
    const double timref[3] = {2004, 100, 900.0};
    const Result r = run(*orb, timref, {10.0, 50.0, 99.0, 100.0, 150.0});
    // The lines fall at 910, 950 and 999 s, before the first vector at 1000, and each prints its
    // own message. The fourth is exactly at 1000 and counts as inside.
    EXPECT_EQ(r.out, kBefore + kBefore + kBefore);
    EXPECT_EQ(r.flag, (std::vector<int32_t>{1, 1, 1, 0, 0}));
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(r.pos[i], 0.0f);
        EXPECT_EQ(r.vel[i], 0.0f);
    }
    EXPECT_NEAR(r.pos[9], orb->orbpos[0][0], 1e-3);
}

TEST(OrbInterp, OneLineAfterTheTableFlagsTheWholeSegment) {
    auto orb = make_table(1000.0, 5);
    const double timref[3] = {2004, 100, 1000.0};
    const Result r = run(*orb, timref, {0.0, 100.0, 200.0, 240.0, 240.001});
    EXPECT_EQ(r.out, kAfter);
    // The last line is one millisecond past the final vector at 1240 s. That alone flags and
    // zeroes the four good lines too, with one message for the whole call.
    EXPECT_EQ(r.flag, (std::vector<int32_t>(5, 1)));
    for (float v : r.pos) EXPECT_EQ(v, 0.0f);
    for (float v : r.vel) EXPECT_EQ(v, 0.0f);
}

TEST(OrbInterp, EarlierLineUsesTheCurrentIntervalUnflagged) {
    auto orb = make_table(1000.0, 5);
    const double timref[3] = {2004, 100, 1000.0};
    // Line 2 goes back to the first interval: it is extrapolated on the
    // second interval's cubic (s < 0), not looked up again.
    const Result back = run(*orb, timref, {110.0, 5.0});
    const Result alone = run(*orb, timref, {5.0});
    ASSERT_EQ(back.flag, (std::vector<int32_t>{0, 0}));
    EXPECT_NE(back.pos[3], alone.pos[0]);
    EXPECT_NEAR(back.pos[3], alone.pos[0], 0.05);
}

TEST(OrbInterp, TableWithoutTwoVectorsFlagsEveryLine) {
    for (int norb : {0, 1, ZZ_MAX_ORBIT + 1}) {
        auto orb = make_table(1000.0, 2);
        // The table itself holds two good vectors and only the count is falsified, either too
        // small for an interval or larger than the table can hold.
        orb->norb = norb;
        const double timref[3] = {2004, 100, 1000.0};
        const Result r = run(*orb, timref, {0.0, 10.0});
        EXPECT_EQ(r.flag, (std::vector<int32_t>{1, 1})) << norb;
        EXPECT_EQ(r.out, kAfter) << norb;
        for (float v : r.pos) EXPECT_EQ(v, 0.0f);
    }
}

TEST(OrbInterp, TableOfExactlyTwoVectorsIsOneInterval) {
    auto orb = make_table(1000.0, 2);
    const double timref[3] = {2004, 100, 1000.0};
    const Result r = run(*orb, timref, {0.0, 30.0, 60.0});
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(r.flag, (std::vector<int32_t>{0, 0, 0}));
    double pos[3], vel[3];
    truth(1030.0, pos, vel);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.pos[i], static_cast<float>(orb->orbpos[0][i]));
        EXPECT_NEAR(r.pos[3 + i], pos[i], kInterpolationTolerance);
        EXPECT_FLOAT_EQ(r.pos[6 + i], static_cast<float>(orb->orbpos[1][i]));
    }
    // The only interval ends at 1060 s, so a line at 1060.5 is already past the table and takes
    // the first line down with it.
    const Result beyond = run(*orb, timref, {0.0, 60.5});
    EXPECT_EQ(beyond.out, kAfter);
    EXPECT_EQ(beyond.flag, (std::vector<int32_t>{1, 1}));
}

TEST(Intpos, ReproducesEndStatesAndInterpolates) {
    double p1[3], v1[3], p2[3], v2[3];
    truth(100.0, p1, v1);
    truth(160.0, p2, v2);
    float pos1[3], vel1[3], pos2[3], vel2[3];
    // intpos takes single-precision states, so the true values are rounded first and the end
    // states are compared with those rounded inputs.
    for (int i = 0; i < 3; ++i) {
        pos1[i] = static_cast<float>(p1[i]);
        vel1[i] = static_cast<float>(v1[i]);
        pos2[i] = static_cast<float>(p2[i]);
        vel2[i] = static_cast<float>(v2[i]);
    }
    struct Case {
        double t;
        const float* pos;
        const float* vel;
    };
    const Case ends[] = {{100.0, pos1, vel1}, {160.0, pos2, vel2}};
    for (const Case& c : ends) {
        float pos[3], vel[3];
        intpos(100.0, pos1, vel1, 160.0, pos2, vel2, c.t, pos, vel);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(pos[i], c.pos[i]) << c.t;
            EXPECT_FLOAT_EQ(vel[i], c.vel[i]) << c.t;
        }
    }
    // Inside the interval and a little beyond it (extrapolation).
    for (double t : {117.0, 130.0, 165.0}) {
        float pos[3], vel[3];
        intpos(100.0, pos1, vel1, 160.0, pos2, vel2, t, pos, vel);
        double p[3], v[3];
        truth(t, p, v);
        for (int i = 0; i < 3; ++i) {
            // Near 7000 km neighbouring floats are about 0.0005 km apart, hence a wider limit than
            // for the double-precision table.
            EXPECT_NEAR(pos[i], p[i], 2e-3) << t;  // single-precision km
            EXPECT_NEAR(vel[i], v[i], kVelocityTolerance) << t;
        }
    }
    // Both states at one time: the first one is returned, not a division
    // by zero.
    float pos[3], vel[3];
    intpos(100.0, pos1, vel1, 100.0, pos2, vel2, 130.0, pos, vel);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pos[i], pos1[i]);
        EXPECT_EQ(vel[i], vel1[i]);
    }
}

}  // namespace
}  // namespace zuzivurez::orbit
