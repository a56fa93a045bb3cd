/*
 * Runs short, artificial telemetry segments through kivnav and checks the line blocks, the tilt
 * record, the printed text and the debug files that come back. Tests start from quiet frames,
 * spoil chosen fields, and call the driver through the fixture, which captures standard output.
 * The caller's storage is filled with known values beforehand, so that a word the driver should
 * leave alone can be told from one it wrote. The context lives as long as the test, so working
 * storage from one run is still there in the next; some tests depend on that, and on calling
 * reset_outputs() between runs. The last test feeds seeded random damage through one context for a
 * thousand segments.
 */
#include "driver/kivnav.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "sibling/text_io/fortran_io.h"
#include "support/record_builder.h"
#include "support/segment_inputs.h"
#include "support/test_files.h"

namespace zuzivurez::driver {
namespace {

namespace fs = std::filesystem;

// Stands for the frame types that carry one scan line, against the five lines of a GAC frame. Line
// counts in the tests follow from this: three such frames give 3 lines, two GAC frames give 10.
constexpr int16_t kLac = 13;
// Words the driver must leave alone carry these values in.
constexpr float kUntouchedWord = -1234.5f;
// Differs from the flag values the tests put in or expect back, so finding it in a block means
// that the driver did not write that flag.
constexpr int32_t kUntouchedFlag = 77;
// Negative, so it cannot be mistaken for a line count or a number of tilt ranges. A refused
// segment sets the line count to 0 but leaves the tilt count at this value.
constexpr int32_t kUntouchedCount = -99;

using zuzivurez::testing::RecordBuilder;

// A quiet frame: every sensor usable and measured half a second before the
// frame tag, the instrument at nadir.
navinput quiet_frame(int16_t dtype, int32_t msec) {
    // The readings for a tilt of zero are worked out once and shared by later calls, which matters
    // to the tests that build thousands of frames.
    static const auto nadir = [] {
        std::pair<float, float> v;
        zuzivurez::testing::tilt_readings_for(sibling::GConst{}, 0.0f, v.first, v.second);
        return v;
    }();
    // The sensor times move with the frame tag, so a segment of such frames keeps the same
    // half-second lead throughout. Tests that want a fault change the finished record instead of
    // this recipe.
    RecordBuilder b;
    b.time(2004, 100, msec).dtype(dtype).minor_frame(1).attitude(0.1f, -0.2f, 0.05f);
    for (int s = 1; s <= 3; ++s) b.sun(s, 30.0f, -12.0f, 3, msec - 500);
    for (int s = 1; s <= 2; ++s) b.scanner(s, 95.0f, 170.0f, msec - 500);
    b.tilt_all(zuzivurez::testing::kTiltNadir, nadir.first, nadir.second);
    return b.build();
}

// A segment of quiet frames with good tags, 2004 day 100 from 12:00 on
// unless another first tag is given.
std::vector<navinput> segment(int nrec, int16_t dtype, int32_t first_msec = 43200000) {
    // Whole milliseconds nearest to the real frame spacing: five GAC lines of 2/3 s make 3.333 s,
    // and one line of 1/6 s makes 0.167 s. The longest accepted GAC segment, 3200 frames, thus
    // lasts about 2 h 58 min from 12:00 and stays inside the fixture's orbit table and the same
    // day.
    const int32_t step_ms = dtype == ZZ_DTYPE_GAC ? 3333 : 167;
    std::vector<navinput> r;
    for (int i = 0; i < nrec; ++i) r.push_back(quiet_frame(dtype, first_msec + i * step_ms));
    return r;
}

// The search resumes one character after the last hit, so the count is of occurrences anywhere in
// the text, not of whole lines.
int count_of(const std::string& text, const std::string& line) {
    int n = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
}

// A file that cannot be opened reads as an empty string, just as an empty file does. A non-empty
// result therefore also shows that the file exists.
std::string read_file(const char* name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Output storage of the caller, filled with recognisable values, and a
// fresh context; every test runs in an empty working directory.
class Kivnav : public ::testing::Test {
protected:
    // The driver writes its debug files under relative names, so the process moves into the
    // temporary directory first. The alignment is the identity and the tilt axis is the third one,
    // which keeps instrument and body axes together at zero tilt. Debug output starts switched
    // off, and tests that want it raise the level themselves.
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(dir_);
        ctl_.dbglvl = 0;
        ctl_.algnmat[0][0] = ctl_.algnmat[1][1] = ctl_.algnmat[2][2] = 1.0f;
        ctl_.tiltaxis[2] = 1.0f;
        // From 11:50 of 2004 day 100 for four hours, the node at 12:00.
        zuzivurez::testing::circular_orbit(*orb_, 2004, 100, 42600.0, 43200.0, 241);
        reset_outputs();
    }
    // The old directory is restored here, before the members are destroyed, so the process is no
    // longer inside the temporary directory when tmp_ goes away.
    void TearDown() override {
        fs::current_path(previous_);
    }

    // Call this before a further run in the same test, or the results of the earlier run could
    // pass for new ones. It resets neither the context nor the tilt states and ranges, so the
    // driver's working storage carries over.
    void reset_outputs() {
        for (navblk& block : blocks_) fill_block(block);
        for (float& t : tilt_->tilt) t = kUntouchedWord;
        tilt_->ntlts = kUntouchedCount;
        nlines_ = kUntouchedCount;
        xnode_ = kUntouchedWord;
        tnode_ms_ = kUntouchedCount;
    }

    // The 27 words before the flags are filled as one float array, each with its own value: word 1
    // holds -1234.5, word 10 (the first of att) -1225.5, word 27 -1208.5. Distinct values also
    // reveal words that were moved, not just overwritten.
    static void fill_block(navblk& b) {
        float* words = reinterpret_cast<float*>(&b);
        for (int w = 0; w < 27; ++w) words[w] = kUntouchedWord + static_cast<float>(w);
        for (int32_t& f : b.navflg) f = kUntouchedFlag;
    }

    // Runs the segment with standard output captured.
    std::string navigate(const std::vector<navinput>& records, int32_t nrec = -1) {
        // The default of -1 means the size of the vector. A positive count is passed as it stands,
        // so a test can claim more records than it holds.
        if (nrec < 0) nrec = static_cast<int32_t>(records.size());
        ::testing::internal::CaptureStdout();
        kivnav(*ctx_, qc_, ctl_, records.empty() ? nullptr : records.data(), nrec, *orb_,
               nlines_, blocks_.data(), *tilt_, xnode_, tnode_ms_);
        return ::testing::internal::GetCapturedStdout();
    }

    // Words first .. last (1-based) of the block still hold what the
    // caller put there.
    bool words_untouched(int32_t line, int first, int last) const {
        // Exact comparison is right here: the fill values are multiples of one half and are
        // represented exactly in a float, so an unwritten word compares equal to the last bit.
        const float* words = reinterpret_cast<const float*>(&blocks_[line]);
        for (int w = first - 1; w < last; ++w) {
            if (words[w] != kUntouchedWord + static_cast<float>(w)) return false;
        }
        return true;
    }
    bool words_1_to_27_untouched(int32_t line) const { return words_untouched(line, 1, 27); }

    // A refused segment has no line and leaves every block, the tilt
    // record and the working directory as they were.
    void expect_refused_untouched() const {
        // The line count is the one output a refusal does set. Since the directory must be empty
        // too, this check has to come before any accepted run with debug output in the same test.
        EXPECT_EQ(nlines_, 0);
        EXPECT_EQ(tilt_->ntlts, kUntouchedCount);
        // The walk covers the whole array, including the spare blocks past the capacity. An ASSERT
        // that fails here leaves this method but not the calling test.
        for (std::size_t l = 0; l < blocks_.size(); ++l) {
            ASSERT_TRUE(words_1_to_27_untouched(static_cast<int32_t>(l))) << l;
            for (int32_t f : blocks_[l].navflg) ASSERT_EQ(f, kUntouchedFlag) << l;
        }
        EXPECT_TRUE(files_in_directory().empty());
    }

    // Directory iteration has no defined order, so the names are sorted to make the result
    // comparable.
    std::vector<std::string> files_in_directory() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::unique_ptr<Context> ctx_ = make_context();
    std::unique_ptr<orbdata> orb_ = std::make_unique<orbdata>();
    std::unique_ptr<tiltblk> tilt_ = std::make_unique<tiltblk>();
    // Ten blocks more than the capacity, so that the block just after the last line can be
    // inspected even for a full segment.
    std::vector<navblk> blocks_ = std::vector<navblk>(ZZ_MAX_LINES + 10);
    navqc qc_ = zuzivurez::testing::reported_attitude_limits();
    navctl ctl_{};
    int32_t nlines_ = 0;
    float xnode_ = 0.0f;
    int32_t tnode_ms_ = 0;

private:
    // Must be declared before dir_, whose initialiser asks it for the path; members are
    // initialised in order of declaration.
    zuzivurez::testing::TempDir tmp_;
    fs::path dir_ = tmp_.path();
    fs::path previous_;
};

// Flags of a frame have to reach each of its lines, and no line of the next frame. Both frame
// types are run, because they spread flags over five lines and over one.
TEST_F(Kivnav, EveryLineStartsWithTheFlagsOfItsFrame) {
    struct Case {
        int16_t dtype;
        int nrec;
        int32_t nlines;
    };
    for (const Case& c : {Case{ZZ_DTYPE_GAC, 2, 10}, Case{kLac, 3, 3}}) {
        reset_outputs();
        auto records = segment(c.nrec, c.dtype);
        for (int i = 0; i < c.nrec; ++i) {
            // Makes a value that names its origin: flag 3 of the second frame is 10 * 2 + 3 = 23.
            // None of these values is 1, so flag 1 does not mark the frame as failed.
            for (int k = 0; k < 8; ++k) records[i].navflg[k] = 10 * (i + 1) + k + 1;
        }
        const std::string out = navigate(records);
        ASSERT_EQ(nlines_, c.nlines) << out;
        const int nper = c.nlines / c.nrec;
        for (int32_t l = 0; l < c.nlines; ++l) {
            for (int k = 0; k < 8; ++k) {
                // Flags 5 and 7 become the line's attitude and tilt flags.
                const int32_t expected = k == 4 || k == 6 ? 0 : 10 * (l / nper + 1) + k + 1;
                // For GAC line index 7 the frame is 7 / 5 = 1, so flag 3 must read 10 * (1 + 1) +
                // 2 + 1 = 23.
                EXPECT_EQ(blocks_[l].navflg[k], expected) << l << " " << k;
            }
        }
        // Lines past the segment are not the driver's.
        EXPECT_EQ(blocks_[c.nlines].navflg[0], kUntouchedFlag);
        // The segment rests at nadir: one tilt range over all its lines.
        EXPECT_EQ(tilt_->ntlts, 1);
        EXPECT_EQ(tilt_->tltstate[0], 0);
        // Tilt ranges count lines from 1 and include both ends, unlike the zero-based index into
        // the blocks.
        EXPECT_EQ(tilt_->tltrange[0][0], 1);
        EXPECT_EQ(tilt_->tltrange[0][1], c.nlines);
    }
}

// A failed input frame causes a notice but does not stop navigation, and its flag stays with its
// own line. Two frames are marked so that a notice printed per frame would show up as a second
// occurrence.
TEST_F(Kivnav, NavigationFailureOfAnInputLineIsReportedOncePerCall) {
    auto records = segment(4, kLac);
    records[1].navflg[0] = 1;
    records[3].navflg[0] = 1;
    std::string out = navigate(records);
    const std::string notice = " Navfail flag set in input data\n";
    ASSERT_NE(out.find(notice), std::string::npos) << out;
    // First and last occurrence coincide, which means that there is exactly one.
    EXPECT_EQ(out.find(notice), out.rfind(notice));
    EXPECT_EQ(nlines_, 4);
    EXPECT_EQ(blocks_[1].navflg[0], 1);
    EXPECT_EQ(blocks_[2].navflg[0], 0);

    // Only the value 1 marks a failed frame; the next segment is clean.
    records[1].navflg[0] = 2;
    records[3].navflg[0] = 0;
    out = navigate(records);
    EXPECT_EQ(out.find("Navfail"), std::string::npos) << out;
    EXPECT_EQ(blocks_[1].navflg[0], 2);
}

// The text is compared to the character, since column widths are part of what is pinned. The
// reference second is 43201, not 43200, because a line's time is its frame tag plus one second.
TEST_F(Kivnav, SegmentReportGoesToStandardOutputAndTheDebugFile) {
    ctl_.dbglvl = 1;
    const std::string out = navigate(segment(2, ZZ_DTYPE_GAC));
    const std::string report =
        " kivnav: gaclac, ntim, nlines =\n"
        "      1      2     10\n"
        "\n"
        "  reference time (year, day, sec)=\n"
        "   2004.0000    100.0000  43201.0000\n"
        "\n";
    EXPECT_EQ(out.substr(0, report.size()), report);
    EXPECT_EQ(out.substr(report.size(), 37), " KIVNAV: using S/C provided attitude\n");
    // Line times: the frame tags 3.333 s apart, the lines between them
    // 2/3 s apart; then the fitted attitude of every line.
    const std::string kivnav_out = read_file("kivnav.out");
    EXPECT_EQ(kivnav_out.substr(0, report.size()), report);
    EXPECT_EQ(kivnav_out.substr(report.size(), 240),
              "        1        0.0000\n"
              "        2        0.6667\n"
              "        3        1.3333\n"
              "        4        2.0000\n"
              "        5        2.6667\n"
              "        6        3.3330\n"
              "        7        3.9997\n"
              "        8        4.6663\n"
              "        9        5.3330\n"
              "       10        5.9997\n");
    // The rest of the file is compared as a whole, so extra text after the attitude table would
    // fail as well.
    EXPECT_EQ(kivnav_out.substr(report.size() + 240),
              "\n\n Fitted yaw, roll, pitch follows\n" + [] {
                      std::string lines;
                      for (int l = 0; l < 10; ++l) {
                          lines += "      0   0.1000000  -0.2000000   0.0500000\n";
                      }
                      return lines;
                  }());
}

// The level 0 run shows that the failure message is the sole output; the level 1 run comes second
// because the files it leaves are read after the loop.
TEST_F(Kivnav, TimeFailureFlagsEveryLineAndWritesNothingElse) {
    for (int32_t dbglvl : {0, 1}) {
        reset_outputs();
        ctl_.dbglvl = dbglvl;
        auto records = segment(3, ZZ_DTYPE_GAC);
        for (navinput& r : records) r.msec = -1;
        records[0].navflg[2] = 1;
        const std::string out = navigate(records);
        EXPECT_EQ(out, " PROCTIM: no unflagged tag second values found\n") << dbglvl;
        ASSERT_EQ(nlines_, 15);
        for (int32_t l = 0; l < 15; ++l) {
            EXPECT_EQ(blocks_[l].navflg[0], 1) << l;
            EXPECT_EQ(blocks_[l].navflg[5], 1) << l;
            EXPECT_EQ(blocks_[l].navflg[2], l < 5 ? 1 : 0) << l;
            EXPECT_EQ(blocks_[l].navflg[1], 0) << l;
            EXPECT_TRUE(words_1_to_27_untouched(l)) << l;
            EXPECT_EQ(tilt_->tilt[l], kUntouchedWord) << l;
        }
        EXPECT_EQ(xnode_, kUntouchedWord);
        EXPECT_EQ(tnode_ms_, kUntouchedCount);
    }
    // The debug files of the failed run show what the caller's blocks held.
    EXPECT_EQ(read_file("kivnav.out"), "");
    std::string navblk_out;
    std::string tilt_out;
    for (int32_t l = 0; l < 15; ++l) {
        // The expected text is built from the blocks themselves, whose words are still the fill
        // values, and with the same formatting library the literal check below then pins.
        const navblk& b = blocks_[l];
        navblk_out += fio::format("(2x,3f13.4,3f13.7)", {b.scpos[0], b.scpos[1], b.scpos[2],
                                                         b.att[0], b.att[1], b.att[2]});
        tilt_out += fio::format_list({l + 1, tilt_->tilt[l]});
    }
    EXPECT_EQ(read_file("navblk.out"), navblk_out);
    // A hand-written first line keeps the comparison from resting on the formatter alone. Two
    // blanks, six fields of 13 characters and the newline give 81 characters; the last three
    // numbers fill their fields, hence no gaps between them.
    EXPECT_EQ(navblk_out.substr(0, 81),
              "     -1234.5000   -1233.5000   -1232.5000"
              "-1225.5000000-1224.5000000-1223.5000000\n");
    EXPECT_EQ(read_file("tilt.out"), tilt_out);
}

TEST_F(Kivnav, DebugFileThatCannotBeCreatedIsSkipped) {
    ctl_.dbglvl = 1;
    // A directory that already has the name makes creating the file fail, whatever the user's
    // permissions.
    fs::create_directory("navblk.out");
    const std::string out = navigate(segment(3, kLac));
    EXPECT_NE(out.find(" Unable to create debug file navblk.out\n"), std::string::npos) << out;
    EXPECT_EQ(nlines_, 3);
    // The missing debug file must not turn into an error status of the run, and the other two
    // files are still expected in full.
    EXPECT_EQ(ctx_->driver.iret, 0);
    EXPECT_NE(read_file("kivnav.out"), "");
    EXPECT_EQ(read_file("tilt.out"), fio::format_list({1, tilt_->tilt[0]}) +
                                         fio::format_list({2, tilt_->tilt[1]}) +
                                         fio::format_list({3, tilt_->tilt[2]}));
}

TEST_F(Kivnav, DebugLevelZeroCreatesNoFile) {
    navigate(segment(3, kLac));
    auto bad = segment(3, kLac);
    bad[0].iyear = 1900;
    bad[1].iyear = 1900;
    bad[2].iyear = 1900;
    navigate(bad);
    // Looking once at the end covers both runs, since a file left by either would still be there.
    EXPECT_TRUE(files_in_directory().empty());
}

TEST_F(Kivnav, SegmentsBeyondTheCapacityAreRefusedUntouched) {
    struct Case {
        int16_t dtype;
        int nrec;
        bool refused;
    };
    // Debug output is on so that a refusal coming too late would leave files behind and be caught.
    ctl_.dbglvl = 1;
    // Refused segments first: they must leave the directory empty.
    // A count no caller can hold: only the first record is looked at.
    for (int16_t dtype : {static_cast<int16_t>(ZZ_DTYPE_GAC), kLac}) {
        reset_outputs();
        // Only one record really exists, so the driver must decide from the first frame type and
        // the count. For GAC the line count would be 5 * 2147483647 = 10737418235, far beyond 32
        // bits, so it must not be formed in an int32_t.
        const std::string out = navigate(segment(1, dtype), 2147483647);
        EXPECT_EQ(out.rfind(" KIVNAV: segment of ", 0), 0u) << out;
        expect_refused_untouched();
    }
    // Both sides of the limit: 3200 GAC frames are exactly 16000 lines and pass, while 3201 make
    // 16005 and are refused. For single-line frames the step is from 16000 to 16001.
    for (const Case& c : {Case{ZZ_DTYPE_GAC, 3201, true}, Case{kLac, 16001, true},
                          Case{ZZ_DTYPE_GAC, 3200, false}, Case{kLac, 16000, false}}) {
        reset_outputs();
        const int32_t lines = c.nrec * (c.dtype == ZZ_DTYPE_GAC ? 5 : 1);
        auto records = segment(c.nrec, c.dtype);
        const std::string out = navigate(records);
        if (!c.refused) {
            EXPECT_EQ(nlines_, lines);
            continue;
        }
        EXPECT_EQ(out, " KIVNAV: segment of " + std::to_string(lines) +
                           " scan lines exceeds the capacity of 16000\n");
        expect_refused_untouched();
    }
}

// The empty vector becomes a null record pointer, so the driver must not look at a first record
// when the count is zero. Time processing reports the failure, and with no lines there is no block
// to flag.
TEST_F(Kivnav, SegmentWithoutRecordsFailsInTimeProcessing) {
    for (int32_t nrec : {0, -5}) {
        reset_outputs();
        const std::string out = navigate({}, nrec);
        EXPECT_EQ(out, " PROCTIM: no unflagged tag second values found\n") << nrec;
        EXPECT_EQ(nlines_, 0);
        EXPECT_EQ(blocks_[0].navflg[0], kUntouchedFlag);
        EXPECT_EQ(tilt_->ntlts, kUntouchedCount);
    }
}

// The C entry takes its arguments by address and no context, so the run does not use the fixture's
// ctx_. The report opens the output even at debug level 0.
TEST_F(Kivnav, CEntryNavigatesThroughTheProcessContext) {
    auto records = segment(2, ZZ_DTYPE_GAC);
    records[1].navflg[3] = 1;
    const int32_t nrec = 2;
    ::testing::internal::CaptureStdout();
    ::kivnav(&qc_, &ctl_, records.data(), &nrec, orb_.get(), &nlines_, blocks_.data(),
             tilt_.get(), &xnode_, &tnode_ms_);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, 32), " kivnav: gaclac, ntim, nlines =\n");
    EXPECT_EQ(nlines_, 10);
    EXPECT_EQ(blocks_[4].navflg[3], 0);
    EXPECT_EQ(blocks_[5].navflg[3], 1);
}

