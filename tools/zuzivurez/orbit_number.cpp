// "orbit-number TIME": the spacecraft's revolution number at a time, from
// the latest two-line element file of the 30 days before it, through the
// library's orbit-number entry.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "commands.h"
#include "driver/context.h"
#include "orbit/getorbit.h"
#include "time/calendar.h"

namespace zuzivurez::tool {
namespace {

// Ends the command by exception, which CLI11 turns into exit status 1; callers rely on it not
// returning and go on without an else.
[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "zuzivurez orbit-number: %s\n", text.c_str());
    throw CLI::RuntimeError(1);
}

// UTC "YYYY-MM-DDTHH:MM:SS[.fff]" as year, day of year and millisecond.
void parse_time(const std::string& text, int32_t& year, int32_t& day, int32_t& msec) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0;
    double s = 0.0;
    // Catches anything after the seconds: "2004-04-10T10:00:00Z" makes sscanf return 7 and not 6,
    // and is refused.
    char tail = 0;
    const int n =
        std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%lf%c", &y, &mo, &d, &h, &mi, &s, &tail);
    // The seconds are tested in negated form so that a NaN, which %lf accepts, fails too.
    if (n != 6 || y < 1 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 ||
        mi < 0 || mi > 59 || !(s >= 0.0 && s < 60.0))
        fail("\"" + text + "\" is not a UTC time of the form 2004-04-10T10:00:00");
    year = y;
    timing::ymd2day(y, mo, d, day);
    // Fractions below a millisecond are cut off: 10:00:01.5 gives 36000000 + 1500 = 36001500.
    msec = static_cast<int32_t>((h * 3600 + mi * 60) * 1000) + static_cast<int32_t>(s * 1000.0);
}

void run(const std::string& time, const std::string& norad) {
    int32_t year = 0, day = 0, msec = 0;
    parse_time(time, year, day, msec);
    // The option wins over an inherited NORAD, and the test below then covers both ways of naming
    // the directory.
    if (!norad.empty()) setenv("NORAD", norad.c_str(), 1);
    if (std::getenv("NORAD") == nullptr)
        fail("no directory of element files: set NORAD or give --norad DIR");
    const auto ctx = make_context();
    int32_t orbnum = 0, ierr = 0;
    char line1[orbit::kElementLineLength], line2[orbit::kElementLineLength];
    orbit::getorbit(ctx->orbit, year, day, msec, orbnum, ierr, line1, line2);
    // Brings the library's messages out before anything goes to standard error, as the text below
    // refers to them as being above.
    std::fflush(stdout);
    if (ierr == 1)
        fail("no element set of the spacecraft found for " + time + " in " + std::getenv("NORAD") +
             " (see the messages above)");
    if (ierr == 2) fail("the element set for " + time + " has no usable mean motion");
    // The element lines are printed with an explicit length, so they need no terminating null.
    std::printf(" orbit number %d at %04d day %03d, %d ms\n %.*s\n %.*s\n", orbnum, year, day, msec,
                orbit::kElementLineLength, line1, orbit::kElementLineLength, line2);
}

}  // namespace

void add_orbit_number_command(CLI::App& app) {
    auto* cmd = app.add_subcommand(
        "orbit-number", "Revolution number at a time, from the latest two-line element file");
    cmd->footer(
        "Example:\n"
        "  zuzivurez orbit-number 2004-04-10T10:00:00 --norad pass\n"
        "looks for pass/tle10104.dat, then the days before it, up to 30 files, and prints the\n"
        "revolution number and the two element lines it used.");
    // Shared with the callback, which runs during parsing, after this function has returned and
    // its locals are gone.
    auto time = std::make_shared<std::string>();
    auto norad = std::make_shared<std::string>();
    cmd->add_option("TIME", *time, "UTC, e.g. 2004-04-10T10:00:00")->required();
    cmd->add_option("--norad", *norad, "Directory of the element files (default: $NORAD)");
    cmd->callback([time, norad] { run(*time, *norad); });
}

}  // namespace zuzivurez::tool
