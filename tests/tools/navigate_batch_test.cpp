// Several files through one navigate command on several threads: a
// simulated morning of GAC and LAC passes of one orbit, one of them
// truncated.  Every output file and the standard output equal those of
// one job, the bad file is reported and the others are done, and the
// shared elements store is left as it was.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "simulator/pass.h"
#include "support/test_files.h"
#include "support/tool_run.h"

namespace zuzivurez::testing {
namespace {

namespace fs = std::filesystem;

ToolRun run_tool(const std::string& dir, const std::string& args) {
    return run_tool_in(dir, args, "NAVCTL NAVQC ORBCTL ELEMENTS");
}

std::string slurp(const fs::path& p) { return read_file(p.string()); }

constexpr const char* kOutputs[] = {".navblk", ".tiltblk", ".csv", ".gps.csv", ".nc"};

// The seconds each file took differ from run to run.
std::string without_times(const std::string& out) {
    return std::regex_replace(out, std::regex(" in [0-9.]+ s:"), " in - s:");
}

// The netCDF files of every run name the same creation time, so that they
// compare byte for byte whenever each run is made.
struct FixedCreationTime {
    FixedCreationTime() { ::setenv("SOURCE_DATE_EPOCH", "1081591200", 1); }
    ~FixedCreationTime() { ::unsetenv("SOURCE_DATE_EPOCH"); }
};

TEST(NavigateBatch, JobsWriteWhatOneJobWritesAndABadFileFailsAlone) {
    const FixedCreationTime created;
    const TempDir dir;
    const fs::path root(dir.path());
    // Passes of one orbit: the first one's element set drives the others.
    std::vector<std::string> names;
    simulator::Options first;
    first.duration = 600.0;
    simulator::Pass pass;
    std::string error;
    for (int k = 0; k < 4; ++k) {
        simulator::Options o = first;
        o.start_sec = 36000.0 + 1800.0 * k;
        o.mode = k == 2 ? simulator::Mode::lac : simulator::Mode::gac;
        o.duration = k == 2 ? 120.0 : 600.0;
        o.seed = static_cast<uint64_t>(k + 1);
        if (k > 0) {
            o.tle_line1 = pass.tle_line1;
            o.tle_line2 = pass.tle_line2;
        }
        const std::string name = "p" + std::to_string(k);
        fs::create_directory(root / name);
        simulator::Pass p;
        ASSERT_TRUE(simulator::simulate(o, p, error)) << error;
        ASSERT_TRUE(simulator::write_pass(o, p, (root / name).string(), error)) << error;
        if (k == 0) pass = p;
        names.push_back(name);
    }
    fs::create_directory(root / "params");
    for (const char* f : {"navctl.dat", "navqc.dat", "orbctl.nl", "elements.dat"})
        fs::copy_file(root / "p0" / f, root / "params" / f);
    const std::string store = slurp(root / "params" / "elements.dat");
    // A file cut short of a whole frame.
    const std::string frames = slurp(root / "p1" / "frames.bin");
    std::ofstream(root / "p1" / "frames.bin", std::ios::binary) << frames.substr(0, 1208 * 5 + 3);

    std::string files;
    for (const std::string& n : names) files += " " + n + "/frames.bin";
    const ToolRun one =
        run_tool(root.string(), "navigate --params params --nc --pixels 16 --jobs 1" + files);
    EXPECT_EQ(one.status, 1) << one.err;
    EXPECT_NE(one.err.find("p1/frames.bin: truncated"), std::string::npos) << one.err;
    std::vector<std::string> serial;
    for (const std::string& n : names)
        for (const char* ext : kOutputs)
            serial.push_back(slurp(root / n / ("frames" + std::string(ext))));
    for (std::size_t k = 0; k < serial.size(); ++k) {
        const bool bad_file = k / std::size(kOutputs) == 1;
        EXPECT_EQ(serial[k].empty(), bad_file) << k;
    }

    for (int run = 0; run < 2; ++run) {
        for (const std::string& n : names)
            for (const char* ext : kOutputs) fs::remove(root / n / ("frames" + std::string(ext)));
        const ToolRun many =
            run_tool(root.string(), "navigate --params params --nc --pixels 16 --jobs 4" + files);
        EXPECT_EQ(many.status, 1);
        EXPECT_EQ(without_times(many.out), without_times(one.out));
        std::size_t k = 0;
        for (const std::string& n : names)
            for (const char* ext : kOutputs)
                EXPECT_TRUE(slurp(root / n / ("frames" + std::string(ext))) == serial[k++])
                    << n << ext << " differs from one job's";
    }
    EXPECT_TRUE(slurp(root / "params" / "elements.dat") == store);
    // The library's messages of every file came out with it.
    EXPECT_GT(std::count(one.out.begin(), one.out.end(), '\n'), 10);
}

TEST(NavigateBatch, OutputsOfOneFileAreRefusedWithSeveral) {
    const TempDir dir;
    const ToolRun r = run_tool(dir.path(), "navigate a.bin b.bin --params . --netcdf x.nc");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("with several files use --nc"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace zuzivurez::testing