TEST_F(Kivnav, OrbitMissingAtTheFirstOrLastLineFlagsEveryLineAndStops) {
    // The orbit table runs from 11:50:00 to 15:50:00; a line's time is its
    // frame tag plus one second.
    struct Case {
        const char* name;
        int16_t dtype;
        int32_t first_msec;
        const char* message;
        int messages;
    };
    // Lines before the table are reported one by one, those after it once. LAC tags from 42598.5 s
    // give lines at 42599.5, 42599.667 and 42599.834 before the start at 42600, then 42600.001
    // inside, hence 3 messages. With GAC the second line is already at 42600.167, hence 1. The
    // last GAC case has eleven lines past 57000 s and still prints one message.
    const Case cases[] = {
        {"LAC starting 0.5 s before the table", kLac, 42598500,
         " Scan line times before available orbit data\n", 3},
        {"GAC starting 0.5 s before the table", ZZ_DTYPE_GAC, 42598500,
         " Scan line times before available orbit data\n", 1},
        {"LAC ending after the table", kLac, 56998500,
         " Scan line times after available orbit data\n", 1},
        {"GAC ending after the table", ZZ_DTYPE_GAC, 56990000,
         " Scan line times after available orbit data\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_outputs();
        auto records = segment(5, c.dtype, c.first_msec);
        // The value 4 in flag 8 shows that input flags survive this failure too, next to flags 1
        // and 2, which it raises.
        for (navinput& r : records) r.navflg[ZZ_FLAG_DEGRADED] = 4;
        const std::string out = navigate(records);
        EXPECT_EQ(count_of(out, c.message), c.messages) << out;
        // The attitude notice must be absent: the driver stops before it selects an attitude.
        EXPECT_EQ(out.find(" KIVNAV: using"), std::string::npos) << out;
        ASSERT_EQ(nlines_, c.dtype == ZZ_DTYPE_GAC ? 25 : 5);
        for (int32_t l = 0; l < nlines_; ++l) {
            const int32_t expected[8] = {1, 1, 0, 0, 0, 0, 0, 4};
            for (int k = 0; k < 8; ++k) EXPECT_EQ(blocks_[l].navflg[k], expected[k]) << l;
            EXPECT_TRUE(words_1_to_27_untouched(l)) << l;
            EXPECT_EQ(tilt_->tilt[l], kUntouchedWord) << l;
        }
        EXPECT_EQ(xnode_, kUntouchedWord);
        EXPECT_EQ(tnode_ms_, kUntouchedCount);
        // Telemetry extraction ran before: the tilt ranges are written.
        EXPECT_EQ(tilt_->ntlts, 1);
    }
}

// Compares a failed attitude with a segment that truly reports zero. A match to the bit shows that
// the failure falls back to zero attitude, not to the values the previous segment left in the
// context.
TEST_F(Kivnav, FailedReportedAttitudeFlagsEveryLineWithoutAnEarlierSegmentsAttitude) {
    struct Case {
        const char* name;
        int usable_record;  // 0-based; -1 for none
        const char* message;
    };
    const Case cases[] = {
        {"every report outside its limits", -1,
         " SC_ATT: no unflagged S/C based attitude values found\n"},
        {"a single report inside its limits", 2,
         " SC_ATT: no consistent pairs of S/C based attitude were        found\n"},
    };
    // The geometry of a segment whose reports all read zero.
    auto level = segment(6, kLac);
    for (navinput& r : level) r = RecordBuilder(r).attitude(0.0f, 0.0f, 0.0f).build();
    navigate(level);
    // A copy is needed because the later runs write into the same blocks.
    const std::vector<navblk> level_blocks(blocks_.begin(), blocks_.begin() + 6);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A good segment first leaves its attitude in the working storage.
        reset_outputs();
        // Uses the same context on purpose. If the next run reused the stored attitude, its roll
        // would come out as -0.2 and not 0.
        navigate(segment(6, kLac));
        ASSERT_EQ(blocks_[0].att[1], -0.2f);

        reset_outputs();
        auto records = segment(6, kLac);
        for (int i = 0; i < 6; ++i) {
            // Roll beyond its limit of 5 degrees.
            if (i != c.usable_record) {
                records[i] = RecordBuilder(records[i]).attitude(0.1f, 9.0f, 0.05f);
            }
        }
        const std::string out = navigate(records);
        EXPECT_EQ(count_of(out, c.message), 1) << out;
        ASSERT_EQ(nlines_, 6);
        for (int32_t l = 0; l < 6; ++l) {
            const navblk& b = blocks_[l];
            // Flags 1 and 5 are raised, yet the geometry words and the node are still written,
            // unlike after a time or orbit failure.
            const int32_t expected[8] = {1, 0, 0, 0, 1, 0, 0, 0};
            for (int k = 0; k < 8; ++k) EXPECT_EQ(b.navflg[k], expected[k]) << l;
            for (int k = 0; k < 3; ++k) EXPECT_EQ(b.att[k], 0.0f) << l;
            // The geometry is that of zero attitude, bit for bit.
            const navblk& z = level_blocks[l];
            for (int k = 0; k < 9; ++k) EXPECT_EQ(b.smat[k], z.smat[k]) << l;
            for (int k = 0; k < 6; ++k) EXPECT_EQ(b.coef[k], z.coef[k]) << l;
            EXPECT_EQ(tilt_->tilt[l], 0.0f) << l;
        }
        EXPECT_NE(xnode_, kUntouchedWord);
    }
}

