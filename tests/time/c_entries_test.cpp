#include <gtest/gtest.h>

#include "zuzivurez.h"

namespace {

// The C entries take every argument by reference and write back through it.
TEST(TimeCEntries, PassArgumentsByReference) {
    int32_t year = 2003, day = 365, delday = 0;
    double sec = 86000.0, delsec = 500.0;
    ydsadd(&year, &day, &sec, &delday, &delsec);
    EXPECT_EQ(year, 2004);
    EXPECT_EQ(day, 1);
    EXPECT_EQ(sec, 100.0);

    double julday = 0.0;
    yds2jul(&year, &day, &sec, &julday);
    int32_t y2 = 0, d2 = 0;
    double s2 = 0.0;
    jul2yds(&julday, &y2, &d2, &s2);
    EXPECT_EQ(y2, 2004);
    EXPECT_EQ(d2, 1);
    EXPECT_NEAR(s2, 100.0, 1e-4);  // a day number near 2.45e6 keeps ~1e-5 s

    const int32_t leap = 2004, common = 2001, d60 = 60, march = 3, first = 1;
    int32_t month = 0, dom = 0, doy = 0;
    yd2ymd(&leap, &d60, &month, &dom);
    EXPECT_EQ(month, 2);
    EXPECT_EQ(dom, 29);
    ymd2day(&leap, &march, &first, &doy);
    EXPECT_EQ(doy, 61);
    EXPECT_EQ(leapchk(&leap), 1);
    EXPECT_EQ(leapchk(&common), 0);

    const int16_t tag[4] = {0, 129, 0, 5};
    int32_t msec = 0;
    sctime(tag, &y2, &d2, &msec);
    EXPECT_EQ(y2, 1993);
    EXPECT_EQ(d2, 14);
    EXPECT_EQ(msec, 1048576 + 5);
}

}  // namespace
