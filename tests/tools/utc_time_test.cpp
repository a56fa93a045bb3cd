// The one reading of a UTC time on the command line: the forms it takes,
// what each reads as, and why the others are refused.
#include "zuzivurez/utc_time.h"

#include <gtest/gtest.h>

#include <string>

namespace zuzivurez::tool {
namespace {

// Checks parse_utc against two tables of texts, one it must accept and one it must refuse. An
// accepted text comes back as year, month, day and seconds since midnight; a refused one returns
// false with a reason that opens by quoting the text. Each case gets a fresh time and error
// string, so nothing carries over from the one before.
TEST(UtcTime, ReadsTheCalendarDateAndTimeOfDayInEachForm) {
    // sec counts from midnight: 23:59:59.999 is 82800 + 3540 + 59.999 = 86399.999.
    const struct {
        const char* text;
        int year, month, day;
        double sec;
    } cases[] = {
        {"2004-04-10T10:00:00", 2004, 4, 10, 36000.0},
        {"2004-04-10T10:00:00Z", 2004, 4, 10, 36000.0},
        {"2004-04-10T10:00:00+00:00", 2004, 4, 10, 36000.0},
        {"2004-04-10T10:00:00.25Z", 2004, 4, 10, 36000.25},
        {"2004-02-29T23:59:59.999", 2004, 2, 29, 86399.999},
        {"2000-02-29T00:00:00", 2000, 2, 29, 0.0},
        {"2003-12-31T00:00:07.5", 2003, 12, 31, 7.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        simulator::UtcTime t;
        std::string error;
        // A refusal ends the whole test here, since the fields compared below would mean nothing.
        ASSERT_TRUE(parse_utc(c.text, t, error)) << error;
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day, c.day);
        // Compared without tolerance, so the parsed fraction must give the very double the literal
        // does.
        EXPECT_EQ(t.sec, c.sec);
    }
}

TEST(UtcTime, RefusesWhatIsNotADayOfTheCalendarOrNotUtc) {
    // The February rows pin the leap-year rule: 2100 divides by 100 but not by 400 and has 28
    // days, while 2000 is accepted above with 29. Day 0 gets the same message as a day past the
    // month's end, and -00:00 is refused although +00:00 is taken.
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"2004-04-31T10:00:00", "April 2004 has 30 days"},
        {"2004-02-30T10:00:00", "February 2004 has 29 days"},
        {"2003-02-29T10:00:00", "February 2003 has 28 days"},
        {"2100-02-29T10:00:00", "February 2100 has 28 days"},
        {"2004-13-01T10:00:00", "no month 13"},
        {"2004-00-10T10:00:00", "no month 0"},
        {"2004-04-00T10:00:00", "April 2004 has 30 days"},
        {"2004-04-10T24:00:00", "time of day"},
        {"2004-04-10T10:60:00", "time of day"},
        {"2004-04-10T10:00:60", "time of day"},
        {"2004-04-10T10:00:00+02:00", "not at an offset +02:00"},
        {"2004-04-10T10:00:00-00:00", "not at an offset -00:00"},
        {"2004-04-10", "is not a time of the form"},
        {"2004-04-10 10:00:00", "is not a time of the form"},
        {"2004-4-10T10:00:00", "is not a time of the form"},
        {"2004-04-10T10:00:00.", "is not a time of the form"},
        {"2004-04-10T10:00:00ZZ", "is not a time of the form"},
        {"2004-04-10T10:00:00 ", "is not a time of the form"},
        {"+2004-04-10T10:00:00", "is not a time of the form"},
        {"", "is not a time of the form"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        simulator::UtcTime t;
        std::string error;
        EXPECT_FALSE(parse_utc(c.text, t, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.rfind(std::string("\"") + c.text + "\"", 0), 0u) << error;
    }
}

}  // namespace
}  // namespace zuzivurez::tool
