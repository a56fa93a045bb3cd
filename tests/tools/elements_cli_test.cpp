/*
 * Runs the built command-line tool through a shell and checks what its elements commands write to
 * files, standard output and standard error. The fixture gives each test its own temporary
 * directory: a test puts input files there, runs the tool, and gets back the exit status and both
 * outputs. Most stores are made by seeding from element lines or a state vector and then listed,
 * so the two commands are checked against each other. The last test encodes its records directly,
 * to list values chosen freely.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sibling/orbit_engine/element_store.h"
#include "support/test_files.h"

namespace {

namespace fs = std::filesystem;

// Runs the tool in a temporary directory and keeps what it wrote.
class ElementsCli : public testing::Test {
protected:
    // The status stays -1 when the tool did not end by a normal exit, for example when a signal
    // killed the shell.
    struct Run {
        int status = -1;
        std::string out, err;
    };
    // The arguments go through the shell, so single quotes inside them group words: that is how a
    // whole --state list arrives as one argument. The tool path is a string literal supplied by
    // the build and is used after the cd, so a relative one would be looked up from the temporary
    // directory. The redirections land there too.
    Run run(const std::string& args) const {
        const std::string cmd = "cd '" + dir_.string() + "' && '" ZZ_TOOL_PATH "' " + args +
                                " >stdout.txt 2>stderr.txt";
        Run r;
        // std::system returns a wait status, not the exit code, so it must be unpacked, and
        // WEXITSTATUS has a meaning only when WIFEXITED holds.
        const int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = read("stdout.txt");
        r.err = read("stderr.txt");
        // Removed once read, so that the directory holds only the test's inputs and what the tool
        // itself created.
        fs::remove(dir_ / "stdout.txt");
        fs::remove(dir_ / "stderr.txt");
        return r;
    }
    // Binary mode keeps every byte, which matters when a store is read back as a string. A file
    // that cannot be opened gives an empty string.
    std::string read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next run. Zero bytes in the text are written as well.
    void put(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    // Must stay declared before dir_, whose initializer calls it; members are initialized in
    // declaration order.
    zuzivurez::testing::TempDir tmp_;
    fs::path dir_ = tmp_.path();
};

// The epoch field 24045.5 is day 45 of 2024 at noon, which the listing shows as 43200.000 seconds.
const std::string kLine1 =
    "1 99999U 24001A   24045.50000000  .00000100  00000-0  12345-4 0   993";
// The tests cut this line by offset: 26 to 32 hold the eccentricity and 68 the checksum, the digit
// sum modulo 10. The digits here add up to 211, hence 1. Putting 9999999 for 0001234 adds 53,
// giving 264 and the checksum 4 used for the parabolic set.
const std::string kLine2 =
    "2 99999  98.2000 123.4567 0001234  90.1234 270.5678 14.57123456123451";

// The two lines over the records of a listing: names and units.
const std::string kListHeader =
    "record  year day      seconds            a           e          i       node    perigee"
    "    anomaly     drag init\n"
    "                       of day           km                    deg        deg        deg"
    "        deg\n";

TEST_F(ElementsCli, SeedFromElementLinesThenList) {
    // A three-line set with a name line, as element files hand them out,
    // with DOS line ends.
    put("sat.tle", "VANTRIS\r\n" + kLine1 + "\r\n" + kLine2 + "\r\n");
    const Run seed = run("elements seed --tle sat.tle --out elements.dat");
    ASSERT_EQ(seed.status, 0) << seed.err;
    EXPECT_EQ(seed.out, "");
    EXPECT_EQ(fs::file_size(dir_ / "elements.dat"), 128u);
    const Run list = run("elements list elements.dat");
    ASSERT_EQ(list.status, 0) << list.err;
    // Our mean elements of the set's SGP4 state at its epoch (the set's own
    // mean elements belong to another theory: its eccentricity 0.0001234
    // holds no long-period part).
    EXPECT_EQ(list.out,
              kListHeader +
                  "     1  2024  45    43200.000   7077.70470  0.00116943   98.20000  123.45568"
                  "   89.98944  270.70166   1.0000    0\n");
}

TEST_F(ElementsCli, SeedFromStateThenList) {
    const Run seed = run(
        "elements seed --state '2024 45 3600.5 7077.0 0 0 0 -1.05 7.43' --frame inertial "
        "--out elements.dat");
    ASSERT_EQ(seed.status, 0) << seed.err;
    const Run list = run("elements list elements.dat");
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out.rfind(kListHeader + "     1  2024  45     3600.500", 0), 0u) << list.out;
    // The last 15 characters are the drag and init columns with the newline. Together with the
    // prefix above, this fixes the epoch and the defaults but leaves the computed elements open.
    EXPECT_EQ(list.out.substr(list.out.size() - 15), "   1.0000    0\n") << list.out;
}

TEST_F(ElementsCli, BadCommandLinesFailWithAReason) {
    put("name_only.tle", "VANTRIS\n");
    put("bad_sum.tle", kLine1 + "\n" + kLine2.substr(0, 68) + "7\n");
    put("no_line2.tle", kLine1 + "\n");
    // This has the length of one record, so it has to be turned down for its contents.
    put("foreign.dat", std::string(128, 'x'));
    // Eccentricity 0.9999999, checksum right: a perigee a metre or so up.
    put("parabolic.tle", kLine1 + "\n" + kLine2.substr(0, 26) + "9999999" +
                             kLine2.substr(33, 35) + "4\n");
    struct Case {
        std::string args;
        std::string words;
    };
    // The first state has eight numbers, one short, and 2023 has no day 366. Where name_only.tle
    // appears with a conflicting or missing option, the option is what must be reported, not the
    // file's lack of an element set.
    const std::vector<Case> cases = {
        {"elements seed --tle missing.tle --out e.dat", "cannot read missing.tle"},
        {"elements seed --tle name_only.tle --out e.dat", "no element set"},
        {"elements seed --tle no_line2.tle --out e.dat", "no line 2"},
        {"elements seed --tle bad_sum.tle --out e.dat", "line 2 fails its checksum"},
        {"elements seed --tle parabolic.tle --out e.dat", "perigee lies below the earth"},
        {"elements seed --state '2024 45 0 7077 0 0 0 1' --frame inertial --out e.dat",
         "nine numbers"},
        {"elements seed --state '2024 45 0 7077 0 0 0 1 7.5x' --frame inertial --out e.dat",
         "\"7.5x\" is not a number"},
        {"elements seed --state '2024 45.5 0 7077 0 0 0 1 7.5' --frame inertial --out e.dat",
         "whole numbers"},
        {"elements seed --state '2023 366 0 7077 0 0 0 1 7.5' --frame inertial --out e.dat",
         "outside the year"},
        {"elements seed --state '2024 45 0 7077 0 0 0 1 7.5' --out e.dat", "--frame"},
        {"elements seed --state '2024 45 0 7077 0 0 0 1 7.5' --frame polar --out e.dat", "polar"},
        {"elements seed --tle name_only.tle --state '1' --frame inertial --out e.dat", "excludes"},
        {"elements seed --out e.dat", "needs --tle or --state"},
        {"elements seed --tle name_only.tle", "--out"},
        {"elements list missing.dat", "cannot read missing.dat"},
        {"elements list foreign.dat", "not an elements record"},
        {"elements", "a command is needed: seed or list"},
        {"elements sow", "\"sow\" is not a command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const Run r = run(c.args);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.words), std::string::npos) << r.err;
        // A failed seed must leave no output file; checking after each row shows which one did.
        EXPECT_FALSE(fs::exists(dir_ / "e.dat"));
    }
}

TEST_F(ElementsCli, ListShowsTheGoodRecordsOfADamagedStore) {
    put("sat.tle", kLine1 + "\n" + kLine2 + "\n");
    ASSERT_EQ(run("elements seed --tle sat.tle --out one.dat").status, 0);
    std::string record = read("one.dat");
    // Record 1 good, slot 2 empty, record 3 a copy of record 1 (wrong number).
    put("three.dat", record + std::string(128, '\0') + record);
    const Run r = run("elements list three.dat");
    EXPECT_EQ(r.status, 1);
    // Two header lines and the row of record 1: the empty slot prints nothing, and record 3 is
    // reported on standard error only.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
    EXPECT_NE(r.err.find("record 3 of three.dat holds another record number"), std::string::npos)
        << r.err;
}

// Values that do not fit their columns are shown in exponent form; an
// epoch no store can hold marks its record damaged.
TEST_F(ElementsCli, ListShowsEveryValueAndRefusesImpossibleEpochs) {
    // Builds the bytes of one record. The slot must equal its position in the file, or the listing
    // rejects it as holding another record number.
    auto record = [](int32_t slot, int32_t day, double a, double sec) {
        zuzivurez::sibling::ElementsRecord r;
        r.record = slot;
        r.year = 2024;
        r.day = day;
        r.sec = sec;
        // The order is that of the listing's columns: a, e, i, node, perigee, anomaly.
        const double elem[6] = {a, 0.9999999, 98.2, -1e7, 90.0, 33.3};
        std::copy(elem, elem + 6, r.elem);
        r.cdrg = 123456.0;
        unsigned char b[zuzivurez::sibling::kElementsRecordBytes];
        zuzivurez::sibling::encode_record(r, b);
        // The length is passed explicitly because the encoded bytes may contain zeros, which would
        // end a plain C string.
        return std::string(reinterpret_cast<const char*>(b), sizeof b);
    };
    put("wide.dat", record(1, 45, 3.87e24, 1e12));
    const Run wide = run("elements list wide.dat");
    ASSERT_EQ(wide.status, 0) << wide.err;
    EXPECT_EQ(wide.out.find('*'), std::string::npos) << wide.out;
    // Exponent form keeps the column widths: 123456 appears as 1.2e+05 under drag, while 0.9999999
    // still fits as a plain decimal.
    EXPECT_EQ(wide.out,
              kListHeader +
                  "     1  2024  45  1.00000e+12  3.87000e+24  0.99999990   98.20000 -1.000e+07"
                  "   90.00000   33.30000  1.2e+05    0\n")
        << wide.out;

    // The day is the largest int32_t. As the file has no good record, not even the header is
    // printed.
    put("absurd.dat", record(1, 2147483647, 7077.0, 0.0));
    const Run absurd = run("elements list absurd.dat");
    EXPECT_EQ(absurd.status, 1);
    EXPECT_EQ(absurd.out, "");
    EXPECT_NE(absurd.err.find("record 1 of absurd.dat holds non-finite values, an impossible epoch"),
              std::string::npos)
        << absurd.err;
}

}  // namespace
