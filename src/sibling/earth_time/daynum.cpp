#include "sibling/earth_time/daynum.h"

namespace zuzivurez::sibling {

namespace {

// Floor division for a positive divisor.
int64_t floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// Day number of the first day of a month given with month 1..12
// (Fliegel and Van Flandern's integer formula, valid for every year after
// -4800 of the proleptic Gregorian calendar).
int64_t first_of_month(int64_t y, int64_t m) {
    const int64_t a = (m - 14) / 12;  // -1 for January and February, else 0
    return 1 - 32075 + 1461 * (y + 4800 + a) / 4 + 367 * (m - 2 - a * 12) / 12 -
           3 * ((y + 4900 + a) / 100) / 4;
}

}  // namespace

int32_t jd(int32_t y, int32_t m, int32_t d) {
    // Months outside 1..12 carry into the year, and the day counts on from
    // the first of the month, so a day of year passed with m = 1 (or any
    // day out of the month's range) runs on linearly.
    const int64_t year_carry = floor_div(int64_t{m} - 1, 12);
    const int64_t month = int64_t{m} - 12 * year_carry;
    return static_cast<int32_t>(first_of_month(y + year_carry, month) + (int64_t{d} - 1));
}

void jddate(int32_t j, int32_t& y, int32_t& m, int32_t& d) {
    // Inverse of the formula above; 64-bit intermediates keep 4000 * l in range.
    int64_t l = int64_t{j} + 68569;
    const int64_t n = 4 * l / 146097;
    l = l - (146097 * n + 3) / 4;
    const int64_t i = 4000 * (l + 1) / 1461001;
    l = l - 1461 * i / 4 + 31;
    const int64_t k = 80 * l / 2447;
    d = static_cast<int32_t>(l - 2447 * k / 80);
    l = k / 11;
    m = static_cast<int32_t>(k + 2 - 12 * l);
    y = static_cast<int32_t>(100 * (n - 49) + i + l);
}

void jdate(int32_t j, int32_t& y, int32_t& doy) {
    int32_t m = 0;
    int32_t d = 0;
    jddate(j, y, m, d);
    doy = j - jd(y, 1, 1) + 1;
}

double seconds_between_days(int32_t j0, int32_t j1) { return kSecondsPerDay * (j1 - j0); }

double seconds_between(int32_t year0, int32_t day0, double sec0, int32_t year1, int32_t day1,
                       double sec1) {
    return seconds_between_days(jd(year0, 1, day0), jd(year1, 1, day1)) + sec1 - sec0;
}

}  // namespace zuzivurez::sibling
