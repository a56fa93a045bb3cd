#include "telemetry/navtlm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sibling/text_io/fortran_io.h"
#include "support/record_builder.h"

// Every value navtlm stores is copied or computed by a fixed sequence of
// single/double operations, so results are compared exactly; angles found
// by the reading search agree with their target within 0.001 degree.

namespace zuzivurez::telemetry {
namespace {

using testing::RecordBuilder;
using testing::kTiltFixed1;
using testing::kTiltFixed2;
using testing::kTiltMoving;
using testing::kTiltNadir;

// Nominal angles of tilt states 1 and 2. SetUp copies them into ctl.tiltfix, and a usable fixed
// sample must report exactly these values, not the angle computed from its readings.
constexpr float kTilt1 = 15.0f;
constexpr float kTilt2 = -15.0f;
constexpr float kSearchTolerance = 0.001f;
// 12 hours in milliseconds. Starting at midday keeps the small tag and frame offsets used below
// clear of the day boundary, which has its own cases in MeasurementAgeAndPhaseReduction.
constexpr int32_t kFrameMsec = 43200000;

// Short names for the per-line tilt states of a LAC test segment.
enum Line { N, F1, F2, M, X };  // nadir, fixed 1, fixed 2, moving, invalid bits

// Raw tilt readings in item order, 22 then 23. conv_tilt takes them the other way round, 23 first,
// so its calls pass v23 before v22.
struct Readings {
    float v22 = 0.0f, v23 = 0.0f;
};

// One tilt range of tiltblk.
struct Range {
    // Lines count from 1 and both ends are inclusive; state -1 stands for an undetermined range.
    int state, first, last;
    bool operator==(const Range&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print ranges in failure
// messages; without it they would appear as raw bytes.
void PrintTo(const Range& r, std::ostream* os) {
    *os << "{state " << r.state << ", " << r.first << ".." << r.last << "}";
}

class NavtlmTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the tiltfix assignments, which it would otherwise erase; ctl has no
        // initializer of its own.
        std::memset(&ctl, 0, sizeof ctl);
        ctl.tiltfix[0] = kTilt1;
        ctl.tiltfix[1] = kTilt2;
        // Poison the outputs: every member navtlm owns must be rewritten.
        std::memset(tlm.get(), 0x7f, sizeof(Tlm));
        // A 32-bit integer left unwritten reads 0x7f7f7f7f = 2139062143 and a float about 3.4e38,
        // far from anything the tests expect.
        std::memset(&tilt, 0x7f, sizeof tilt);
        nadir = readings_for(0.0f);
        fixed1 = readings_for(kTilt1);
        fixed2 = readings_for(kTilt2);
        // Halfway between nadir and fixed 1, so the angle agrees with neither within the quarter
        // degree allowed.
        moving = readings_for(7.5f);
    }

    // A failed search is reported with its angle but does not stop the test, because EXPECT_TRUE
    // is not fatal and the pair is still returned.
    Readings readings_for(float angle) {
        Readings r;
        EXPECT_TRUE(testing::tilt_readings_for(g, angle, r.v22, r.v23)) << angle;
        return r;
    }

    // A LAC frame of minor frame 1 whose single sample is in state `line`.
    navinput lac_frame(Line line, int index = 0) {
        RecordBuilder b;
        // Successive indexes give frame times one second apart.
        b.lac().time(2003, 45, kFrameMsec + 1000 * index);
        switch (line) {
            case N: b.tilt_state(1, kTiltNadir).tilt_readings(1, nadir.v22, nadir.v23); break;
            case F1: b.tilt_state(1, kTiltFixed1).tilt_readings(1, fixed1.v22, fixed1.v23); break;
            case F2: b.tilt_state(1, kTiltFixed2).tilt_readings(1, fixed2.v22, fixed2.v23); break;
            case M: b.tilt_state(1, kTiltMoving).tilt_readings(1, moving.v22, moving.v23); break;
            // The readings are good nadir ones, so the state bits alone make this sample unusable.
            case X: b.tilt_state(1, 0).tilt_readings(1, nadir.v22, nadir.v23); break;
        }
        return b;
    }