// The quality limits pass no sun angle and no scanner reading, so the
// sensor path has nothing to measure: every line keeps the filter's
// propagated zero attitude, is flagged as without sun, earth and good
// attitude, and still gets its geometry words; the tilt flag replaces
// what the input carried.
TEST_F(Kivnav, SensorAttitudeWithoutUsableSensorsFlagsEveryLineAndFillsItsWords) {
    ctl_.attsel = 1;
    auto records = segment(3, ZZ_DTYPE_GAC);
    // Gives the middle frame a tilt flag that the telemetry does not support; the expected row
    // below has 0 there for its lines as well.
    records[1].navflg[ZZ_FLAG_TILT] = 6;
    const std::string out = navigate(records);
    EXPECT_NE(out.find(" KIVNAV: determining attitude from sensor data\n"), std::string::npos)
        << out;
    EXPECT_EQ(out.find(" KIVNAV: using"), std::string::npos) << out;
    ASSERT_EQ(nlines_, 15);
    for (int32_t l = 0; l < 15; ++l) {
        const navblk& b = blocks_[l];
        const int32_t expected[8] = {0, 0, 1, 1, 1, 0, 0, 1};
        for (int k = 0; k < 8; ++k) EXPECT_EQ(b.navflg[k], expected[k]) << l;
        for (int k = 0; k < 3; ++k) EXPECT_EQ(b.att[k], 0.0f) << l;
        // Words 1 to 3 are left out because the position is checked separately below. The call
        // returns false as soon as one word from 4 to 27 has changed.
        EXPECT_FALSE(words_untouched(l, 4, 27)) << l;
        EXPECT_NEAR(std::hypot(b.sundir[0], b.sundir[1], b.sundir[2]), 1.0f, 1e-5f) << l;
        EXPECT_NEAR(std::hypot(blocks_[l].scpos[0], blocks_[l].scpos[2]), 7078.0f, 0.01f) << l;
        EXPECT_EQ(tilt_->tilt[l], 0.0f) << l;
    }
    EXPECT_NE(xnode_, kUntouchedWord);
    EXPECT_NE(tnode_ms_, kUntouchedCount);
}

