// Bad command lines of every command: the exit status (2 when the command
// line cannot be run as given, 1 when the run fails) and the one line that
// says why, naming the command.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/test_files.h"
#include "support/tool_run.h"

namespace zuzivurez::testing {
namespace {

// The second test checks that the help text spells out these same three numbers, so changing a
// value here means changing that text too.
constexpr int kDone = 0, kFailed = 1, kUsage = 2;

// Every row runs in the one temporary directory, in table order, so the input files are written
// once up front and a file left behind by one row would be visible to the next.
TEST(CommandLine, ExitStatusAndMessageOfEachKindOfMistake) {
    const TempDir dir;
    // An empty file serves two purposes. It is a FRAMES argument that exists, so the rows using it
    // must fail on the option or truth file they name. It is also a regular file standing where
    // "frames.bin/d" needs a folder, which makes creating that folder fail.
    dir.write("frames.bin", "");
    // A centre pixel may be missing ("nan"), not malformed.
    dir.write("bad_lat.csv",
              "year,day,sec,x_km,y_km,z_km,yaw_deg,roll_deg,pitch_deg,"
              "tilt_deg,lat_deg,lon_deg\n"
              "2004,101,36000,7000,0,0,0,0,0,0,12.5x,nan\n");
    // The demo command must refuse this folder because of the file in it; the size check after the
    // loop shows that the refusal left it in place.
    std::filesystem::create_directory(dir.file("earlier"));
    dir.write("earlier/messages.txt", "kept\n");
    dir.write("header_only.csv",
              "year,day,sec,x_km,y_km,z_km,yaw_deg,roll_deg,pitch_deg,"
              "tilt_deg,lat_deg,lon_deg\n");
    dir.write("bad_cell.csv",
              "year,day,sec,x_km,y_km,z_km,yaw_deg,roll_deg,pitch_deg,"
              "tilt_deg,lat_deg,lon_deg\n"
              "2004,101,36000,7000,0,0,0,0,0,0,nan,nan\n"
              "\n"
              "2004,101,36000.2,7000,0,0.5O,0,0,0,0,nan,nan\n");
    // Mistakes that show in the arguments expect kUsage, including dates such as 30 February and
    // an output folder already in use. Missing or unreadable files and bad file contents expect
    // kFailed.
    const struct {
        const char* args;
        int status;
        const char* says;  // on standard error: its one line holds these words
    } cases[] = {
        {"", kUsage, "zuzivurez: a command is needed: demo, params, orbit-number"},
        {"navgate frames.bin", kUsage, "zuzivurez: \"navgate\" is not a command; the commands"},
        {"elements sow", kUsage, "zuzivurez elements: \"sow\" is not a command"},
        {"navigate", kUsage, "zuzivurez navigate: FRAMES is required"},
        {"navigate frames.bin --params . --bogus", kUsage,
         "zuzivurez navigate: The following argument was not expected: --bogus"},
        {"navigate frames.bin --params . --attitude both", kUsage, "both not in"},
        {"navigate frames.bin --params . --half-swath nan", kUsage,
         "--half-swath: Value nan is not a number in [0 - 89]"},
        {"navigate frames.bin --params . --jobs 0", kUsage, "--jobs"},
        {"navigate frames.bin more.bin --params . --truth t.csv", kUsage,
         "with several files use --nc"},
        {"navigate frames.bin --params . --truth header_only.csv", kFailed,
         "header_only.csv: no lines after the header"},
        {"navigate frames.bin --params . --truth bad_cell.csv", kFailed,
         "bad_cell.csv: line 4, column z_km: \"0.5O\" is not a number"},
        {"navigate frames.bin --params . --truth bad_lat.csv", kFailed,
         "bad_lat.csv: line 2, column lat_deg: \"12.5x\" is not a number"},
        {"navigate missing.bin --params .", kFailed, "zuzivurez navigate: missing.bin"},
        {"report frames --half-swath nan --out r.html", kUsage, "--half-swath"},
        {"report frames", kUsage, "zuzivurez report: --out is required"},
        {"report missing --out r.html", kFailed, "zuzivurez report: missing.navblk"},
        {"params", kUsage, "zuzivurez params: DIR is required"},
        {"params nowhere", kFailed, "zuzivurez params: nowhere/navctl.dat cannot be opened"},
        {"orbit-number 2004-02-30T10:00:00 --norad .", kUsage, "February 2004 has 29 days"},
        {"orbit-number 2004-04-31T10:00:00 --norad .", kUsage, "April 2004 has 30 days"},
        {"elements list missing.dat", kFailed, "zuzivurez elements: cannot read missing.dat"},
        {"simulate --out pass --seed -1", kUsage, "-1 is not a whole number"},
        {"simulate --out pass --fault melted:1", kUsage, "fault kind \"melted\""},
        {"demo --out d extra", kUsage, "zuzivurez demo: The following argument was not expected"},
        {"demo --out earlier", kUsage, "earlier/messages.txt exists; give --force"},
        {"demo --out frames.bin/d", kFailed, "cannot create the folder frames.bin/d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = run_tool_in(dir.path(), c.args);
        EXPECT_EQ(r.status, c.status);
        // With position 0, rfind can match only at the very start, so this is a prefix test. It
        // stops before the colon because some messages start "zuzivurez:" and others name the
        // command, as in "zuzivurez elements:".
        EXPECT_EQ(r.err.rfind("zuzivurez", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // Exactly one newline means that no usage text or second message follows the reason.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // "kept" and its newline make 5 bytes.
    EXPECT_EQ(std::filesystem::file_size(dir.file("earlier/messages.txt")), 5u);
}

TEST(CommandLine, VersionAndHelpEndWell) {
    const TempDir dir;
    const ToolRun version = run_tool_in(dir.path(), "--version");
    EXPECT_EQ(version.status, kDone);
    // The trailing space demands something after the name, and tells this line from an error,
    // where a colon or command follows.
    EXPECT_EQ(version.out.rfind("zuzivurez ", 0), 0u) << version.out;
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;
    const ToolRun help = run_tool_in(dir.path(), "--help");
    EXPECT_EQ(help.status, kDone);
    EXPECT_NE(help.out.find("Exit status: 0 done, 1 the run failed, 2 the command line"),
              std::string::npos)
        << help.out;
    const ToolRun simulate = run_tool_in(dir.path(), "simulate --help");
    EXPECT_EQ(simulate.status, kDone);
    // The last three literals before the inclination join into a single string, so the help must
    // print the whole list of fault kinds without a line break inside it.
    for (const char* choice : {"{gac,lac}", "{nadir,fore,aft}", "{reported,sensors}",
                               "{model,wgs84-raised}", "{displaced,tle}", "{midnight,year-end}",
                               "tag-year, tag-day, tag-msec, unusable, sun-dropout, "
                               "horizon-dropout or gps-outlier",
                               "sun-synchronous inclination"})
        EXPECT_NE(simulate.out.find(choice), std::string::npos) << choice;
}

}  // namespace
}  // namespace zuzivurez::testing
