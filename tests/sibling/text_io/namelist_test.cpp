/*
 * Checks that read_namelist fills bound variables from a named group of a text file, and that what
 * write_namelist prints reads back to the same values. Group owns the variables with their
 * defaults and hands out a member table that refers to them, so whatever the file does not set
 * keeps its default. The read helper captures standard output around the call, because a fault is
 * reported there as well as by the false result.
 */
#include "sibling/text_io/namelist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "support/test_files.h"

namespace zuzivurez::fio {
namespace {

using zuzivurez::testing::TempDir;

// A group of every member type: values are compared exactly, since every
// number in these files has a shortest decimal form.
struct Group {
    // Six different defaults, so that an element the file skipped can be recognised by its value.
    double tol[6] = {1, 2, 3, 4, 5, 6};
    double scale = 1.0;
    float gain[2] = {0.5f, 0.25f};
    bool fit = true;
    bool mask[3] = {false, false, false};
    int32_t nmin = 3;

    // The table points into this object, so it must not outlive it, and another Group needs a
    // table of its own. The counts limit how many values and which subscripts an array accepts.
    std::array<NamelistMember, 6> members() {
        return {{{"tol", tol, 6},
                 {"scale", &scale},
                 {"gain", gain, 2},
                 {"fit", &fit},
                 {"mask", mask, 3},
                 {"nmin", &nmin}}};
    }
};

// The captured text is handed over only if out is given; otherwise it is dropped, and the test
// makes no statement about messages.
bool read(const std::string& path, Group& g, std::string* out = nullptr) {
    const auto members = g.members();
    ::testing::internal::CaptureStdout();
    const bool ok = read_namelist(path.c_str(), "ctl", members);
    // Ends the capture before returning, since GoogleTest does not allow a second one to start
    // while one is active.
    const std::string text = ::testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return ok;
}

TEST(Namelist, ReadsEveryFormOfAssignment) {
    TempDir dir;
    // The group before the wanted one is skipped, and names match in either case. The values of
    // TOL run over three lines with commas, blanks and comments between them, and 2.5d2 is 250.
    // The list ends where the next member name begins.
    const std::string path = dir.write("ctl.nl",
                                       "! leading comment, then text before the group\n"
                                       "&other x = 1 /\n"
                                       " &CTL   ! group name in upper case\n"
                                       "   TOL = 0.5, 1.0e-3  2.5d2,   ! commas and blanks\n"
                                       "         -4, +5.,\n"
                                       "     .25\n"
                                       "   Fit = .FALSE. mask = t F .true.\n"
                                       "   gain(2) = 8\n"
                                       "/\n");
    Group g;
    ASSERT_TRUE(read(path, g));
    const double tol[6] = {0.5, 1.0e-3, 250.0, -4.0, 5.0, 0.25};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g.tol[i], tol[i]) << i;
    EXPECT_FALSE(g.fit);
    EXPECT_TRUE(g.mask[0]);
    EXPECT_FALSE(g.mask[1]);
    EXPECT_TRUE(g.mask[2]);
    EXPECT_EQ(g.gain[0], 0.5f);  // not named: kept
    // Subscripts count from one, so gain(2) is the second element.
    EXPECT_EQ(g.gain[1], 8.0f);
    EXPECT_EQ(g.scale, 1.0);
    EXPECT_EQ(g.nmin, 3);
}

TEST(Namelist, RepeatCountsNullValuesAndEndMarker) {
    TempDir dir;
    // 3*7.0 fills elements 1 to 3, the empty place between the commas passes over element 4, and 9
    // lands in element 5. Element 6 gets nothing and stays at 6.
    const std::string path = dir.write("ctl.nl", "&ctl tol = 3*7.0, , 9 mask = 2*T nmin=12 &end\n");
    Group g;
    ASSERT_TRUE(read(path, g));
    const double tol[6] = {7, 7, 7, 4, 9, 6};  // element 4 is a null value: kept
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g.tol[i], tol[i]) << i;
    EXPECT_TRUE(g.mask[0] && g.mask[1] && !g.mask[2]);
    EXPECT_EQ(g.nmin, 12);
}

TEST(Namelist, FaultsNameFileAndMemberAndChangeNothing) {
    struct Case {
        const char* text;
        const char* expected;  // part of the message
    };
    // A value must suit its member's type: 4.5 is refused for an integer, not truncated. gain has
    // two elements, so a third value and the subscript 3 both fail. A sign alone is a fault here,
    // although read_integer and read_real take it as zero.
    const Case cases[] = {
        {"&ctl nmin = 4, bogus = 1 /\n", "unknown member bogus"},
        {"&ctl nmin = 4, scale = 1.2.3 /\n", "bad value 1.2.3 for member scale"},
        {"&ctl nmin = 4.5 /\n", "bad value 4.5 for member nmin"},
        {"&ctl fit = yes /\n", "bad value yes for member fit"},
        {"&ctl scale = - /\n", "bad value - for member scale"},
        {"&ctl gain = 1 2 3 /\n", "too many values for member gain"},
        {"&ctl gain(3) = 1 /\n", "bad subscript for member gain"},
        {"&ctl nmin 4 /\n", "expected = after member nmin"},
        {"&ctl nmin = 4\n", "not ended by /"},
        // A group closed by something that only looks like its end marker.
        {"&ctl nmin = 4 &ending\n", "expected a member name near &ending"},
        {"&ctl nmin = 4 &\n", "expected a member name near &"},
        {"&other nmin = 4 /\n", "group ctl not found"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.write("bad.nl", c.text);
        // New for each case, so a value changed by one fault cannot affect the check of the next.
        Group g;
        std::string out;
        EXPECT_FALSE(read(path, g, &out)) << c.text;
        EXPECT_NE(out.find(c.expected), std::string::npos) << c.text << out;
        EXPECT_NE(out.find(path), std::string::npos) << out;
        // One newline means a single message line for each faulty file.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_EQ(g.nmin, 3) << c.text;  // the good assignment before the fault is not applied
    }
}

TEST(Namelist, MissingOrUnreadableFileFails) {
    TempDir dir;
    Group g;
    std::string out;
    EXPECT_FALSE(read(dir.file("absent.nl"), g, &out));
    EXPECT_NE(out.find(dir.file("absent.nl")), std::string::npos);
    EXPECT_FALSE(read(dir.path(), g, &out));  // a directory
    EXPECT_NE(out.find(dir.path()), std::string::npos);
}

TEST(Namelist, EchoReadsBackToTheSameValues) {
    Group g;
    // 1.0 / 3.0 has no short decimal form and comes back equal only if the echo prints enough
    // digits to identify the double.
    const double tol[6] = {0.002, 1e-05, 1.0 / 3.0, -4000000.0, 0.1, 123456789.0};
    std::copy(tol, tol + 6, g.tol);
    g.gain[1] = 1.0f / 3.0f;
    g.fit = false;
    g.mask[1] = true;
    g.nmin = -7;
    TempDir dir;
    const std::string path = dir.file("echo.nl");
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    const auto members = g.members();
    write_namelist(f, "ctl", members);
    // Closing flushes the buffered text, which must be in the file before it is read.
    std::fclose(f);

    // Its defaults differ from every value compared below, so a member missing from the echo would
    // be noticed.
    Group back;
    ASSERT_TRUE(read(path, back));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(back.tol[i], g.tol[i]) << i;
    EXPECT_EQ(back.gain[1], g.gain[1]);
    EXPECT_EQ(back.fit, g.fit);
    EXPECT_EQ(back.mask[1], true);
    EXPECT_EQ(back.nmin, -7);
}

}  // namespace
}  // namespace zuzivurez::fio