TEST_F(Kivnav, TiltChangeMarksItsLinesSmoothedAndLeavesTheOtherFlags) {
    // LAC lines 1/6 s apart: 20 at nadir, 30 moving at about 3.9 degrees
    // per second, 20 at the first tilted position.
    constexpr float kTilted = 19.5f;
    ctl_.tiltfix[0] = kTilted;
    const sibling::GConst g;
    auto records = segment(70, kLac);
    for (int i = 0; i < 70; ++i) {
        const int line = i + 1;
        int code = zuzivurez::testing::kTiltMoving;
        float angle = kTilted * static_cast<float>(line - 20) / 31.0f;
        if (line <= 20) {
            code = zuzivurez::testing::kTiltNadir;
            angle = 0.0f;
        } else if (line > 50) {
            code = zuzivurez::testing::kTiltFixed1;
            angle = kTilted;
        }
        float r22 = 0.0f, r23 = 0.0f;
        ASSERT_TRUE(zuzivurez::testing::tilt_readings_for(g, angle, r22, r23)) << line;
        records[i] = RecordBuilder(records[i])
                         .tilt_state(1, code)
                         .tilt_readings(1, r22, r23)
                         .navflg(3, 1)
                         .navflg(8, 9)
                         .build();
    }
    const std::string out = navigate(records);
    ASSERT_EQ(nlines_, 70) << out;
    int smoothed = 0;
    for (int32_t l = 0; l < 70; ++l) {
        const navblk& b = blocks_[l];
        const bool moving = l >= 20 && l < 50;
        EXPECT_EQ(b.navflg[ZZ_FLAG_TILT], moving ? 2 : 0) << l;
        smoothed += b.navflg[ZZ_FLAG_TILT] == 2;
        // Flag 7 is taken from the block because it was checked just above; the row is there to
        // show that flag 3 and the 9 in flag 8 come through unchanged.
        const int32_t expected[8] = {0, 0, 1, 0, 0, 0, b.navflg[ZZ_FLAG_TILT], 9};
        for (int k = 0; k < 8; ++k) EXPECT_EQ(b.navflg[k], expected[k]) << l;
        EXPECT_EQ(tilt_->tilt[l], ctx_->driver.tiltpr[l]) << l;
    }
    EXPECT_EQ(smoothed, 30);
    EXPECT_NEAR(tilt_->tilt[34], kTilted * 15 / 31.0f, 0.25f);
}

