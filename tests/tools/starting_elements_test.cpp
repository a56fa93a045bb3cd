// Each file of a batch starts from elements of its own time.  On a
// simulated mission of four 5-minute GAC files over 12 days, the store
// seeded before the first, a file beyond set-up's week of the store fails
// on its own; in a batch it starts from the element set of its day, or
// without one from its own GPS fixes, and every orbit is fitted.  The
// orbit files and the summary say which source each file used.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "simulator/mission.h"
#include "support/test_files.h"
#include "support/tool_run.h"
#include "zuzivurez/csv_table.h"

namespace zuzivurez::testing {
namespace {

namespace fs = std::filesystem;

ToolRun run_tool(const std::string& dir, const std::string& args) {
    return run_tool_in(dir, args, "NAVCTL NAVQC ORBCTL ELEMENTS NORAD");
}

// Orbit source and elements source of a navigated file.
std::pair<std::string, std::string> sources(const fs::path& orbit_csv) {
    tool::CsvTable t;
    std::string error;
    if (!t.read(orbit_csv.string(), error) || t.rows() != 1) return {"<unread>", error};
    int orbit = 0, start = 0;
    if (!t.require_words({"orbit_source"}, orbit, error) ||
        !t.require_words({"elements_source"}, start, error))
        return {"<no column>", error};
    return {t.text(0, orbit), t.text(0, start)};
}

TEST(StartingElements, EachFileOfAMissionStartsFromElementsOfItsOwnTime) {
    const TempDir dir;
    const fs::path root(dir.path());
    simulator::MissionOptions m;
    m.pass.duration = 300.0;
    m.files = 4;
    m.days = 12;
    std::vector<simulator::MissionFile> files;
    std::string error;
    ASSERT_TRUE(simulator::write_mission(m, dir.path(), files, error)) << error;
    ASSERT_EQ(files.size(), 4u);
    std::string list;
    for (const auto& f : files) list += " passes/" + f.name + "/" + f.name + ".bin";
    auto orbit_csv = [&](std::size_t k) {
        return root / "passes" / files[k].name / (files[k].name + ".orbit.csv");
    };

    // Alone, the last file is more than a week after the store's epoch.
    fs::create_directory(root / "alone");
    fs::copy_file(root / "elements.dat", root / "alone" / "elements.dat");
    const ToolRun alone =
        run_tool(dir.path(), "navigate passes/" + files[3].name + "/" + files[3].name +
                                 ".bin --params . --elements alone --out alone/last");
    EXPECT_EQ(alone.status, 1);
    EXPECT_NE(alone.out.find("ELEMENTS MORE THAN"), std::string::npos) << alone.out;

    // In a batch each file starts from the freshest source: the store for
    // the first, the day's element set for the others.
    const std::string store = read_file((root / "elements.dat").string());
    const ToolRun with_sets =
        run_tool(dir.path(), "navigate --params . --norad NORAD --jobs 2" + list);
    ASSERT_EQ(with_sets.status, 0) << with_sets.err;
    const std::vector<std::string> expected{"store", "tle", "tle", "tle"};
    for (std::size_t k = 0; k < files.size(); ++k)
        EXPECT_EQ(sources(orbit_csv(k)), std::make_pair(std::string("fitted"), expected[k]))
            << files[k].name;
    EXPECT_NE(with_sets.out.find("lines navigated from tle elements 0."), std::string::npos)
        << with_sets.out;

    // Without element files, the store serves its week and the GPS fixes
    // the rest.
    fs::create_directory(root / "none");
    const ToolRun without =
        run_tool(dir.path(), "navigate --params . --norad none --jobs 2" + list);
    ASSERT_EQ(without.status, 0) << without.err;
    const std::vector<std::string> fallback{"store", "store", "store", "gps"};
    for (std::size_t k = 0; k < files.size(); ++k)
        EXPECT_EQ(sources(orbit_csv(k)), std::make_pair(std::string("fitted"), fallback[k]))
            << files[k].name;
    EXPECT_EQ(read_file((root / "elements.dat").string()), store) << "the store was written";
}

}  // namespace
}  // namespace zuzivurez::testing
