/*
 * Checks how a Site supplies variables, a message handler and a debug directory to functions that
 * take no Site argument. A SiteScope makes its site the active one until the scope ends, and name
 * expansion, settings, messages and debug files then go by it. A variable the site does not have
 * is looked up in the process environment.
 */
#include "sibling/text_io/site.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sibling/text_io/files.h"
#include "sibling/text_io/fortran_io.h"
#include "sibling/text_io/settings.h"
#include "support/test_files.h"

namespace zuzivurez::sibling {
namespace {

using zuzivurez::testing::ScopedEnv;
using zuzivurez::testing::TempDir;

std::string expanded(std::string_view name) {
    // One character more than the 80 passed on, as room for the terminator.
    char path[81];
    expand_file_name(name, path, 80);
    return path;
}

TEST(Site, OwnValuesComeFirstThenTheProcessEnvironmentAndOnlyWithinTheScope) {
    ScopedEnv navctl{"NAVCTL", "/process/ctl"};
    ScopedEnv norad{"NORAD", "/process/norad"};
    // Absent from the process, so abc can come only from outer.
    ScopedEnv prefix{"ZUZIVUREZ_TLE_PREFIX", std::nullopt};
    Site outer, inner;
    outer.set_variable("NAVCTL", "/outer/ctl");
    outer.set_variable("ZUZIVUREZ_TLE_PREFIX", "abc");
    inner.set_variable("NAVCTL", "/inner/ctl");
    inner.set_variable("NAVCTL", "/inner/ctl2");  // a second value replaces the first
    EXPECT_EQ(active_site(), nullptr);
    {
        const SiteScope a(outer);
        EXPECT_EQ(expanded("$NAVCTL/navctl.dat"), "/outer/ctl/navctl.dat");
        EXPECT_EQ(expanded("$NORAD/tle"), "/process/norad/tle");
        EXPECT_EQ(tle_prefix(), "abc");
        {
            const SiteScope b(inner);
            EXPECT_EQ(expanded("$NAVCTL/navctl.dat"), "/inner/ctl2/navctl.dat");
            // Scopes do not add up: the prefix set in outer is not seen while inner is active, and
            // the default returns.
            EXPECT_EQ(tle_prefix(), "tle");
        }
        EXPECT_EQ(active_site(), &outer);
    }
    EXPECT_EQ(active_site(), nullptr);
    EXPECT_EQ(expanded("$NAVCTL/navctl.dat"), "/process/ctl/navctl.dat");
}

// Names are looked up in the process environment up to 255 characters;
// a longer one, or an empty one, is not looked up at all.
TEST(Site, ProcessVariablesAreLookedUpOnlyForNamesUpToTheLimit) {
    const std::string longest(255, 'Z');
    const std::string too_long(256, 'Z');
    ScopedEnv at_limit{longest.c_str(), "/at/limit"};
    ScopedEnv over_limit{too_long.c_str(), "/over/limit"};
    Site site;
    ASSERT_NE(site.variable(longest), nullptr);
    EXPECT_STREQ(site.variable(longest), "/at/limit");
    EXPECT_EQ(site.variable(too_long), nullptr);
    EXPECT_EQ(site.variable(""), nullptr);
}

TEST(Site, MessagesReachTheHandlerOneWholeLineAtATimeAndDebugFilesItsDirectory) {
    const TempDir dir;
    Site site;
    std::vector<std::string> lines;
    // Copies each line, so the list does not depend on how long the view stays valid.
    site.set_message_handler([&](std::string_view line) { lines.emplace_back(line); });
    site.set_debug_directory(dir.path());
    {
        const SiteScope scope(site);
        // One call yields four lines: the single slash ends the heading, and the double one ends
        // the numbers and adds an empty line.
        fio::message_format("(' kivnav: gaclac, ntim, nlines =',/,3i7,//,' end')", {1, 2, 3});
        fio::message_list({"READQC:", 25});
        fio::RecordWriter out;
        // The bare name is placed in the site's debug directory, where the file is read back
        // below.
        ASSERT_TRUE(out.open("tilt.out"));
        out.write_list({1, 2.5f});
    }
    EXPECT_EQ(lines, (std::vector<std::string>{" kivnav: gaclac, ntim, nlines =",
                                                "      1      2      3", "", " end",
                                                " READQC: 25"}));
    EXPECT_EQ(zuzivurez::testing::read_file(dir.file("tilt.out")), " 1 2.5\n");
}

}  // namespace
}  // namespace zuzivurez::sibling
