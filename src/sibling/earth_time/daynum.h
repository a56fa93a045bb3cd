// Day numbers of the Gregorian calendar.
#pragma once

#include <cstdint>

namespace zuzivurez::sibling {

// Julian day number of year y, month m, day d.  With m = 1 the day may be
// a day of year, also 0, negative or past the end of January: the count
// runs on linearly.
int32_t jd(int32_t y, int32_t m, int32_t d);
// Year and day of year of day number j.
void jdate(int32_t j, int32_t& y, int32_t& doy);
// Year, month and day of month of day number j.
void jddate(int32_t j, int32_t& y, int32_t& m, int32_t& d);

}  // namespace zuzivurez::sibling
