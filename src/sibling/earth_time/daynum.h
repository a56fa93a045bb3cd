// Day numbers of the Gregorian calendar.
#pragma once

#include <cstdint>

namespace zuzivurez::sibling {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kMinutesPerDay = 1440.0;
constexpr int32_t kMsecPerDay = 86400000;

// Julian day number of year y, month m, day d.  With m = 1 the day may be
// a day of year, also 0, negative or past the end of January: the count
// runs on linearly.
int32_t jd(int32_t y, int32_t m, int32_t d);
// Year and day of year of day number j.
void jdate(int32_t j, int32_t& y, int32_t& doy);
// Year, month and day of month of day number j.
void jddate(int32_t j, int32_t& y, int32_t& m, int32_t& d);

// Seconds from 00:00 of day number j0 to 00:00 of day number j1.
double seconds_between_days(int32_t j0, int32_t j1);
// Seconds from the instant (year0, day0, sec0) to (year1, day1, sec1),
// days of year as jd takes them and seconds of those days (they may
// exceed a day): the days' offset plus sec1, less sec0, in that order.
double seconds_between(int32_t year0, int32_t day0, double sec0, int32_t year1, int32_t day1,
                       double sec1);

}  // namespace zuzivurez::sibling