// Telemetry as it arrives from a damaged downlink: whole frames of random
// bytes, and good frames with single fields driven to their extremes.
class DamagedTelemetry {
public:
    // One generator feeds all choices, so the seed fixes the whole run for a given build. An added
    // or removed draw changes everything after it, and other standard libraries may draw
    // differently.
    explicit DamagedTelemetry(uint32_t seed) : rng_(seed) {}

    std::vector<navinput> segment_of(int nrec) {
        auto records = segment(nrec, pick({int16_t{ZZ_DTYPE_GAC}, kLac, int16_t(0), int16_t(-15)}));
        // Decided once for the segment: about a quarter are pure noise, the rest are good frames
        // with single fields changed.
        const bool random_bytes = one_in(4);
        for (navinput& r : records) {
            if (random_bytes) {
                unsigned char* bytes = reinterpret_cast<unsigned char*>(&r);
                // The noise covers the frame type as well, so records of one segment may disagree
                // about it.
                for (std::size_t b = 0; b < sizeof r; ++b) bytes[b] = byte();
            } else {
                mutate(r);
            }
        }
        return records;
    }

    navqc limits() {
        navqc qc = zuzivurez::testing::plausible_years();
        // A minimum of 2005 or a maximum of 2003 shuts out the year 2004 of the good frames, and
        // the integer extremes probe comparisons at the ends of the range.
        if (one_in(5)) qc.iyrmin = pick({std::numeric_limits<int32_t>::min(), 2005, 0});
        if (one_in(5)) qc.iyrmax = pick({std::numeric_limits<int32_t>::max(), 2003, -1});
        return qc;
    }

