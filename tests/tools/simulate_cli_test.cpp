// The simulate command: what it writes, its store seeded as an operator
// seeds one, and one clear message with a non-zero exit for a missing
// folder, contradictory options and values out of range.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Drives the built command-line tool through the shell and judges it by its exit status, its
// printed text and the files it leaves. Each test owns a temporary directory, hands it to run with
// an argument string and gets back a ToolRun with the status and both captured streams; what the
// tool wrote stays in the directory for the test to read. Calls within a test build on one another
// through that directory, so their order matters: a pass must be simulated before it can be
// navigated, seeded from or refused as already present.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

ToolRun run(const zuzivurez::testing::TempDir& dir, const std::string& args,
            const std::string& command = "simulate") {
    // The tool runs from inside the directory, so relative paths in args resolve there and come
    // back in messages as typed. args is left unquoted for the shell to split into options, so a
    // shell metacharacter in it would be acted on. ZZ_TOOL_PATH has to be a string literal, since
    // it is joined to its neighbours at compile time.
    const std::string cmd = "cd '" + dir.path() + "' && '" ZZ_TOOL_PATH "' " + command + " " +
                            args + " >stdout.txt 2>stderr.txt";
    ToolRun r;
    const int raw = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code, and WEXITSTATUS means something only
    // after a normal exit. Any other end gives -1, which equals no status expected here.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    // Removing each capture once read leaves the directory with only what the test and the tool
    // put there. A capture that cannot be opened reads as empty text.
    auto slurp = [&](const char* name) {
        std::ifstream in(dir.file(name), std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), {}};
        fs::remove(dir.file(name));
        return text;
    };
    r.out = slurp("stdout.txt");
    r.err = slurp("stderr.txt");
    return r;
}

TEST(SimulateCli, WritesThePassAndItsFiles) {
    zuzivurez::testing::TempDir dir;
    fs::create_directory(dir.file("pass"));
    const ToolRun r =
        run(dir, "--out pass --duration 60 --mode lac --tilt fore --fault unusable:3-5");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* name : {"frames.bin", "navctl.dat", "navqc.dat", "orbctl.nl", "hs_cal.dat",
                             "tle10104.dat", "elements.dat", "truth.csv", "truth.json"})
        EXPECT_TRUE(fs::exists(dir.file("pass/") + name)) << name;
    // 60 s of LAC lines every 1/6 s: 361 frames of 1208 bytes.
    EXPECT_EQ(fs::file_size(dir.file("pass/frames.bin")), 361u * 1208u);
    std::ifstream json(dir.file("pass/truth.json"));
    const std::string text{std::istreambuf_iterator<char>(json), {}};
    // The range 3-5 given to --fault includes both ends, so three frames are listed. The match is
    // on literal text, so a change of spacing in the JSON would fail it too.
    EXPECT_NE(text.find("\"frames_hit\": [3, 4, 5]"), std::string::npos) << text;
}

// Takes a full path and leaves the file in place, unlike the lambda of the same name inside run. A
// file that cannot be opened reads as empty text.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// With --store tle the store is the one an operator seeds from the
// element file written beside the pass, here two days before the data.
TEST(SimulateCli, StoreFromTheElementSetIsTheOperatorsSeed) {
    zuzivurez::testing::TempDir dir;
    fs::create_directory(dir.file("pass"));
    ToolRun r = run(dir, "--out pass --duration 60 --mode lac --store tle --element-lead 172800");
    ASSERT_EQ(r.status, 0) << r.err;
    // Reads the element file the simulation has just written, and writes beside the pass folder so
    // that the simulated store survives for the comparison.
    r = run(dir, "seed --tle pass/tle10104.dat --out seeded.dat", "elements");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string store = slurp(dir.file("pass/elements.dat"));
    // Two unreadable files would both read as empty and compare equal; the size check rules that
    // out.
    EXPECT_EQ(store.size(), 128u);
    EXPECT_EQ(store, slurp(dir.file("seeded.dat")));
    EXPECT_NE(slurp(dir.file("pass/truth.json")).find("\"seed\": \"tle\""), std::string::npos);
}

