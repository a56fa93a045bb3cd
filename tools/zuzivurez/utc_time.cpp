/*
 * Turns a written UTC time into a date and seconds of the day, or refuses it with a sentence that
 * quotes the text. Small scanners share one position and move it past what they match. The checks
 * then run from form to zone, month, day and time of day, each relying on those before it, and the
 * result is written only once all have passed.
 */
#include "utc_time.h"

#include <charconv>
#include <chrono>
#include <cstddef>
#include <string_view>

namespace zuzivurez::tool {
namespace {

constexpr const char* kForm = "2004-04-10T10:00:00[.fff][Z|+00:00]";

constexpr const char* kMonthNames[12] = {"January",   "February", "March",    "April",
                                         "May",       "June",     "July",     "August",
                                         "September", "October",  "November", "December"};

// The number of `count` digits at `at`, which moves past them.
bool digits(std::string_view s, std::size_t& at, std::size_t count, int& value) {
    // The position never passes the end of the text, so this unsigned subtraction cannot wrap.
    if (s.size() - at < count) return false;
    value = 0;
    for (std::size_t k = 0; k < count; ++k, ++at) {
        if (s[at] < '0' || s[at] > '9') return false;
        value = 10 * value + (s[at] - '0');
    }
    return true;
}

bool literal(std::string_view s, std::size_t& at, char c) {
    if (at >= s.size() || s[at] != c) return false;
    ++at;
    return true;
}

}  // namespace

bool parse_utc(const std::string& text, simulator::UtcTime& time, std::string& error) {
    const std::string_view s(text);
    const std::string quoted = "\"" + text + "\"";
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, whole_seconds = 0;
    std::size_t at = 0;
    const bool form = digits(s, at, 4, year) && literal(s, at, '-') && digits(s, at, 2, month) &&
                      literal(s, at, '-') && digits(s, at, 2, day) && literal(s, at, 'T') &&
                      digits(s, at, 2, hour) && literal(s, at, ':') && digits(s, at, 2, minute) &&
                      literal(s, at, ':') && digits(s, at, 2, whole_seconds);
    // Start of the two seconds digits; it means something only when the form matched, and its use
    // below is guarded by that.
    const std::size_t seconds_at = at - 2;
    if (form && literal(s, at, '.')) {
        const std::size_t decimals = at;
        while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        // Zero marks the failure, since a matched form leaves the position at 19 or more.
        if (at == decimals) at = 0;  // a point without decimals
    }
    // The seconds as written, decimals included, to the nearest double.
    double seconds = 0.0;
    // Whole seconds and decimals are read together, so "05.25" is rounded once, to 5.25.
    if (form && at > 0) std::from_chars(s.data() + seconds_at, s.data() + at, seconds);
    const std::string_view zone = form && at > 0 ? s.substr(at) : std::string_view();
    // Any six characters pass as a zone here, so that an offset such as +02:00 gets its own
    // message below.
    if (!form || at == 0 || !(zone.empty() || zone == "Z" || zone.size() == 6)) {
        error = quoted + " is not a time of the form " + kForm + " (UTC)";
        return false;
    }
    if (zone.size() == 6 && zone != "+00:00") {
        error =
            quoted + ": give the time in UTC (Z or +00:00), not at an offset " + std::string(zone);
        return false;
    }
    // The month must be in range before it indexes kMonthNames.
    if (year < 1 || month < 1 || month > 12) {
        error = quoted + ": no month " + std::to_string(month) + " of year " + std::to_string(year);
        return false;
    }
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // Leap years are settled here: 2005-02-29 is refused with "February 2005 has 28 days".
    if (!date.ok()) {
        const std::chrono::year_month_day_last last{
            std::chrono::year(year),
            std::chrono::month_day_last(std::chrono::month(static_cast<unsigned>(month)))};
        error = quoted + ": " + kMonthNames[month - 1] + " " + std::to_string(year) + " has " +
                std::to_string(static_cast<unsigned>(last.day())) + " days";
        return false;
    }
    // A leap second written as 60 is refused too.
    if (hour > 23 || minute > 59 || whole_seconds > 59) {
        error = quoted + ": the time of day is not within 00:00:00 .. 23:59:59.999";
        return false;
    }
    // 10:30:05.25 becomes 36000 + 1800 + 5.25 = 37805.25 s.
    time = {year, month, day, hour * 3600.0 + minute * 60.0 + seconds};
    return true;
}

}  // namespace zuzivurez::tool
