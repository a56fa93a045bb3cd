#include <gtest/gtest.h>

#include "sibling/earth_time/daynum.h"

namespace zuzivurez::sibling {
namespace {

struct KnownDay {
    int32_t y, m, d, daynum;
};

TEST(Daynum, KnownDates) {
    const KnownDay cases[] = {
        {2000, 1, 1, 2451545},   // J2000.0 falls at noon of this day
        {1993, 1, 13, 2449001},  // epoch of the spacecraft clock
        {1858, 11, 17, 2400001}, // modified day number 0.5
        {1582, 10, 15, 2299161}, // first Gregorian day
        {2100, 3, 1, 2488129},   // 2100 is not a leap year in this calendar
    };
    for (const auto& c : cases) {
        EXPECT_EQ(jd(c.y, c.m, c.d), c.daynum) << c.y << "-" << c.m << "-" << c.d;
        int32_t y = 0, m = 0, d = 0;
        jddate(c.daynum, y, m, d);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
    }
}

// Callers pass a day of year as the day of January, also 0, negative or
// past the end of the year, and rely on the count running on linearly.
TEST(Daynum, DayOfYearRunsOnLinearly) {
    for (int32_t y : {1999, 2000, 2003, 2004, 2100}) {
        const int32_t first = jd(y, 1, 1);
        for (int32_t d = -800; d <= 1200; ++d) ASSERT_EQ(jd(y, 1, d), first + d - 1) << y << " " << d;
    }
    EXPECT_EQ(jd(2004, 1, 61), jd(2004, 3, 1));
    EXPECT_EQ(jd(2003, 13, 1), jd(2004, 1, 1));
    EXPECT_EQ(jd(2004, 0, 31), jd(2003, 12, 31));
}

// Every day from 1900 to 2101 against a calendar counted day by day.
TEST(Daynum, InverseMatchesCalendarCountedDayByDay) {
    auto leap = [](int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; };
    const int32_t length[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int32_t y = 1900, m = 1, d = 1, doy = 1;
    for (int32_t j = jd(1900, 1, 1); y < 2102; ++j) {
        int32_t yy = 0, mm = 0, dd = 0, ddoy = 0;
        jddate(j, yy, mm, dd);
        jdate(j, yy, ddoy);
        ASSERT_EQ(yy, y) << j;
        ASSERT_EQ(mm, m) << j;
        ASSERT_EQ(dd, d) << j;
        ASSERT_EQ(ddoy, doy) << j;
        const int32_t days = length[m - 1] + (m == 2 && leap(y) ? 1 : 0);
        ++doy;
        if (++d > days) {
            d = 1;
            if (++m > 12) {
                m = 1;
                ++y;
                doy = 1;
            }
        }
    }
}

}  // namespace
}  // namespace zuzivurez::sibling
