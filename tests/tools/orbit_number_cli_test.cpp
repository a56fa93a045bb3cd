// The orbit-number command on the element file the simulator writes, and
// its refusals.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "simulator/pass.h"
#include "support/test_files.h"
#include "support/tool_run.h"

namespace zuzivurez::tool {
namespace {

// Each command of these tests goes through here, so each names NORAD to run_tool_in. The refusal
// that tells the user to set NORAD relies on the tool not finding that variable set.
testing::ToolRun run_tool(const testing::TempDir& dir, const std::string& args) {
    return testing::run_tool_in(dir.path(), args, "NORAD");
}

TEST(OrbitNumberCli, CountsRevolutionsFromTheSimulatedElementFile) {
    const testing::TempDir dir;
    simulator::Options o;
    o.duration = 60.0;
    simulator::Pass pass;
    std::string error;
    ASSERT_TRUE(simulator::simulate(o, pass, error)) << error;
    ASSERT_TRUE(simulator::write_pass(o, pass, dir.path(), error)) << error;

    // The element set's epoch lies ten minutes before the start; a day and
    // a half later the count has grown by about 21 revolutions.
    const testing::ToolRun now = run_tool(dir, "orbit-number 2004-04-10T10:00:00 --norad .");
    ASSERT_EQ(now.status, 0) << now.out << now.err;
    EXPECT_NE(now.out.find(" orbit number "), std::string::npos) << now.out;
    EXPECT_NE(now.out.find(pass.tle_line1), std::string::npos) << now.out;
    const testing::ToolRun later = run_tool(dir, "orbit-number 2004-04-11T22:00:00 --norad .");
    ASSERT_EQ(later.status, 0) << later.out << later.err;
    // The text "number " is seven characters long, so adding 7 lands on the first digit, and atoi
    // stops at the first character after the number.
    const int n_now = std::atoi(now.out.c_str() + now.out.find("number ") + 7);
    const int n_later = std::atoi(later.out.c_str() + later.out.find("number ") + 7);
    // 36 hours are 129600 s, which at 5925 s a revolution makes 21.87. Counts are whole numbers,
    // so a tolerance of 1.0 admits 21 or 22, whichever the starting phase gives.
    EXPECT_NEAR(n_later - n_now, 36.0 * 3600.0 / 5925.0, 1.0);

    // The time in each of its written forms names the same instant.
    for (const char* form : {"2004-04-10T10:00:00Z", "2004-04-10T10:00:00+00:00",
                             "2004-04-10T10:00:00.000", "2004-04-10T09:59:59.9999Z"}) {
        SCOPED_TRACE(form);
        // The last form lies a tenth of a millisecond before ten o'clock, yet has to give the same
        // count as ten o'clock itself.
        const testing::ToolRun same =
            run_tool(dir, std::string("orbit-number ") + form + " --norad .");
        ASSERT_EQ(same.status, 0) << same.err;
        EXPECT_EQ(std::atoi(same.out.c_str() + same.out.find("number ") + 7), n_now);
    }

    // Status 2 marks a command line that cannot be used as written, status 1 a sound request that
    // the element file cannot answer. 2004 is a leap year, so February 30 is refused with 29 days
    // in the message. July 10 lies 91 days after the pass.
    const struct {
        const char* args;
        int status;
        const char* says;
    } refusals[] = {
        {"orbit-number 2004-04-10 --norad .", 2, "is not a time of the form"},
        {"orbit-number 2004-04-31T10:00:00 --norad .", 2, "April 2004 has 30 days"},
        {"orbit-number 2004-02-30T10:00:00 --norad .", 2, "February 2004 has 29 days"},
        {"orbit-number 2004-04-10T10:00:00", 2, "set NORAD or give --norad DIR"},
        {"orbit-number 2004-07-10T10:00:00 --norad .", 1, "no element set of the spacecraft"},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.args);
        const testing::ToolRun run = run_tool(dir, r.args);
        EXPECT_EQ(run.status, r.status);
        EXPECT_NE(run.err.find(r.says), std::string::npos) << run.err;
    }
    const testing::ToolRun help = run_tool(dir, "orbit-number --help");
    EXPECT_NE(help.out.find("Example:"), std::string::npos);
}

}  // namespace
}  // namespace zuzivurez::tool