// Exit status 2 for a request the command line cannot make (form,
// choices, ranges, contradictions), 1 for one that fails on its way.
TEST(SimulateCli, BadRequestsGiveOneMessageAndAFailingExit) {
    zuzivurez::testing::TempDir dir;
    fs::create_directory(dir.file("pass"));
    // An element set whose eccentricity the lunar-solar terms push out of range.
    dir.write("deep.tle",
              "1 33334U 78066F   06174.85818871  .00000620  00000-0  10000-3 0  6809\n"
              "2 33334  68.4714 236.1303 5602877 123.7484 302.5767  0.00001000 67521\n");
    // Serves two cases: as a file without element lines, and as a regular file standing where
    // name.tle/pass would need a folder.
    dir.write("name.tle", "VANTRIS\n");
    constexpr int kFailed = 1, kUsage = 2;
    // words is a fragment the message must contain. Several values sit just past a limit: 604801
    // is one second over seven days (7 * 86400 = 604800), and 18446744073709551616 is 2^64, one
    // more than 64 unsigned bits hold. sat.tle is not written by this test, so its cases also
    // require the contradiction to be reported ahead of the unreadable file.
    const struct {
        std::string args;
        int status;
        std::string words;
    } cases[] = {
        {"--out pass --tle deep.tle --start 2006-06-23T21:00:00", kFailed, "gives no orbit"},
        {"--out pass --tle name.tle", kFailed, "holds no element set"},
        {"--out pass --tle absent.tle", kFailed, "cannot read"},
        {"--out name.tle/pass --duration 60", kFailed, "cannot create the folder name.tle/pass"},
        {"--out pass --start 2004-04-10T10:00:00 --across midnight", kUsage, "contradicts"},
        {"--out pass --across midnight --clock-window 2", kUsage, "give one of them"},
        {"--out pass --tle sat.tle --altitude 700", kUsage, "contradicts --altitude"},
        {"--out pass --altitude 50", kUsage, "altitude"},
        {"--out pass --eccentricity 0.5", kUsage, "eccentricity"},
        {"--out pass --duration 20000 --mode lac", kUsage, "more than the 16000"},
        {"--out pass --fault unusable:5000", kUsage, "outside the pass"},
        {"--out pass --duration 60 --mode lac --fault unusable:361", kUsage,
         "outside the pass's frames 0-360"},
        {"--out pass --start 2004-01-32T10:00:00", kUsage, "January 2004 has 31 days"},
        {"--out pass --start 2005-02-29T10:00:00", kUsage, "February 2005 has 28 days"},
        {"--out pass --start 2004-04-10T10:00:00+01:00", kUsage, "give the time in UTC"},
        {"--out pass --element-offset-km 1000.5", kUsage, "element offset"},
        {"--out pass --element-offset-km -1000.5", kUsage, "element offset"},
        {"--out pass --element-lead 100", kUsage, "element epoch lead"},
        {"--out pass --element-lead 604801", kUsage, "element epoch lead"},
        {"--out pass --store sideways", kUsage, "--store: sideways not in {displaced,tle}"},
        {"--out pass --mode hrpt", kUsage, "--mode: hrpt not in {gac,lac}"},
        {"--out pass --orbit-epoch 2004-04-10T09:55:00", kUsage,
         "orbit epoch lies after the element epoch"},
        {"--out pass --orbit-epoch 2004-03-31T09:00:00", kUsage,
         "more than 10 days before the start"},
        {"--out pass --orbit-epoch 2004-04-31T09:00:00", kUsage, "April 2004 has 30 days"},
        {"--out pass --orbit-epoch soon", kUsage, "--orbit-epoch \"soon\" is not a time"},
        {"--out pass --tle sat.tle --orbit-epoch 2004-04-10T09:00:00", kUsage,
         "contradicts --orbit-epoch"},
        {"--out pass --fault melted:1", kUsage, "fault kind"},
        {"--out pass --tilt sideways", kUsage, "--tilt: sideways not in {nadir,fore,aft}"},
        {"--out pass --tilt-move 100:sideways", kUsage, "tilt state"},
        {"--out pass --tilt-move 100:fore --tilt-move 50:aft", kUsage, "time order"},
        {"--out pass --start yesterday", kUsage, "--start"},
        {"--out pass --clock-window 6", kUsage, "--clock-window: Value 6 not in range 1 to 5"},
        {"--out pass --attitude-bias 1,2", kUsage, "three numbers"},
        {"--out pass --seed -1", kUsage, "-1 is not a whole number"},
        {"--out pass --seed 18446744073709551616", kUsage, "is not a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ToolRun r = run(dir, c.args);
        EXPECT_EQ(r.status, c.status);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(r.err.rfind("zuzivurez simulate: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        // One newline in all means one line of message, with no usage text or second error after
        // it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The cases share this folder, so a file left by one refused request would fail every case
        // after it as well.
        EXPECT_TRUE(fs::is_empty(dir.file("pass")));
    }
}

// The folder is made with its parents; a second pass into it is refused
// until --force, and the first pass's files stay as they were.
TEST(SimulateCli, OutputFolderIsMadeAndAnEarlierPassKept) {
    zuzivurez::testing::TempDir dir;
    const std::string args = "--out a/b/pass --duration 60 --mode lac";
    ASSERT_EQ(run(dir, args).status, 0);
    const std::string frames = slurp(dir.file("a/b/pass/frames.bin"));
    EXPECT_EQ(frames.size(), 361u * 1208u);
    // The other seed makes an overwrite visible: with identical options the frames could come out
    // the same and hide it.
    ToolRun again = run(dir, args + " --seed 7");
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.err.find("a/b/pass/frames.bin exists; give --force"), std::string::npos)
        << again.err;
    EXPECT_EQ(slurp(dir.file("a/b/pass/frames.bin")), frames);
    // Any one file of the pass counts: here the element file alone.
    zuzivurez::testing::TempDir other;
    fs::create_directory(other.file("p"));
    // The content is no element set, so the refusal has to rest on the file being there, not on
    // what it holds.
    other.write("p/tle10104.dat", "kept\n");
    EXPECT_EQ(run(other, "--out p --duration 60 --mode lac").status, 2);
    EXPECT_EQ(slurp(other.file("p/tle10104.dat")), "kept\n");
    again = run(dir, args + " --seed 7 --force");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(slurp(dir.file("a/b/pass/frames.bin")), frames);
}

// A night pass on the sensor path navigated against its truth: the
// comparison names each flag word set, and the orbit holds to metres.
TEST(SimulateCli, NightPassAgainstItsTruthNamesTheFlagWordsSet) {
    zuzivurez::testing::TempDir dir;
    ASSERT_EQ(run(dir, "--out pass --duration 60 --mode lac --attitude-source sensors").status, 0);
    const ToolRun nav =
        run(dir, "pass/frames.bin --params pass --truth pass/truth.csv", "navigate");
    ASSERT_EQ(nav.status, 0) << nav.err;
    EXPECT_NE(nav.out.find("Comparison with pass/truth.csv: 361 lines"), std::string::npos)
        << nav.out;
    EXPECT_NE(nav.out.find("lines with a flag word set: 3 no sun-sensor vector: 100.0 %"),
              std::string::npos)
        << nav.out;
    EXPECT_NE(nav.out.find("; none with 1, 2,"), std::string::npos) << nav.out;
    // The label is 12 characters long, so at + 12 is where the figure's field begins; std::stod
    // skips leading blanks and stops after the number. The assertion must come first, because npos
    // + 12 wraps round to 11 and would read unrelated text.
    const std::size_t at = nav.out.find("   position ");
    ASSERT_NE(at, std::string::npos) << nav.out;
    EXPECT_LT(std::stod(nav.out.substr(at + 12)), 5.0) << nav.out.substr(at, 60);
}

}  // namespace
