/*
 * Runs proctim2 on made-up telemetry frames and checks the line times, reference time, line count,
 * status and printed text it returns. Tests describe frames as tags, frames() turns them into
 * records, and process() makes the call and gathers the results in an Outcome. Line times are
 * seconds from the first line, while the reference time holds year, day and the first line's
 * second plus one. The cases damage tags, cross midnight or leave too little to work with;
 * checkshift, which corrects reference times inside clock error windows, is also tested directly.
 */
#include "time/proctim2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "sibling/text_io/fortran_io.h"
#include "support/segment_inputs.h"
#include "time/calendar.h"

namespace zuzivurez::timing {
namespace {

// Expected times are formed with the same double operations as the
// routine (tag seconds msec / 1000.0, then differences), so every
// comparison is exact.

constexpr int16_t kLac = 13;
constexpr double kLacStep = 1.0 / 6.0;
// A GAC frame holds five lines, so its tags are 5 * 4/6 = 3.333 s apart, the step used for the
// steady GAC tags below.
constexpr double kGacStep = 4.0 / 6.0;

// The seconds field may lie outside a day on purpose: negative values and values above 86400000
// are how the tests mark a tag as unusable.
struct Tag {
    int16_t year;
    int16_t day;
    int32_t msec;
};

// One record per tag. Only the data type, year, day and milliseconds are set, so the expected
// results depend on nothing else in a record. The data type decides whether a frame yields one
// line or five.
std::vector<navinput> frames(const std::vector<Tag>& tags, int16_t dtype = kLac) {
    std::vector<navinput> r(tags.size());
    for (std::size_t i = 0; i < tags.size(); ++i) {
        r[i] = navinput{};
        r[i].dtype = dtype;
        r[i].iyear = tags[i].year;
        r[i].iday = tags[i].day;
        r[i].msec = tags[i].msec;
    }
    return r;
}

// n tags of one day, step_ms apart from start_ms.
std::vector<Tag> steady(int n, int32_t start_ms, int32_t step_ms, int16_t year = 2004,
                        int16_t day = 100) {
    std::vector<Tag> t;
    // The milliseconds do not wrap at midnight, so a caller that wants usable tags must keep the
    // last one at or below 86400000.
    for (int i = 0; i < n; ++i) t.push_back({year, day, start_ms + i * step_ms});
    return t;
}

double sec(int32_t msec) { return msec / 1000.0; }

// The initial values differ from the results the tests expect, so an output that proctim2 leaves
// untouched shows up as a failure. The time buffer has room for the largest segment, because GAC
// input writes five lines per record.
struct Outcome {
    std::vector<double> time = std::vector<double>(ZZ_MAX_LINES, -999.0);
    double timref[3] = {0, 0, 0};
    int32_t nlines = -7;
    int32_t iret = -7;
    std::string out;
};

// A negative ntim stands for the number of records given. Each call gets a new State, so no case
// can depend on what an earlier one left behind.
Outcome process(const std::vector<navinput>& records, int32_t ntim = -1) {
    auto work = std::make_unique<State>();
    const navqc qc = zuzivurez::testing::plausible_years();
    Outcome r;
    if (ntim < 0) ntim = static_cast<int32_t>(records.size());
    ::testing::internal::CaptureStdout();
    proctim2(*work, records.data(), ntim, qc, r.time.data(), r.timref, r.nlines, r.iret);
    r.out = ::testing::internal::GetCapturedStdout();
    return r;
}

TEST(Proctim2, LacWithGoodTagsCountsFromTheFirstTagPlusOneSecond) {
    const std::vector<int32_t> ms = {43200000, 43200166, 43200333, 43200500, 43200666};
    std::vector<Tag> tags;
    for (int32_t m : ms) tags.push_back({2004, 100, m});
    const Outcome r = process(frames(tags));
    ASSERT_EQ(r.iret, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.nlines, 5);
    EXPECT_EQ(r.timref[0], 2004.0);
    EXPECT_EQ(r.timref[1], 100.0);
    // The extra second goes into the reference time alone. Line times stay plain tag differences,
    // so the first is 0 and a line's absolute time is the reference second plus its entry.
    EXPECT_EQ(r.timref[2], sec(ms[0]) + 1.0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(r.time[i], sec(ms[i]) - sec(ms[0])) << i;
}

TEST(Proctim2, GacFillsTheFourUntaggedLinesOfEveryFrame) {
    const auto tags = steady(10, 1000000, 3333);
    const Outcome r = process(frames(tags, ZZ_DTYPE_GAC));
    ASSERT_EQ(r.iret, 0);
    ASSERT_EQ(r.nlines, 50);
    const double t1 = sec(tags[0].msec);
    // The sum is not shortened to k * kGacStep: adding t1 and taking it away again rounds, and the
    // comparison is exact.
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(r.time[k], (t1 + k * kGacStep) - t1) << k;
    EXPECT_EQ(r.time[5], sec(tags[1].msec) - t1);
    // The last frame's lines continue from its tag at the nominal spacing.
    const double t10 = sec(tags[9].msec);
    EXPECT_EQ(r.time[45], t10 - t1);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(r.time[45 + k], (t10 + k * kGacStep) - t1) << k;
    EXPECT_EQ(r.timref[2], t1 + 1.0);
}

// LAC line times where some tag seconds are unusable: line -> time
// before normalisation, as tag index + multiple of the line spacing.
struct FillCase {
    const char* name;
    std::vector<int32_t> bad;  // records (from 1) whose msec is made unusable
    int32_t bad_msec;
    // expected[j] = {record whose tag is the base, multiple of 1/6 s}
    std::vector<std::pair<int, int>> expected;
};

TEST(Proctim2, LacLinesWithUnusableTagSecondsComeFromNeighbouringTags) {
    // A gap after a usable tag is counted forward from that tag, even when a later tag is just as
    // near; only a gap at the start is counted back from the first usable one.
    const std::vector<FillCase> cases = {
        {"negative msec inside", {3}, -5, {{1, 0}, {2, 0}, {2, 1}, {4, 0}, {5, 0}}},
        {"two leading past midnight", {1, 2}, 86400001, {{3, -2}, {3, -1}, {3, 0}, {4, 0}, {5, 0}}},
        {"two inside, forward only", {2, 3}, -1000, {{1, 0}, {1, 1}, {1, 2}, {4, 0}, {5, 0}}},
        {"trailing", {5}, 90000000, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}}},
    };
    for (const FillCase& c : cases) {
        auto tags = steady(5, 5000000, 170);
        for (int b : c.bad) tags[b - 1].msec = c.bad_msec;
        const Outcome r = process(frames(tags));
        ASSERT_EQ(r.iret, 0) << c.name;
        auto raw = [&](std::pair<int, int> e) {
            return sec(tags[e.first - 1].msec) + e.second * kLacStep;
        };
        // With the first two records bad, time zero is itself a filled value: 5000.340 - 2/6 =
        // 5000.00667 s.
        const double t0 = raw(c.expected[0]);
        EXPECT_EQ(r.timref[2], t0 + 1.0) << c.name;
        for (int j = 0; j < 5; ++j) EXPECT_EQ(r.time[j], raw(c.expected[j]) - t0) << c.name << j;
    }
}

TEST(Proctim2, TagSecondsOfExactlyOneDayAreAccepted) {
    auto tags = steady(3, 86399000, 500);
    tags[2].msec = 86400000;
    const Outcome r = process(frames(tags));
    ASSERT_EQ(r.iret, 0);
    EXPECT_EQ(r.time[2], 86400.0 - 86399.0);
}

TEST(Proctim2, MidnightInsideTheSegmentCarriesTheSecondsOn) {
    // Half a second before the end of day 100 into day 101.
    const std::vector<Tag> tags = {{2004, 100, 86399500}, {2004, 100, 86399667},
                                   {2004, 100, 86399833}, {2004, 101, 0},
                                   {2004, 101, 167},      {2004, 101, 333}};
    const Outcome r = process(frames(tags));
    ASSERT_EQ(r.iret, 0);
    EXPECT_EQ(r.timref[1], 100.0);
    // Tags of the following day get a whole day added before the first tag is taken off: 86400 -
    // 86399.5 = 0.5 s. Without it the line times would jump back by a day.
    EXPECT_EQ(r.time[3], (0.0 + 86400.0) - sec(86399500));
    EXPECT_EQ(r.time[5], (sec(333) + 86400.0) - sec(86399500));
}

TEST(Proctim2, ReferenceDayAfterTheMidnightMovesBackToTheEarlierDay) {
    struct Case {
        int16_t year0, day0, year1, day1;
    };
    // One frame before midnight, so the first equal year/day pair lies
    // after it; across a year boundary the reference goes back to the last
    // day of the earlier year.
    const std::vector<Case> cases = {{2004, 100, 2004, 101}, {2004, 366, 2005, 1},
                                     {2003, 365, 2004, 1}};
    for (const Case& c : cases) {
        const std::vector<Tag> tags = {
            {c.year0, c.day0, 86399833}, {c.year1, c.day1, 167}, {c.year1, c.day1, 500}};
        const Outcome r = process(frames(tags));
        ASSERT_EQ(r.iret, 0) << c.year0 << "/" << c.day0;
        EXPECT_EQ(r.timref[0], c.year0);
        EXPECT_EQ(r.timref[1], c.day0);
        // The reference second is not carried into the next day: 86399.833 + 1 = 86400.833 stays
        // with the earlier date, so users of timref must accept values above 86400.
        EXPECT_EQ(r.timref[2], sec(86399833) + 1.0);
        EXPECT_EQ(r.time[1], (sec(167) + 86400.0) - sec(86399833));
        EXPECT_EQ(r.time[2], (sec(500) + 86400.0) - sec(86399833));
    }
}

TEST(Proctim2, TagsOfTheEarliestAndLatestAcceptableYearsAreUsed) {
    // The quality-control years are 1997 and 2030, both included.
    for (int16_t year : {int16_t{1997}, int16_t{2030}}) {
        const Outcome r = process(frames(steady(3, 5000000, 170, year, 100)));
        ASSERT_EQ(r.iret, 0) << year;
        EXPECT_EQ(r.timref[0], year);
        // Empty output also shows that no clock shift was applied to these dates.
        EXPECT_EQ(r.out, "") << year;
    }
}

// On failure the status, the line count and the exact message are compared; the times are not
// looked at.
struct FailCase {
    const char* name;
    std::vector<Tag> tags;
    int32_t ntim;  // -1: all tags
    int32_t nlines;
    const char* message;
};

TEST(Proctim2, SegmentsWithoutUsableTimesFailWithTheirMessage) {
    const char* no_seconds = " PROCTIM: no unflagged tag second values found\n";
    // Messages are compared character by character, so the run of blanks inside this one must
    // stay.
    const char* no_pairs =
        " PROCTIM: no consistent pairs of tag seconds were        found\n";
    const char* no_dates = " PROCTIM: no unflagged tag year/day values found\n";
    const char* no_sequence =
        " PROCTIM: unable to find a good year/ day sequence in the segment\n";
    // The date and sequence cases carry at least two usable tag seconds, so the checks on seconds
    // cannot be what stops them. A good sequence needs two neighbouring frames with equal year and
    // day, which alternating days never offer.
    const std::vector<FailCase> cases = {
        {"no records", {}, 0, 0, no_seconds},
        {"negative count", {}, -3, 0, no_seconds},
        {"every msec negative",
         {{2004, 100, -1}, {2004, 100, -2}, {2004, 100, -3}}, -1, 3, no_seconds},
        {"one usable msec",
         {{2004, 100, -1}, {2004, 100, 5000}, {2004, 100, 86400001}}, -1, 3, no_pairs},
        {"single record", {{2004, 100, 5000}}, -1, 1, no_pairs},
        {"every year outside the limits",
         {{1996, 100, 1000}, {2031, 100, 2000}, {0, 100, 3000}}, -1, 3, no_dates},
        {"every day outside 1..366",
         {{2004, 0, 1000}, {2004, 367, 2000}, {2004, -4, 3000}}, -1, 3, no_dates},
        {"days alternate",
         {{2004, 100, 1000}, {2004, 101, 2000}, {2004, 100, 3000}, {2004, 101, 4000}},
         -1, 4, no_sequence},
        // The only equal pair starts at a frame whose seconds are unusable.
        {"equal pair starts at bad seconds",
         {{2004, 100, -1}, {2004, 100, 2000}, {2004, 102, 3000}}, -1, 3, no_sequence},
    };
    for (const FailCase& c : cases) {
        const Outcome r = process(frames(c.tags), c.ntim);
        EXPECT_EQ(r.iret, -1) << c.name;
        EXPECT_EQ(r.nlines, c.nlines) << c.name;
        EXPECT_EQ(r.out, c.message) << c.name;
    }
}

TEST(Proctim2, GacFailureStillReportsFiveLinesPerFrame) {
    // One usable tag is too few, yet both frames count: 2 * 5 = 10 lines.
    const Outcome r = process(frames({{2004, 100, 5000}, {2004, 100, -1}}, ZZ_DTYPE_GAC));
    EXPECT_EQ(r.iret, -1);
    EXPECT_EQ(r.nlines, 10);
}

// A simulated GAC pass across midnight with damaged tags: every line's
// absolute time must come back within the millisecond rounding of the
// tags.  The truth is line L at 86340 s of day 100 + (L - 1) * 2/3 s.
TEST(Proctim2, GacPassAcrossMidnightRecoversTheTrueLineTimes) {
    constexpr int kFrames = 120;
    constexpr double kStart = 86340.0;
    constexpr double kTagRounding = 0.5e-3;  // tags are whole milliseconds
    auto truth = [&](int line) { return kStart + (line - 1) * kGacStep; };
    std::vector<Tag> tags;
    int first_after_midnight = 0;
    for (int i = 1; i <= kFrames; ++i) {
        const double tag = truth((i - 1) * 5 + 1) - 1.0;  // lines run 1 s after their tag
        const bool next_day = tag >= 86400.0;
        // The first tag past midnight is frame 20: 86340 + 19 * 10/3 - 1 = 86402.333 s, stored as
        // day 101, 2333 ms.
        if (next_day && first_after_midnight == 0) first_after_midnight = i;
        const auto ms = static_cast<int32_t>(std::llround((tag - (next_day ? 86400.0 : 0.0)) * 1000));
        tags.push_back({2004, static_cast<int16_t>(next_day ? 101 : 100), ms});
    }
    // Keeps the second spoiled count below at 2 or more, so that it differs from the first.
    ASSERT_GT(first_after_midnight, 3);
    // Spoiled years end one frame before the midnight: the dates that
    // detect the midnight stay intact.
    for (int spoiled_years : {1, first_after_midnight - 2}) {
        auto records = frames(tags, ZZ_DTYPE_GAC);
        for (int i = 0; i < spoiled_years; ++i) records[i].iyear = 1900;
        // The bad seconds cover a single frame before midnight, two in a row after it, and the
        // last frame, which has no later tag to lean on.
        records[4].msec = -1;
        records[29].msec = 90000000;
        records[30].msec = 90000000;
        records[kFrames - 1].msec = -40;
        const Outcome r = process(records);
        ASSERT_EQ(r.iret, 0) << spoiled_years;
        ASSERT_EQ(r.nlines, kFrames * 5);
        EXPECT_EQ(r.timref[1], 100.0);
        for (int line = 1; line <= r.nlines; ++line) {
            int32_t year = static_cast<int32_t>(r.timref[0]);
            int32_t day = static_cast<int32_t>(r.timref[1]);
            double sec_of_day = r.timref[2];
            // Adding the line time to the reference gives an absolute time. ydsadd changes its
            // arguments, so year, day and second are set afresh for each line.
            ydsadd(year, day, sec_of_day, 0, r.time[line - 1]);
            const double from_day_100 = (day - 100) * 86400.0 + sec_of_day;
            // The simulated lines run at exactly the nominal spacing, so a filled line carries
            // just the rounding of the tag it was counted from, at most half a millisecond; 1e-9
            // allows for double arithmetic.
            ASSERT_NEAR(from_day_100, truth(line), kTagRounding + 1e-9)
                << spoiled_years << " line " << line;
        }
    }
}

struct ShiftCase {
    const char* name;
    double year, day, sec;
    double shift;  // 0: outside every window
};

TEST(Checkshift, ReferenceTimesInsideAClockErrorWindowAreShifted) {
    // Day numbers: 1998 day 181 = 2450995, 2002 day 269 = 2452544,
    // 2006 day 72 = 2453808, 2006 day 249 = 2453985, 2010 day 58 = 2455255.
    const std::vector<ShiftCase> cases = {
        {"window 1", 1998, 181, 0.8 * 86400, 8.0},
        {"window 2", 2002, 270, 43200, 8.0},
        {"window 3", 2006, 72, 43200, -2.0},
        {"window 4 at 2006-09-07 00:00", 2006, 250, 0.0, -3.0},
        {"window 5 drifts 0.41 s a day", 2010, 69, 43200, (2455266.5 - 2455255.0) * 0.41},
        {"before window 1", 1998, 181, 0.5 * 86400, 0.0},
        {"start of window 2 is excluded", 2002, 269, 54000, 0.0},
        {"end of window 2 is excluded", 2002, 271, 10800, 0.0},
        {"start of window 5 is excluded", 2010, 58, 0.0, 0.0},
        {"between windows", 2004, 100, 43200, 0.0},
    };
    for (const ShiftCase& c : cases) {
        double timref[3] = {c.year, c.day, c.sec};
        ::testing::internal::CaptureStdout();
        checkshift(timref);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(timref[0], c.year) << c.name;
        EXPECT_EQ(timref[1], c.day) << c.name;
        // The shift changes the second alone, with no carry into day or year.
        EXPECT_EQ(timref[2], c.sec + c.shift) << c.name;
        // At the start of window 5 a drift of zero days would also leave the second unchanged, so
        // only the empty output proves that the limit is excluded.
        const std::string expected =
            c.shift == 0.0 ? "" : fio::format_list({"Time shift applied ", c.shift});
        EXPECT_EQ(out, expected) << c.name;
    }
}

TEST(Proctim2, SegmentReferencedToMidnightOf2006September7IsShiftedBackThreeSeconds) {
    // First tag 23:59:59 of day 249: with the one-second offset the
    // reference time is 86400 s of day 249, day number 2453986.0 exactly.
    const Outcome r = process(frames(steady(3, 86399000, 500, 2006, 249)));
    ASSERT_EQ(r.iret, 0);
    // This is the same instant as day 250, second 0, in the window 4 case, but the date stays at
    // day 249 with 86397 s.
    EXPECT_EQ(r.timref[1], 249.0);
    EXPECT_EQ(r.timref[2], 86400.0 - 3.0);
    EXPECT_EQ(r.out, " Time shift applied  -3.0\n");
}

}  // namespace
}  // namespace zuzivurez::timing
