// C entries of the calendar and time conversions.
#include "time/calendar.h"
#include "zuzivurez.h"

namespace timing = zuzivurez::timing;

// Year, day and sec are both input and output: the sum overwrites them, so a caller that still
// needs the start time must copy it first. The two increments are only read.
extern "C" ZZ_API void ydsadd(int32_t* year, int32_t* day, double* sec, const int32_t* delday,
                              const double* delsec) {
    timing::ydsadd(*year, *day, *sec, *delday, *delsec);
}

extern "C" ZZ_API void jul2yds(const double* julday, int32_t* year, int32_t* day, double* sec) {
    timing::jul2yds(*julday, *year, *day, *sec);
}

// The argument order mirrors jul2yds: the inputs come first and the result last, so julday changes
// ends between the two.
extern "C" ZZ_API void yds2jul(const int32_t* year, const int32_t* day, const double* sec,
                               double* julday) {
    timing::yds2jul(*year, *day, *sec, *julday);
}

extern "C" ZZ_API void yd2ymd(const int32_t* year, const int32_t* day, int32_t* month,
                              int32_t* dayofmonth) {
    timing::yd2ymd(*year, *day, *month, *dayofmonth);
}

extern "C" ZZ_API void ymd2day(const int32_t* year, const int32_t* month,
                               const int32_t* dayofmonth, int32_t* day) {
    timing::ymd2day(*year, *month, *dayofmonth, *day);
}

// Turns the bool into exactly 1 or 0, since C callers receive an int32_t.
extern "C" ZZ_API int32_t leapchk(const int32_t* year) { return timing::leapchk(*year) ? 1 : 0; }

extern "C" ZZ_API void sctime(const int16_t* sctag, int32_t* year, int32_t* day, int32_t* msec) {
    timing::sctime(sctag, *year, *day, *msec);
}