    void run(const std::vector<navinput>& frames) {
        navtlm(*state, g, frames.data(), static_cast<int32_t>(frames.size()), ctl, gaclac, *tlm,
               tilt);
    }

    // A LAC frame contributes one line, so lines[i] becomes line i + 1 of the segment and sample 0
    // of frame i in tlm.
    void run_lac(const std::vector<Line>& lines) {
        std::vector<navinput> frames;
        for (size_t i = 0; i < lines.size(); ++i) frames.push_back(lac_frame(lines[i], static_cast<int>(i)));
        run(frames);
    }

    // These are the states after isolation and filling. They can differ from tlm->tilt.flag, where
    // a filled line still counts as unusable.
    std::vector<int> line_states(int nlines) const {
        return std::vector<int>(state->tilt_flags, state->tilt_flags + nlines);
    }

    // The cap on r keeps the reads inside the tiltblk arrays even when ntlts is wrong, for example
    // still poisoned.
    std::vector<Range> ranges() const {
        std::vector<Range> out;
        for (int r = 0; r < tilt.ntlts && r < ZZ_MAX_TILT_RANGES; ++r)
            out.push_back({tilt.tltstate[r], tilt.tltrange[r][0], tilt.tltrange[r][1]});
        return out;
    }

    std::unique_ptr<State> state = std::make_unique<State>();
    sibling::GConst g;
    std::unique_ptr<Tlm> tlm = std::make_unique<Tlm>();
    navctl ctl;
    tiltblk tilt;
    // Neither 0 (LAC) nor 1 (GAC), so a run that fails to set it is noticed.
    int32_t gaclac = -1;
    Readings nadir, fixed1, fixed2, moving;
};

TEST_F(NavtlmTest, ConvTiltIsFiniteOverTheReadingRangeAndSafeOnNaN) {
    // The linkage keeps the arccos/arcsin arguments inside [-1, 1] for
    // every finite pair of readings.
    for (float a = -1000.0f; a <= 1000.0f; a += 7.3f) {
        // The two step sizes differ, so the grid is not limited to a few repeated differences
        // between the readings. ASSERT stops at the first bad pair instead of reporting thousands.
        for (float b = -1000.0f; b <= 1000.0f; b += 11.9f) {
            float t = 0.0f;
            conv_tilt(g, a, b, t);
            ASSERT_TRUE(std::isfinite(t)) << a << " " << b;
            ASSERT_LT(std::fabs(t), 25.0f);
        }
    }
    float t = 0.0f;
    conv_tilt(g, std::numeric_limits<float>::quiet_NaN(), 100.0f, t);
    EXPECT_TRUE(std::isnan(t));
    // Round trip through the reading search used by the fixtures.
    conv_tilt(g, fixed1.v23, fixed1.v22, t);
    EXPECT_NEAR(t, kTilt1, kSearchTolerance);
}

TEST_F(NavtlmTest, SampleStatesFollowStateBitsAndAngleAgreement) {
    struct Case {
        const char* what;
        int code;
        float angle_wanted;  // angle the raw readings produce
        // Zero means keep the searched reading, so an override of exactly 0 cannot be expressed
        // here.
        float v22_override;  // replaces reading 22 when non-zero
        int32_t flag;
        float angle;         // expected tilt.angle (NaN: the moving angle)
        int state;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Flag 0 is a usable resting sample, 1 unusable, 2 moving. The 0.24 and 0.26 cases straddle
    // the quarter-degree limit by 0.01, ten times the search tolerance, so search error cannot
    // push them across. For motion, 48 and 225 are themselves rejected while 224.99 passes. An
    // unusable sample reports angle 0 and, with both lines unusable, the segment becomes one range
    // of state -1.
    const std::vector<Case> cases = {
        {"nadir", kTiltNadir, 0.0f, 0, 0, 0.0f, 0},
        {"fixed 1", kTiltFixed1, kTilt1, 0, 0, kTilt1, 1},
        {"fixed 2", kTiltFixed2, kTilt2, 0, 0, kTilt2, 2},
        {"fixed 1 off by 0.24", kTiltFixed1, kTilt1 + 0.24f, 0, 0, kTilt1, 1},
        {"fixed 1 off by 0.26", kTiltFixed1, kTilt1 + 0.26f, 0, 1, 0.0f, -1},
        {"nadir off by 0.26", kTiltNadir, -0.26f, 0, 1, 0.0f, -1},
        {"moving", kTiltMoving, 7.5f, 0, 2, nan, 3},
        {"moving, reading at 48", kTiltMoving, 7.5f, 48.0f, 1, 0.0f, -1},
        {"moving, reading at 225", kTiltMoving, 7.5f, 225.0f, 1, 0.0f, -1},
        {"moving, reading just inside 225", kTiltMoving, 7.5f, 224.99f, 2, nan, 3},
        {"bits 000", 0, 0.0f, 0, 1, 0.0f, -1},
        {"bits 100", 4, 0.0f, 0, 1, 0.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Readings r = readings_for(c.angle_wanted);
        if (c.v22_override != 0.0f) r.v22 = c.v22_override;
        // Two identical lines so the state is not an isolated one.
        const navinput f = RecordBuilder().lac().tilt_state(1, c.code).tilt_readings(1, r.v22, r.v23);
        run({f, f});
        EXPECT_EQ(tlm->tilt.flag[0][0], c.flag);
        // NaN never compares equal, so it serves as a marker: the expected moving angle is
        // recomputed from the same readings and must match exactly.
        if (std::isnan(c.angle)) {
            float expected = 0.0f;
            conv_tilt(g, r.v23, r.v22, expected);
            EXPECT_EQ(tlm->tilt.angle[0][0], expected);
        } else {
            EXPECT_EQ(tlm->tilt.angle[0][0], c.angle);
        }
        EXPECT_EQ(ranges(), (std::vector<Range>{{c.state, 1, 2}}));
    }
}

TEST_F(NavtlmTest, GacSamplesWithoutTiltTelemetryDependOnMinorFrame) {
    struct Case {
        int16_t mfword;
        std::vector<int> silent;  // samples without tilt telemetry
    };
    // The silent samples follow 3 - m and 6 - m, where these fall in 1..5, with m = mfword / 128 %
    // 3. For 512, 512 / 128 = 4 and m = 1, giving 2 and 5; for 127 the division gives 0, leaving
    // 3, since 6 is out of range; for -128, m = -1 gives 4, since 7 is out of range.
    const std::vector<Case> cases = {
        {128, {2, 5}}, {256, {1, 4}}, {384, {3}}, {0, {3}}, {127, {3}}, {512, {2, 5}},
        {-128, {4}},  // remainder takes the sign of the dividend
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mfword);
        const navinput f = RecordBuilder().gac().mfword(c.mfword).tilt_all(kTiltNadir, nadir.v22, nadir.v23);
        run({f, f});
        EXPECT_EQ(gaclac, 1);
        for (int i = 0; i < 2; ++i) {
            for (int k = 1; k <= 5; ++k) {
                const bool silent = std::find(c.silent.begin(), c.silent.end(), k) != c.silent.end();
                EXPECT_EQ(tlm->tilt.flag[i][k - 1], silent ? 1 : 0) << "frame " << i + 1 << " sample " << k;
            }
        }
        EXPECT_EQ(ranges(), (std::vector<Range>{{0, 1, 10}}));  // silent samples filled
    }
}

TEST_F(NavtlmTest, IsolatedStatesGapsAndRanges) {
    struct Case {
        const char* what;
        std::vector<Line> lines;
        std::vector<int> states;       // tilt_flags after filling
        std::vector<Range> ranges;
        std::vector<int> discarded;    // lines whose sample is marked unusable by the isolation step
    };
    const std::vector<Case> cases = {
        {"single fixed line among nadir", {N, N, F1, N, N}, {0, 0, 0, 0, 0}, {{0, 1, 5}}, {3}},
        {"motion then gap then fixed", {N, N, M, M, M, X, X, F1, F1},
         {0, 0, 3, 3, 3, 3, 3, 1, 1}, {{0, 1, 2}, {3, 3, 7}, {1, 8, 9}}, {}},
        {"first three undetermined", {X, X, X, F2, F2, N, N}, {2, 2, 2, 2, 2, 0, 0},
         {{2, 1, 5}, {0, 6, 7}}, {}},
        {"gap between states 1 and 2 counts as 2", {F1, F1, X, F2, F2}, {1, 1, 2, 2, 2},
         {{1, 1, 2}, {2, 3, 5}}, {}},
        {"isolated first line", {F1, N, N}, {0, 0, 0}, {{0, 1, 3}}, {1}},
        {"isolated last line", {N, N, F1}, {0, 0, 0}, {{0, 1, 3}}, {3}},
        {"isolated after a gap", {N, N, X, X, F2}, {0, 0, 0, 0, 0}, {{0, 1, 5}}, {5}},
        {"run of two stays", {N, N, F1, F1, N, N}, {0, 0, 1, 1, 0, 0},
         {{0, 1, 2}, {1, 3, 4}, {0, 5, 6}}, {}},
        {"alternating single lines all go", {N, N, F1, N, F1, N, N}, {0, 0, 0, 0, 0, 0, 0},
         {{0, 1, 7}}, {3, 4, 5}},
        // No tilt information at all: the segment is one undetermined range.
        {"only known line is lost", {X, N, X}, {-1, -1, -1}, {{-1, 1, 3}}, {2}},
        {"nothing known", {X, X}, {-1, -1}, {{-1, 1, 2}}, {}},
        {"one-line segment", {N}, {-1}, {{-1, 1, 1}}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        run_lac(c.lines);
        EXPECT_EQ(gaclac, 0);
        EXPECT_EQ(tlm->ntim, static_cast<int>(c.lines.size()));
        EXPECT_EQ(line_states(static_cast<int>(c.lines.size())), c.states);
        EXPECT_EQ(ranges(), c.ranges);
        for (size_t l = 0; l < c.lines.size(); ++l) {
            const bool discarded = std::find(c.discarded.begin(), c.discarded.end(), int(l + 1)) != c.discarded.end();
            // Filling a line's state does not restore its sample: the flag stays 1 for invalid
            // bits and for discarded lines alike.
            const bool unusable = c.lines[l] == X || discarded;
            EXPECT_EQ(tlm->tilt.flag[l][0] == 1, unusable) << "line " << l + 1;
            if (discarded) {
                // The angle of a discarded line is left as decoded.
                const float nominal = c.lines[l] == F1 ? kTilt1 : c.lines[l] == F2 ? kTilt2 : 0.0f;
                EXPECT_EQ(tlm->tilt.angle[l][0], nominal) << "line " << l + 1;
            }
        }
    }
}

// A LAC frame carries one scan line, from its first instrument sample; a
// GAC frame five.  Whatever the other samples of a LAC frame hold, and
// whatever lies in the bytes after a GAC frame's fifth sample, the states
// are those of the samples used.  Either would show where a line has no
// state of its own: a line between states 1 and 0 takes state 1 (the
// larger), a stray nadir reading there would make it 0.
TEST_F(NavtlmTest, SamplesThatCarryNoScanLineAreIgnored) {
    // LAC: fixed 1, fixed 1 whose samples 2 to 5 read nadir (minor frame 0:
    // only sample 3 without tilt telemetry), an unusable frame, nadir,
    // nadir.
    std::vector<navinput> frames = {lac_frame(F1, 0), lac_frame(F1, 1), lac_frame(N, 2),
                                    lac_frame(N, 3), lac_frame(N, 4)};
    frames[1] = RecordBuilder(frames[1]).minor_frame(0).build();
    for (int k = 2; k <= 5; ++k) {
        frames[1] = RecordBuilder(frames[1])
                        .tilt_state(k, kTiltNadir)
                        .tilt_readings(k, nadir.v22, nadir.v23)
                        .build();
    }
    frames[2].recflag = 1;
    run(frames);
    EXPECT_EQ(line_states(5), (std::vector<int>{1, 1, 1, 0, 0}));
    EXPECT_EQ(ranges(), (std::vector<Range>{{1, 1, 3}, {0, 4, 5}}));

    // GAC: frame 1 (minor frame 1: samples 2 and 5 silent) at fixed 1,
    // frame 2 (minor frame 2: samples 1 and 4 silent) at nadir.  The bytes
    // where a sixth sample of frame 1 would lie read as nadir.
    navinput first =
        RecordBuilder().gac().minor_frame(1).tilt_all(kTiltFixed1, fixed1.v22, fixed1.v23).build();
    const navinput second =
        RecordBuilder().gac().minor_frame(2).tilt_all(kTiltNadir, nadir.v22, nadir.v23).build();
    const navinput nadir_sample =
        RecordBuilder().gac().tilt_all(kTiltNadir, nadir.v22, nadir.v23).build();
    auto* bytes = reinterpret_cast<unsigned char*>(&first);
    const auto* sample = reinterpret_cast<const unsigned char*>(&nadir_sample);
    auto after_fifth = [](std::size_t member, std::size_t row_bytes, std::size_t within) {
        return member + 5 * row_bytes + within;
    };
    const std::size_t readings = sizeof(float) * ZZ_INSANA_TILT1;
    const std::size_t bits = ZZ_INSDIS_TILTSTATE;
    for (std::size_t b = 0; b < 2 * sizeof(float); ++b) {
        const std::size_t at =
            after_fifth(offsetof(navinput, insana), sizeof first.insana[0], readings + b);
        ASSERT_LT(at, sizeof first);
        bytes[at] = sample[offsetof(navinput, insana) + readings + b];
    }
    for (std::size_t b = 0; b < 3; ++b) {
        const std::size_t at =
            after_fifth(offsetof(navinput, insdis), sizeof first.insdis[0], bits + b);
        ASSERT_LT(at, sizeof first);
        bytes[at] = sample[offsetof(navinput, insdis) + bits + b];
    }
    run({first, second});
    EXPECT_EQ(line_states(10), (std::vector<int>{1, 1, 1, 1, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(ranges(), (std::vector<Range>{{1, 1, 6}, {0, 7, 10}}));
}

TEST_F(NavtlmTest, MoreThanTwentyRangesAreCappedWithOneMessage) {
    struct Case {
        int runs;
        bool message;
    };
    for (const Case c : {Case{20, false}, Case{21, true}, Case{30, true}}) {
        SCOPED_TRACE(c.runs);
        std::vector<Line> lines;
        for (int r = 0; r < c.runs; ++r) lines.insert(lines.end(), 2, r % 2 ? F1 : N);
        ::testing::internal::CaptureStdout();
        run_lac(lines);
        // Fetching the text also ends the capture, which must happen before the next iteration
        // starts another.
        const std::string out = ::testing::internal::GetCapturedStdout();
        const std::string expected = fio::format_list({}) +
                                     fio::format_list({"navtlm: Error: excessive tilt changes."}) +
                                     fio::format_list({});
        EXPECT_EQ(out, c.message ? expected : "");
        ASSERT_EQ(tilt.ntlts, 20);
        EXPECT_EQ(tilt.tltrange[18][1], 38);
        EXPECT_EQ(tilt.tltrange[19][0], 39);
        EXPECT_EQ(tilt.tltstate[19], 1);
        EXPECT_EQ(tilt.tltrange[19][1], 2 * c.runs);
    }
}

TEST_F(NavtlmTest, SpacecraftDataOfUsableFrames) {
    const navinput f = RecordBuilder()
                           .lac()
                           .time(2003, 45, kFrameMsec)
                           .attitude(0.5f, -0.25f, 1.75f)
                           .sun(1, 10.0f, -20.0f, 3, kFrameMsec)
                           .sun(2, 11.0f, -21.0f, 2, kFrameMsec - 10000)
                           .sun(3, 12.0f, -22.0f, 3, kFrameMsec - 10001)
                           .scanner(1, 95.5f, 190.0f, kFrameMsec + 1)
                           .scanner(2, 96.5f, 180.0f, kFrameMsec - 2500);
    run({f});
    EXPECT_EQ(tlm->scatt.flag[0], 0);
    EXPECT_EQ(tlm->scatt.ang[0][0], 0.5f);
    EXPECT_EQ(tlm->scatt.ang[0][1], -0.25f);
    EXPECT_EQ(tlm->scatt.ang[0][2], 1.75f);

    struct Expect {
        const SensorBlock& block;
        int32_t stat, flag;
        float v1, v2, toff;
    };
    // Status and age are judged separately: stat is 0 for sun status 3 and 1 for status 2, while
    // flag is 0 when the tag lies from 10 s before the frame up to the frame time, both ends
    // included. Flagged values are still stored. A phase above 180 loses 360, so 190 becomes -170
    // and 180 stays.
    const std::vector<Expect> expect = {
        {tlm->sun[0], 0, 0, 10.0f, -20.0f, 0.0f},        // tag equal to the frame tag
        {tlm->sun[1], 1, 0, 11.0f, -21.0f, -10.0f},      // status 2; exactly 10 s old
        {tlm->sun[2], 0, 1, 12.0f, -22.0f, -10.001f},    // too old
        {tlm->ear[0], 0, 1, 95.5f, -170.0f, 0.001f},     // later than the frame; phase reduced
        {tlm->ear[1], 0, 0, 96.5f, 180.0f, -2.5f},
    };
    for (size_t s = 0; s < expect.size(); ++s) {
        SCOPED_TRACE(s);
        const Expect& e = expect[s];
        EXPECT_EQ(e.block.stat[0], e.stat);
        EXPECT_EQ(e.block.flag[0], e.flag);
        EXPECT_EQ(e.block.val[0][0], e.v1);
        EXPECT_EQ(e.block.val[0][1], e.v2);
        EXPECT_EQ(e.block.toff[0], e.toff);
    }
}

TEST_F(NavtlmTest, MeasurementAgeAndPhaseReduction) {
    struct Case {
        int32_t frame_msec, tag;
        float phase;
        float toff, reduced_phase;
    };
    // The tag is reduced modulo one day of 86400000 ms before the frame time is subtracted:
    // 86400500 becomes 500, and 500 - 1000 gives -0.5 s. The largest int32 tag leaves 73883647 ms.
    // The phase drops by 360 once at most, so 600 ends at 240, still above 180.
    const std::vector<Case> cases = {
        {1000, 86400000 + 500, 600.0f, -0.5f, 240.0f},     // tag wraps into the next day; one reduction
        {86399500, 86399000, 180.5f, -0.5f, -179.5f},
        {500, -500, 0.0f, -1.0f, 0.0f},                    // negative tag keeps its sign
        {0, 2147483647, 360.0f, 73883.647f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        const navinput f = RecordBuilder().lac().time(2003, 45, c.frame_msec).scanner(1, 90.0f, c.phase, c.tag);
        run({f});
        // The age is formed in double and narrowed once at the end, which the exact comparison
        // relies on; the decimal literal in the table is compared only to within a few units in
        // the last place.
        const double age = (static_cast<double>(c.tag % 86400000) - c.frame_msec) / 1000.0;
        EXPECT_EQ(tlm->ear[0].toff[0], static_cast<float>(age));
        EXPECT_FLOAT_EQ(tlm->ear[0].toff[0], c.toff);
        EXPECT_EQ(tlm->ear[0].val[0][1], c.reduced_phase);
    }
}

TEST_F(NavtlmTest, UnusableFramesClearSpacecraftDataButKeepTiltOfOtherMinorFrames) {
    const navinput good = RecordBuilder(lac_frame(N))
                              .attitude(1.0f, 2.0f, 3.0f)
                              .sun(1, 5.0f, 6.0f, 3, kFrameMsec)
                              .scanner(1, 90.0f, 10.0f, kFrameMsec);
    const navinput minor3 = RecordBuilder(good).minor_frame(3);  // LAC sample 1 still carries tilt
    const navinput flagged = RecordBuilder(good).recflag(1);
    // The usable last frame shows that clearing applies per frame and does not carry over.
    run({good, minor3, flagged, good});

    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tlm->scatt.flag[i], 1);
        for (float a : tlm->scatt.ang[i]) EXPECT_EQ(a, 0.0f);
        for (int s = 0; s < 5; ++s) {
            const SensorBlock& b = s < 3 ? tlm->sun[s] : tlm->ear[s - 3];
            EXPECT_EQ(b.stat[i], 1);
            EXPECT_EQ(b.flag[i], 1);
            EXPECT_EQ(b.val[i][0], 0.0f);
            EXPECT_EQ(b.val[i][1], 0.0f);
            EXPECT_EQ(b.toff[i], 0.0f);
        }
    }
    EXPECT_EQ(tlm->scatt.flag[3], 0);
    EXPECT_EQ(tlm->sun[0].flag[3], 0);
    EXPECT_EQ(tlm->tilt.flag[1][0], 0);  // minor frame 3: tilt evaluated
    EXPECT_EQ(tlm->tilt.flag[2][0], 1);  // recflag: tilt unusable
    EXPECT_EQ(tlm->tilt.angle[2][0], 0.0f);
    // The recflag line is a gap between nadir lines, so it is filled and the range stays whole.
    EXPECT_EQ(ranges(), (std::vector<Range>{{0, 1, 4}}));
}

TEST_F(NavtlmTest, NonFiniteTelemetryIsFlaggedNotFatal) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const navinput bad = RecordBuilder(lac_frame(M))
                             .tilt_readings(1, nan, inf)
                             .attitude(nan, inf, -inf)
                             .sun(1, nan, nan, 3, kFrameMsec)
                             .scanner(1, nan, nan, kFrameMsec);
    run({lac_frame(N), lac_frame(N), bad, lac_frame(N)});
    EXPECT_EQ(tlm->tilt.flag[2][0], 1);
    EXPECT_EQ(tlm->tilt.angle[2][0], 0.0f);
    EXPECT_TRUE(std::isnan(tlm->ear[0].val[2][1]));  // later screens reject it
    EXPECT_EQ(ranges(), (std::vector<Range>{{0, 1, 4}}));
}

// A full GAC segment (3200 frames = 16000 lines) with minor frames cycling
// 1, 2, 3: nadir, then the instrument moves, then rests in state 1.
TEST_F(NavtlmTest, FullGacSegmentEndToEnd) {
    std::vector<navinput> frames;
    for (int i = 0; i < 3200; ++i) {
        const int code = i < 1000 ? kTiltNadir : i < 1200 ? kTiltMoving : kTiltFixed1;
        const Readings& r = i < 1000 ? nadir : i < 1200 ? moving : fixed1;
        frames.push_back(RecordBuilder()
                             .gac()
                             .minor_frame(i % 3 + 1)
                             .time(2003, 45, kFrameMsec + 500 * i)
                             .attitude(0.1f, 0.2f, static_cast<float>(i))
                             .tilt_all(code, r.v22, r.v23));
    }
    ::testing::internal::CaptureStdout();
    run(frames);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(tlm->ntim, 3200);
    // Frame 1000 (minor frame 1) last shows nadir at sample 4 = line 4999;
    // frame 1001 (minor frame 2) first shows motion at sample 2 = line 5002;
    // the gap between counts as motion.  Frame 1200 (minor frame 3) last
    // shows motion at sample 5 = line 6000.
    EXPECT_EQ(ranges(), (std::vector<Range>{{0, 1, 4999}, {3, 5000, 6000}, {1, 6001, 16000}}));
    EXPECT_EQ(tlm->tilt.flag[1000][1], 2);
    EXPECT_EQ(tlm->tilt.flag[1000][0], 1);
    EXPECT_EQ(tlm->tilt.flag[3199][4], 0);
    EXPECT_EQ(tlm->tilt.angle[3199][4], kTilt1);
    // Attitude is kept for minor frame 1 alone, the indexes divisible by 3. The third angle
    // carries the frame index, so a value copied from another frame would show.
    for (int i : {0, 1, 2, 3198, 3199}) {
        EXPECT_EQ(tlm->scatt.flag[i], i % 3 == 0 ? 0 : 1) << i;
        EXPECT_EQ(tlm->scatt.ang[i][2], i % 3 == 0 ? static_cast<float>(i) : 0.0f) << i;
    }
}

}  // namespace
}  // namespace zuzivurez::telemetry
