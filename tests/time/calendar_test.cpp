/*
 * Checks the date arithmetic behind the line times: day of year to month and back, year/day/second
 * to a running day number and back, addition of offsets in days and seconds, and the four-word
 * spacecraft time tag. The functions return results through reference arguments, so each test
 * hands in its own variables and reads them afterwards. Comparisons are exact, since the chosen
 * inputs give values a double holds without error.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "time/calendar.h"

namespace zuzivurez::timing {
namespace {

// Century years get no exception: 1900 and 2100 are expected to be leap, so the rule agrees with
// the Gregorian calendar only from 1901 to 2099.
TEST(Calendar, LeapYearsAreTheYearsDivisibleByFour) {
    for (int32_t y : {2000, 2004, 1996, 2100, 1900}) EXPECT_TRUE(leapchk(y)) << y;
    for (int32_t y : {2001, 2003, 1999, 2101}) EXPECT_FALSE(leapchk(y)) << y;
}

TEST(Calendar, DayOfYearToMonthAndBack) {
    struct Case {
        int32_t year, day, month, dayofmonth;
    };
    // The cases sit on month ends, where a leap day shifts the answer: day 60 is February 29 in
    // 2004 (31 + 29) but March 1 in 2003 (31 + 28 + 1).
    const Case cases[] = {
        {2004, 60, 2, 29}, {2003, 60, 3, 1},   {2004, 61, 3, 1},    {2003, 31, 1, 31},
        {2003, 32, 2, 1},  {2004, 366, 12, 31}, {2003, 365, 12, 31}, {2003, 334, 11, 30},
        {2003, 335, 12, 1}, {2003, 1, 1, 1},
    };
    for (const auto& c : cases) {
        int32_t month = 0, dayofmonth = 0, day = 0;
        yd2ymd(c.year, c.day, month, dayofmonth);
        EXPECT_EQ(month, c.month) << c.year << " " << c.day;
        EXPECT_EQ(dayofmonth, c.dayofmonth) << c.year << " " << c.day;
        // The inverse starts from the table's month, not from yd2ymd's result, so an error in one
        // direction cannot cancel an error in the other.
        ymd2day(c.year, c.month, c.dayofmonth, day);
        EXPECT_EQ(day, c.day) << c.year << " " << c.month << " " << c.dayofmonth;
    }
}

// Days outside the year: December runs on past 31, January below 1, and
// ymd2day gives the day back; no table entry beyond December is read.
TEST(Calendar, DaysOutsideTheYearStayInDecemberOrJanuary) {
    struct Case {
        int32_t year, day, month, dayofmonth;
    };
    // In 2003, 334 days precede December, so day 366 becomes December 32 and day 400 December 66;
    // in 2004 it is 335, so day 367 also gives 32.
    const Case cases[] = {{2003, 366, 12, 32}, {2004, 367, 12, 32}, {2003, 400, 12, 66},
                          {2003, 0, 1, 0},     {2003, -5, 1, -5}};
    for (const auto& c : cases) {
        int32_t month = 0, dayofmonth = 0, day = 0;
        yd2ymd(c.year, c.day, month, dayofmonth);
        EXPECT_EQ(month, c.month) << c.day;
        EXPECT_EQ(dayofmonth, c.dayofmonth) << c.day;
        ymd2day(c.year, month, dayofmonth, day);
        EXPECT_EQ(day, c.day);
    }
    // A month beyond the table counts on into the next year.
    int32_t day = 0;
    ymd2day(2003, 13, 1, day);
    EXPECT_EQ(day, 366);
    // Month 0 acts as the December before: its 31st is the day ahead of January 1, hence day 0.
    ymd2day(2004, 0, 31, day);
    EXPECT_EQ(day, 0);
}

TEST(Calendar, DayNumberFormRoundTrips) {
    double julday = 0.0;
    // This day number changes at midnight, so noon adds 0.5; the astronomical Julian date of the
    // same noon is 2451379.0.
    yds2jul(1999, 200, 43200.0, julday);
    EXPECT_EQ(julday, 2451379.5);  // 1999 July 19 is day number 2451379
    int32_t year = 0, day = 0;
    double sec = -1.0;
    jul2yds(julday, year, day, sec);
    EXPECT_EQ(year, 1999);
    EXPECT_EQ(day, 200);
    EXPECT_EQ(sec, 43200.0);

    yds2jul(2004, 367, 0.0, julday);  // a day past the year runs on
    jul2yds(julday, year, day, sec);
    EXPECT_EQ(year, 2005);
    EXPECT_EQ(day, 1);
    EXPECT_EQ(sec, 0.0);
}

TEST(Calendar, YdsaddNormalisesAcrossDaysAndYears) {
    struct Case {
        int32_t year, day;
        double sec;
        int32_t delday;
        double delsec;
        int32_t new_year, new_day;
        double new_sec;
    };
    // Seconds are carried into days first, then days into years. For day 360 of 2003 plus 400
    // days, 760 - 365 = 395 is still past the 366 days of 2004, which leaves day 29 of 2005.
    // Negative sums round down: -3 days - 7 s becomes -4 days + 86393 s.
    const Case cases[] = {
        {2003, 100, 86000.0, 0, 500.0, 2003, 101, 100.0},
        {2003, 365, 86000.0, 0, 500.0, 2004, 1, 100.0},
        {2004, 365, 86000.0, 0, 500.0, 2004, 366, 100.0},
        {2003, 100, 100.0, 0, -200.0, 2003, 99, 86300.0},
        {2004, 1, 100.0, 0, -200.0, 2003, 365, 86300.0},
        {2005, 1, 100.0, 0, -200.0, 2004, 366, 86300.0},
        {2003, 100, 1234.5, -1, 0.0, 2003, 99, 1234.5},
        {2003, 1, 1234.5, -1, 0.0, 2002, 365, 1234.5},
        {2003, 100, 0.0, 0, 10 * 86400.0 + 7.0, 2003, 110, 7.0},
        {2003, 100, 0.0, 0, -3 * 86400.0 - 7.0, 2003, 96, 86393.0},
        {2003, 360, 43200.0, 400, -43200.0, 2005, 29, 0.0},
        {2003, 100, 0.0, 0, -86400.0, 2003, 99, 0.0},
        {2003, 100, 86400.0, 0, 0.0, 2003, 101, 0.0},
    };
    for (const auto& c : cases) {
        int32_t year = c.year, day = c.day;
        double sec = c.sec;
        ydsadd(year, day, sec, c.delday, c.delsec);
        EXPECT_EQ(year, c.new_year) << c.year << " " << c.day << " " << c.sec << " " << c.delsec;
        EXPECT_EQ(day, c.new_day) << c.year << " " << c.day << " " << c.sec << " " << c.delsec;
        EXPECT_EQ(sec, c.new_sec) << c.year << " " << c.day << " " << c.sec << " " << c.delsec;
    }
}

// Sums a hair off a whole day must neither leave sec = 86400 nor slip a day.
TEST(Calendar, YdsaddKeepsSecondsBelowOneDayAtRoundingEdges) {
    struct Case {
        double delsec;
        int32_t new_day;
        double new_sec;
    };
    const double just_below_five_days = std::nextafter(5 * 86400.0, 0.0);
    const Case cases[] = {
        {-1e-13, 100, 0.0},  // -1e-13 + 86400 rounds to 86400: the start of day 100
        {just_below_five_days, 104, just_below_five_days - 4 * 86400.0},
        {-just_below_five_days, 95, 5 * 86400.0 - just_below_five_days},
    };
    for (const auto& c : cases) {
        int32_t year = 2003, day = 100;
        double sec = 0.0;
        ydsadd(year, day, sec, 0, c.delsec);
        EXPECT_EQ(day, c.new_day) << c.delsec;
        EXPECT_EQ(sec, c.new_sec) << c.delsec;
        EXPECT_LT(sec, 86400.0) << c.delsec;
    }
}

TEST(Calendar, SpacecraftTimeCode) {
    struct Case {
        int16_t w[4];
        int32_t year, day, msec;
    };
    // The low seven bits of the second word count units of 2^20 ms and the bits above them count
    // days. In the last case 44 * 8 + 6 = 358 days after day 13 of 1993 is day 371, or day 6 of
    // 1994.
    const Case cases[] = {
        {{0, 0, 0, 0}, 1993, 13, 0},
        {{0, 128, 0, 0}, 1993, 14, 0},
        {{0, 1, 0, 0}, 1993, 13, 1048576},
        {{0, 0, 1, 0}, 1993, 13, 1024},
        {{0, 0, 0, 1}, 1993, 13, 1},
        {{1, 0, 0, 0}, 1993, 21, 0},             // w1 carries eight days
        {{44, 768 + 82, 405, 1000}, 1994, 6, ((82 * 1024) + 405) * 1024 + 1000},
    };
    for (const auto& c : cases) {
        int32_t year = 0, day = 0, msec = -1;
        sctime(c.w, year, day, msec);
        EXPECT_EQ(year, c.year);
        EXPECT_EQ(day, c.day);
        EXPECT_EQ(msec, c.msec);
    }
}

}  // namespace
}  // namespace zuzivurez::timing
