/*
 * Synthetic one-second frames are fed to read_gps, and the fixes, the time span and the printed
 * text are compared with values worked out from the same constants. The builders make a clean file
 * of records, a test alters one of them through a small change function, and run() hands the file
 * over and keeps what was printed. Expected fix times come from leaving out the records that must
 * be refused. Times are seconds counted from 00:00 of the start day, so they run on past 86400
 * instead of wrapping.
 */
#include "orbit/read_gps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sibling/text_io/fortran_io.h"
#include "support/record_builder.h"

// Times are sums of whole seconds and binary fractions, so they are
// compared exactly; only the position magnitude (7090 km in float
// components) carries rounding, which the limits of the tests avoid.

namespace zuzivurez::orbit {
namespace {

using testing::RecordBuilder;

constexpr int kRecords = 20;
constexpr double kStart = 43200.0;    // first scan line, seconds of day 45 of 2003
constexpr double kGpsLag = 0.5;       // solutions are half a second older than their frame
constexpr float kRadius = 7090.0f;

// Solution carried by a frame: date of day 45 or 46 of 2003 from seconds
// counted from 00:00 of day 45.
RecordBuilder& gps_solution(RecordBuilder& b, double sec) {
    // Exactly 86400.0 already belongs to the next day; 86400.5 becomes 0.5 s of 15 February, which
    // is day 46.
    if (sec >= 86400.0) return b.gps_date(2003, 2, 15).gps_time_of_day(sec - 86400.0);
    return b.gps_date(2003, 2, 14).gps_time_of_day(sec);
}

// Frame i (from 0) of a LAC file starting at `start`: one frame a second,
// each with a fresh solution from 6 satellites on a 7090 km circle.
navinput frame(int i, double start = kStart, float radius = kRadius) {
    // Tag and solution choose their day separately, because the lag can put them on different
    // days. With start 86390, frame 10 has t = 86400 and is tagged day 46, millisecond 0, while
    // its solution at 86399.5 still belongs to day 45.
    const double t = start + i;
    const int day = t >= 86400.0 ? 46 : 45;
    // A milliradian per frame gives neighbouring records different positions at the same
    // magnitude, so a test can tell which record filled a slot.
    const double angle = 0.001 * i;
    RecordBuilder b;
    b.lac()
        .time(2003, day, static_cast<int32_t>(std::lround((t - (day - 45) * 86400.0) * 1000.0)))
        .gps_position(static_cast<float>(static_cast<double>(radius) * std::cos(angle)),
                      static_cast<float>(static_cast<double>(radius) * std::sin(angle)), 0.0f)
        .gps_velocity(-7.4f * static_cast<float>(std::sin(angle)),
                      7.4f * static_cast<float>(std::cos(angle)), 0.1f)
        .gps_satellites(6);
    gps_solution(b, t - kGpsLag);
    return b;
}

std::vector<navinput> file(double start = kStart, float radius = kRadius) {
    std::vector<navinput> f;
    for (int i = 0; i < kRecords; ++i) f.push_back(frame(i, start, radius));
    return f;
}

// The builder starts from the record itself, so a change of solution time leaves the time tag and
// the position as they were.
void set_solution(navinput& r, double sec) {
    RecordBuilder b(r);
    r = gps_solution(b, sec);
}
void set_position(navinput& r, float x, float y, float z) { r = RecordBuilder(r).gps_position(x, y, z); }

class ReadGpsTest : public ::testing::Test {
protected:
    // The accepted years must include 2003 for the clean file to pass; the tag tests step outside
    // this window with 1970 and 2093.
    void SetUp() override {
        qc = navqc{};
        qc.iyrmin = 1990;
        qc.iyrmax = 2050;
    }

    // Tests call this repeatedly with the same fixes object, so they rely on read_gps starting its
    // count afresh on each call. Only the call itself is captured, which keeps other output out of
    // the text compared.
    void run(const std::vector<navinput>& records, double scale = 1.0) {
        ::testing::internal::CaptureStdout();
        read_gps(records.data(), static_cast<int32_t>(records.size()), qc, scale, pmaglm, *fixes);
        out = ::testing::internal::GetCapturedStdout();
    }

