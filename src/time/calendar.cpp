#include "time/calendar.h"

#include <cmath>

#include "sibling/earth_time/daynum.h"

namespace zuzivurez::timing {

namespace {

// Day of year of the last day of each month; column 0 common years,
// column 1 leap years.  startofmonth(m) is endofmonth(m - 1).
constexpr int32_t endofmonth[12][2] = {{31, 31},   {59, 60},   {90, 91},   {120, 121},
                                       {151, 152}, {181, 182}, {212, 213}, {243, 244},
                                       {273, 274}, {304, 305}, {334, 335}, {365, 366}};
constexpr int32_t startofmonth[12][2] = {{0, 0},     {31, 31},   {59, 60},   {90, 91},
                                         {120, 121}, {151, 152}, {181, 182}, {212, 213},
                                         {243, 244}, {273, 274}, {304, 305}, {334, 335}};

// Day number 2449001 (13 January 1993) is day count 0 of the spacecraft clock.
constexpr int32_t kClockEpochDay = 2449001;

int column(int32_t year) { return leapchk(year) ? 1 : 0; }

}  // namespace

bool leapchk(int32_t year) { return (year & 3) == 0; }

// A day past the end of the year stays in December (day of month above 31),
// so that ymd2day gives the day back; days of 0 or less stay in January.
void yd2ymd(int32_t year, int32_t day, int32_t& month, int32_t& dayofmonth) {
    month = 1;
    if (day <= 31) {
        dayofmonth = day;
        return;
    }
    const int c = column(year);
    int m = 2;
    while (m < 12 && endofmonth[m - 1][c] < day) ++m;
    month = m;
    dayofmonth = day - endofmonth[m - 2][c];
}

// A month outside 1..12 is counted on through the day numbers instead of
// reading past the table.
void ymd2day(int32_t year, int32_t month, int32_t dayofmonth, int32_t& day) {
    if (month < 1 || month > 12) {
        day = dayofmonth + (sibling::jd(year, month, 1) - sibling::jd(year, 1, 1));
        return;
    }
    day = dayofmonth + startofmonth[month - 1][column(year)];
}

void yds2jul(int32_t year, int32_t day, double sec, double& julday) {
    julday = sibling::jd(year, 1, day) + sec / sibling::kSecondsPerDay;
}

void jul2yds(double julday, int32_t& year, int32_t& day, double& sec) {
    const int32_t daynum = static_cast<int32_t>(julday);
    int32_t month = 0;
    int32_t dayofmonth = 0;
    sibling::jddate(daynum, year, month, dayofmonth);
    ymd2day(year, month, dayofmonth, day);
    sec = std::fmod(julday, 1.0) * sibling::kSecondsPerDay;
}

void ydsadd(int32_t& year, int32_t& day, double& sec, int32_t delday, double delsec) {
    int32_t d = sibling::jd(year, 1, day + delday);
    double s = sec + delsec;
    d += static_cast<int32_t>(s / sibling::kSecondsPerDay);
    s = std::fmod(s, sibling::kSecondsPerDay);
    if (s < 0.0) {
        d -= 1;
        s += sibling::kSecondsPerDay;
        // A remainder a hair below zero rounds up to a whole day: that is
        // the start of the day that was just left.
        if (s >= sibling::kSecondsPerDay) {
            d += 1;
            s = 0.0;
        }
    }
    sec = s;
    int32_t month = 0;
    int32_t dayofmonth = 0;
    sibling::jddate(d, year, month, dayofmonth);
    day = d - sibling::jd(year, 1, 1) + 1;
}

void sctime(const int16_t sctag[4], int32_t& year, int32_t& day, int32_t& msec) {
    const int32_t daynum = kClockEpochDay + 8 * sctag[0] + sctag[1] / 128;
    sibling::jdate(daynum, year, day);
    msec = ((sctag[1] % 128) * 1024 + sctag[2]) * 1024 + sctag[3];
}

}  // namespace zuzivurez::timing