    float any_float() {
        // Mixes ordinary values with NaN, infinities and the ends of the float range, since a NaN
        // fails a range test differently from a number that is merely too large.
        return pick({std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                     -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::max(),
                     std::numeric_limits<float>::denorm_min(), -1.0e30f, 0.0f, 100.0f});
    }

    bool one_in(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_) == 0; }

private:
    template <class T>
    T pick(std::initializer_list<T> choices) {
        // The list must not be empty. Its entries are evaluated before the choice, so an
        // any_int32() among them uses up a draw even when another entry is picked.
        return *(choices.begin() +
                 std::uniform_int_distribution<std::size_t>(0, choices.size() - 1)(rng_));
    }
    unsigned char byte() { return static_cast<unsigned char>(rng_()); }
    int32_t any_int32() { return static_cast<int32_t>(rng_()); }
    int16_t any_int16() { return static_cast<int16_t>(rng_()); }

    // Each field has its own draw, so a frame may be hit in several places or in none.
    void mutate(navinput& r) {
        if (one_in(3)) {
            // Includes both sides of the day's length, 86400000 ms, besides the integer extremes
            // and a negative tag.
            r.msec = pick({std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                           -1, 86400000, 86400001, any_int32()});
        }
        if (one_in(4)) r.iyear = pick({std::numeric_limits<int16_t>::min(), int16_t(0), any_int16()});
        // Day 367 lies beyond even a leap year, while 101 is a valid day that disagrees with the
        // other frames of day 100.
        if (one_in(4)) r.iday = pick({int16_t(0), int16_t(367), int16_t(101), any_int16()});
        if (one_in(4)) r.mfword = any_int16();
        if (one_in(6)) r.recflag = any_int32();
        if (one_in(3)) r.scana[std::uniform_int_distribution<int>(0, 39)(rng_)] = any_float();
        if (one_in(3)) r.scdis[std::uniform_int_distribution<int>(0, 39)(rng_)] = int8_t(byte());
        if (one_in(2)) {
            const int k = std::uniform_int_distribution<int>(0, 4)(rng_);
            r.insana[k][ZZ_INSANA_TILT1 + (one_in(2) ? 1 : 0)] = any_float();
            // Half of the time the state is cut to 0 or 1, so that believable but inconsistent
            // tilt states occur and not just nonsense bytes.
            r.insdis[k][ZZ_INSDIS_TILTSTATE + std::uniform_int_distribution<int>(0, 2)(rng_)] =
                int8_t(byte() & (one_in(2) ? 1 : 0xff));
        }
        if (one_in(3)) r.navflg[std::uniform_int_distribution<int>(0, 7)(rng_)] = any_int32();
    }

    std::mt19937 rng_;
};