    // Fix times of the base file without the given records (from 0).
    static std::vector<double> times_without(std::vector<int> skipped, double start = kStart) {
        // Leaving out record 4 gives ..., 43202.5, 43204.5, ...: the times close up in order, with
        // no gap kept for the refused record.
        std::vector<double> t;
        for (int i = 0; i < kRecords; ++i)
            if (std::find(skipped.begin(), skipped.end(), i) == skipped.end()) t.push_back(start + i - kGpsLag);
        return t;
    }
    // Only the first ngps entries count; slots beyond them may still hold values of an earlier
    // run.
    std::vector<double> fix_times() const { return {fixes->gpsec, fixes->gpsec + fixes->ngps}; }

    // Built from the returned values, so comparing it with the output checks wording, layout and
    // the absence of further messages, not the numbers themselves. The end line repeats the start
    // date, since its seconds are counted from that day.
    std::string summary() const {
        return fio::format_list({"READ_GPS:", fixes->ngps, "  valid GPS vectors"}) +
               fio::format_list({" starting at ", fixes->year, fixes->day, fixes->secst}) +
               fio::format_list({" ending   at ", fixes->year, fixes->day, fixes->secend});
    }

    navqc qc;
    // The 7090 km circle lies 20 km inside either limit, far more than float rounding can shift
    // it.
    double pmaglm[2] = {7070.0, 7110.0};
    std::unique_ptr<GpsFixes> fixes = std::make_unique<GpsFixes>();
    std::string out;
};

TEST_F(ReadGpsTest, CleanFileGivesOneFixPerFrame) {
    const auto records = file();
    run(records);
    // The loop below reads kRecords slots, so a wrong count has to stop the test here.
    ASSERT_EQ(fixes->ngps, kRecords);
    EXPECT_EQ(fixes->year, 2003);
    EXPECT_EQ(fixes->day, 45);
    EXPECT_EQ(fixes->secst, kStart - kGpsLag);  // lowered to the first solution
    // The end is the last scan line, 43219, not the last solution, 43218.5.
    EXPECT_EQ(fixes->secend, kStart + kRecords - 1);
    EXPECT_EQ(fix_times(), times_without({}));
    for (int n = 0; n < kRecords; ++n) {
        EXPECT_EQ(fixes->nsig[n], 6);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(fixes->gpsvec[n][c], static_cast<double>(records[n].scana[ZZ_SCANA_GPSPOS + c]));
            EXPECT_EQ(fixes->gpsvec[n][c + 3], static_cast<double>(records[n].scana[ZZ_SCANA_GPSVEL + c]));
        }
    }
    EXPECT_EQ(out, summary());
}

using Change = std::function<void(navinput&)>;

Change satellites(int n) {
    return [n](navinput& r) { r.scdis[ZZ_SCDIS_GPSNSAT] = static_cast<int8_t>(n); };
}
Change solution_at(double sec) {
    return [sec](navinput& r) { set_solution(r, sec); };
}
Change position(float x, float y, float z) {
    return [=](navinput& r) { set_position(r, x, y, z); };
}

// Changes to record 5 (index 4), judged after the first fix.
TEST_F(ReadGpsTest, LaterRecordsAcceptance) {
    // Ordering comparisons with NaN are false, so a check that only rejects values below or above
    // a limit would let it through; both the time and the magnitude are tried.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double line5 = kStart + 4;  // latest scan line once record 5 is seen
    struct Case {
        const char* what;
        Change change;
        bool used;
        bool invalid_date;
        double time = kStart + 4 - kGpsLag;  // fix time when used
    };
    // A solution time outside the span seen so far is reported as an invalid date; the other
    // refusals are silent. The upper bound is the latest scan line up to this record: 43205 is
    // refused at record 5 although the file later reaches 43219. Both magnitude limits are
    // inclusive.
    const std::vector<Case> cases = {
        {"3 satellites", satellites(3), false, false},
        {"4 satellites", satellites(4), true, false},
        {"same solution as the record before", solution_at(kStart + 3 - kGpsLag), false, false},
        {"unusable record", [](navinput& r) { r.recflag = 1; }, false, false},
        {"minor frame 2", [](navinput& r) { r.mfword = 256; }, false, false},
        {"1 s after the last scan line", solution_at(line5 + 1.0), false, true},
        {"at the last scan line", solution_at(line5), true, false, line5},
        {"before the first solution", solution_at(kStart - 1.0), false, true},
        {"month 13", [](navinput& r) { r.scdis[ZZ_SCDIS_GPSMON] = 13; }, false, true},
        {"fraction NaN", [=](navinput& r) { r.scana[ZZ_SCANA_GPSFSEC] = nan; }, false, true},
        {"magnitude 7070", position(0.0f, 7070.0f, 0.0f), true, false},
        {"magnitude 7110", position(0.0f, 0.0f, -7110.0f), true, false},
        {"magnitude 7069.9", position(7069.9f, 0.0f, 0.0f), false, false},
        {"magnitude 7110.1", position(7110.1f, 0.0f, 0.0f), false, false},
        {"position NaN", position(nan, 0.0f, 0.0f), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh file for each case keeps changes from piling up.
        auto records = file();
        c.change(records[4]);
        run(records);
        std::vector<double> expected = times_without(c.used ? std::vector<int>{} : std::vector<int>{4});
        // This differs from the base time only for the solution at the scan line, 43204 instead of
        // 43203.5.
        if (c.used) expected[4] = c.time;
        EXPECT_EQ(fix_times(), expected);
        if (!c.used) {
            // A rejected fix leaves its slot to the next one.
            EXPECT_EQ(fixes->gpsvec[4][1], static_cast<double>(records[5].scana[ZZ_SCANA_GPSPOS + 1]));
        }
        EXPECT_EQ(out.find("Invalid date") != std::string::npos, c.invalid_date) << out;
        EXPECT_EQ(fixes->secst, kStart - kGpsLag);
        EXPECT_EQ(fixes->secend, kStart + kRecords - 1);
    }
}

TEST_F(ReadGpsTest, InvalidDateLine) {
    auto records = file();
    // A real calendar date, but five days past the file, so it is reported just like month 13. The
    // message counts records from 1, hence 7 for index 6.
    records[6] = RecordBuilder(records[6]).gps_date(2003, 2, 20);
    run(records);
    const std::string line =
        fio::format_list({"READ_GPS:  Invalid date", 2003, 2, 20, " record", 7});
    EXPECT_EQ(out, line + summary());
    EXPECT_EQ(fixes->ngps, kRecords - 1);
}

// Changes to the first records, judged while the first fix is sought.
TEST_F(ReadGpsTest, FirstFix) {
    struct Case {
        const char* what;
        Change change;  // applied to record 1
        double secst;
        std::vector<int> unused;
        double first_time = kStart - kGpsLag;
    };
    // The first fix may precede the first scan line, by 8 s but not by 11 s, and then lowers the
    // start to 43192. A solution equal to the scan line is refused here, unlike for later records.
    // When record 1 gives no fix, its tag still opens the span at 43200, and record 2 at 43200.5
    // does not lower it.
    const std::vector<Case> cases = {
        {"8 s before the first scan line", solution_at(kStart - 8.0), kStart - 8.0, {}, kStart - 8.0},
        {"11 s before", solution_at(kStart - 11.0), kStart, {0}, kStart + 1 - kGpsLag},
        {"equal to the last scan line", solution_at(kStart), kStart, {0}, kStart + 1 - kGpsLag},
        {"3 satellites", satellites(3), kStart, {0}, kStart + 1 - kGpsLag},
        {"unusable record", [](navinput& r) { r.recflag = 5; }, kStart, {0}, kStart + 1 - kGpsLag},
        // The withdrawn fix keeps the span it lowered.
        {"8 s before, magnitude too small",
         [](navinput& r) { set_solution(r, kStart - 8.0); set_position(r, 7000.0f, 0.0f, 0.0f); }, kStart - 8.0,
         {0}, kStart + 1 - kGpsLag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto records = file();
        c.change(records[0]);
        run(records);
        std::vector<double> expected = times_without(c.unused);
        expected[0] = c.first_time;
        EXPECT_EQ(fix_times(), expected);
        EXPECT_EQ(fixes->secst, c.secst);
        EXPECT_EQ(out, summary());  // first-fix rejections are silent
    }
}

// The scale applies to positions before the magnitude check, and not to velocities. Unscaled,
// 7090000 lies far above the 7110 limit, so the second run must leave no fix.
TEST_F(ReadGpsTest, PositionScale) {
    const auto records = file(kStart, kRadius * 1000.0f);  // positions in metres
    run(records, 0.001);
    ASSERT_EQ(fixes->ngps, kRecords);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(fixes->gpsvec[7][c], static_cast<double>(records[7].scana[ZZ_SCANA_GPSPOS + c]) * 0.001);
        EXPECT_EQ(fixes->gpsvec[7][c + 3], static_cast<double>(records[7].scana[ZZ_SCANA_GPSVEL + c]));
    }
    run(records, 1.0);
    EXPECT_EQ(fixes->ngps, 0);
}

TEST_F(ReadGpsTest, FileAcrossMidnight) {
    // Frames 0 to 9 fall on day 45 and 10 to 19 on day 46; the end is 86409 and the last fix
    // 86408.5, still counted from day 45.
    const double start = 86390.0;
    run(file(start));
    EXPECT_EQ(fixes->day, 45);
    EXPECT_EQ(fixes->secend, start + kRecords - 1);
    EXPECT_EQ(fix_times(), times_without({}, start));
    EXPECT_GT(fixes->gpsec[kRecords - 1], 86400.0);
}

// A corrupted time tag must not stretch the span or feed the fit.
TEST_F(ReadGpsTest, ImplausibleTagsTakeNoPart) {
    struct Case {
        const char* what;
        Change change;
        bool kept = false;
    };
    // A tag can fail by its own range or by its distance from the rest of the file: 2004 is an
    // accepted year but far from the other records. Two days off is still kept, three is not.
    const std::vector<Case> cases = {
        {"year before iyrmin", [](navinput& r) { r.iyear = 1970; }},
        {"year after iyrmax", [](navinput& r) { r.iyear = 2093; }},
        {"next year", [](navinput& r) { r.iyear = 2004; }},
        {"day 0", [](navinput& r) { r.iday = 0; }},
        {"day 367", [](navinput& r) { r.iday = 367; }},
        {"negative millisecond", [](navinput& r) { r.msec = -1; }},
        {"millisecond past the day", [](navinput& r) { r.msec = 86400001; }},
        {"three days late", [](navinput& r) { r.iday = 48; }},
        {"three days early", [](navinput& r) { r.iday = 42; }},
        {"two days late", [](navinput& r) { r.iday = 47; }, true},
    };
    for (const Case& c : cases) {
        // Record 1 is tried as well because the span normally starts from it; a bad tag there must
        // not become the reference for the others.
        for (int at : {9, 0}) {
            SCOPED_TRACE(std::string(c.what) + (at == 0 ? " at record 1" : " in the middle"));
            auto records = file();
            c.change(records[at]);
            run(records);
            if (c.kept) {
                if (at == 9) {
                    // A kept tag does stretch the span: day 47 at 43209 s gives 216009.
                    EXPECT_EQ(fixes->secend, 2 * 86400.0 + kStart + 9);
                    EXPECT_EQ(fixes->ngps, kRecords);
                }
                continue;
            }
            EXPECT_EQ(fixes->year, 2003);  // from record 2 when record 1 is corrupted
            EXPECT_EQ(fixes->day, 45);
            // The record's own solution is intact, yet it is dropped along with the tag.
            EXPECT_EQ(fix_times(), times_without({at}));
            EXPECT_EQ(fixes->secst, at == 0 ? kStart + 1 - kGpsLag : kStart - kGpsLag);
            EXPECT_EQ(fixes->secend, kStart + kRecords - 1);
            EXPECT_EQ(out, summary());
        }
    }
}

TEST_F(ReadGpsTest, WithoutAnyPlausibleTagEveryRecordCounts) {
    // With no tag left to judge by, the records are used as they are, and the result equals that
    // of the clean file.
    qc.iyrmin = qc.iyrmax = 0;  // no year accepted
    auto records = file();
    run(records);
    EXPECT_EQ(fixes->ngps, kRecords);
    EXPECT_EQ(fixes->secst, kStart - kGpsLag);
    EXPECT_EQ(fixes->secend, kStart + kRecords - 1);
}

}  // namespace
}  // namespace zuzivurez::orbit
