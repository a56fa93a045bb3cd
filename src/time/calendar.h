// Calendar and time conversions.
#pragma once

#include <cstdint>

namespace zuzivurez::timing {

bool leapchk(int32_t year);
void yd2ymd(int32_t year, int32_t day, int32_t& month, int32_t& dayofmonth);
void ymd2day(int32_t year, int32_t month, int32_t dayofmonth, int32_t& day);
void yds2jul(int32_t year, int32_t day, double sec, double& julday);
void jul2yds(double julday, int32_t& year, int32_t& day, double& sec);
// Adds delday days and delsec seconds to (year, day, sec), normalised so
// that 0 <= sec < 86400.
void ydsadd(int32_t& year, int32_t& day, double& sec, int32_t delday, double delsec);
void sctime(const int16_t sctag[4], int32_t& year, int32_t& day, int32_t& msec);

}  // namespace zuzivurez::timing