// Does not predict results for damaged data but checks what must hold regardless: the line count,
// the block after the last line, input flags that stay set, and finite times. All segments share
// one context, so leftovers of a bad segment may meet the next one.
TEST_F(Kivnav, DamagedTelemetryIsFlaggedNeverBreaksTheSegment) {
    DamagedTelemetry damage(20240611);
    // Mostly short segments; now and then a full or an oversized one.
    constexpr int kSegments = 1000;
    const int large[] = {3200, 16000, 3201, 16001};
    int frames = 0;
    int timed = 0;
    int untimed = 0;
    for (int seg = 0; seg < kSegments; ++seg) {
        // Segments 99, 199, 299 and 399 take the large sizes in turn, and the cycle repeats; the
        // others run from 1 to 37 frames. A size of 16000 is full for single-line frames but gives
        // 80000 lines, and a refusal, for GAC.
        const int nrec = seg % 100 == 99 ? large[seg / 100 % 4] : 1 + seg % 37;
        const auto records = damage.segment_of(nrec);
        qc_ = damage.limits();
        ctl_.dbglvl = damage.one_in(20) ? 1 : 0;
        ctl_.tiltfix[0] = damage.one_in(4) ? damage.any_float() : 20.0f;
        // The first record settles the lines per frame for the whole segment, even where later
        // records carry another type.
        const int nper = records[0].dtype == ZZ_DTYPE_GAC ? 5 : 1;
        const int32_t lines = nrec * nper;
        // The caller hands in one block per line, refused segments too.
        if (blocks_.size() <= static_cast<std::size_t>(lines)) blocks_.resize(lines + 1);
        // One block past the last line is filled too, to catch a write beyond the segment.
        for (int32_t l = 0; l <= lines; ++l) fill_block(blocks_[l]);
        nlines_ = kUntouchedCount;
        frames += nrec;

        const std::string out = navigate(records);
        if (lines > ZZ_MAX_LINES) {
            EXPECT_EQ(nlines_, 0) << seg;
            EXPECT_EQ(blocks_[0].navflg[0], kUntouchedFlag) << seg;
            // Refused segments count as neither timed nor untimed.
            continue;
        }
        ASSERT_EQ(nlines_, lines) << seg;
        EXPECT_EQ(blocks_[lines].navflg[0], kUntouchedFlag) << seg;
        // Time processing is taken as failed from its message in the output; the flags are then
        // checked against that.
        const bool time_failed = out.find(" PROCTIM:") != std::string::npos;
        ++(time_failed ? untimed : timed);
        for (int32_t l = 0; l < lines; ++l) {
            const navblk& b = blocks_[l];
            const navinput& frame = records[l / nper];
            // Flags 5 and 7 may be rewritten by the stages; the others
            // are only ever raised.
            for (int k : {0, 1, 2, 3, 5, 7}) {
                if (frame.navflg[k] != 0) {
                    // Demands that a raised flag is still non-zero, not that it keeps its value,
                    // since a stage may replace it.
                    ASSERT_NE(b.navflg[k], 0) << seg << " " << l;
                }
            }
            if (time_failed) {
                ASSERT_EQ(b.navflg[0], 1) << seg << " " << l;
                ASSERT_EQ(b.navflg[5], 1) << seg << " " << l;
            } else {
                ASSERT_TRUE(std::isfinite(ctx_->driver.time[l])) << seg << " " << l;
            }
        }
        if (!time_failed) {
            // Line times are counted from the first line, so it must be exactly zero whenever time
            // processing succeeds.
            EXPECT_EQ(ctx_->driver.time[0], 0.0) << seg;
            EXPECT_TRUE(std::isfinite(ctx_->driver.timref[2])) << seg;
        }
    }
    // Both roads through the driver were taken often.
    EXPECT_GT(frames, 5000);
    // Guards the generator itself: if a change made nearly all segments fail or nearly all
    // succeed, the checks above would say little about the other road.
    EXPECT_GT(timed, 50);
    EXPECT_GT(untimed, 50);
}

}  // namespace
}  // namespace zuzivurez::driver
