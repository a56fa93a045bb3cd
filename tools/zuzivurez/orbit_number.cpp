// "orbit-number TIME": the spacecraft's revolution number at a time, from
// the latest two-line element file of the 30 days before it, through the
// library's orbit-number entry.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "commands.h"
#include "driver/context.h"
#include "orbit/getorbit.h"
#include "sibling/text_io/site.h"
#include "time/calendar.h"
#include "utc_time.h"

namespace zuzivurez::tool {
namespace {

[[noreturn]] void fail(const std::string& text) { tool::fail("orbit-number", text); }

// The time as year, day of year and millisecond of day (the seconds'
// decimals past the millisecond dropped; the tolerance keeps a written
// millisecond that the double falls just short of).
void parse_time(const std::string& text, int32_t& year, int32_t& day, int32_t& msec) {
    simulator::UtcTime t;
    std::string error;
    if (!parse_utc(text, t, error)) refuse("orbit-number", error);
    year = t.year;
    timing::ymd2day(t.year, t.month, t.day, day);
    msec = static_cast<int32_t>(std::floor(t.sec * 1000.0 + 1e-6));
}

void run(const std::string& time, const std::string& norad) {
    int32_t year = 0, day = 0, msec = 0;
    parse_time(time, year, day, msec);
    if (!norad.empty()) setenv("NORAD", norad.c_str(), 1);
    if (std::getenv("NORAD") == nullptr)
        refuse("orbit-number", "no directory of element files: set NORAD or give --norad DIR");
    // Looked up as a navigator's call looks it up, whatever the length of
    // the folder's name.
    const sibling::Site site;
    const sibling::SiteScope scope(site);
    const auto ctx = make_context();
    int32_t orbnum = 0, ierr = 0;
    char line1[orbit::kElementLineLength], line2[orbit::kElementLineLength];
    orbit::getorbit(ctx->orbit, year, day, msec, orbnum, ierr, line1, line2);
    std::fflush(stdout);
    if (ierr == 1)
        fail("no element set of the spacecraft found for " + time + " in " + std::getenv("NORAD") +
             " (see the messages above)");
    if (ierr == 2) fail("the element set for " + time + " has no usable mean motion");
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
    auto time = std::make_shared<std::string>();
    auto norad = std::make_shared<std::string>();
    cmd->add_option(
           "TIME", *time,
           "UTC, e.g. 2004-04-10T10:00:00 (seconds may have decimals; Z or +00:00 may follow)")
        ->required();
    cmd->add_option("--norad", *norad, "Directory of the element files (default: $NORAD)");
    cmd->callback([time, norad] { run(*time, *norad); });
}

}  // namespace zuzivurez::tool
