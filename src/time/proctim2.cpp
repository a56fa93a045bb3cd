// Scan-line time processing: one time per scan line from the frame time
// tags.  Record and line positions below count from 1, as the flag
// scanner reports them; array element p sits at [p - 1].
#include "time/proctim2.h"

#include "sibling/earth_time/daynum.h"
#include "sibling/text_io/fortran_io.h"
#include "smoothing/flags.h"
#include "time/calendar.h"

namespace zuzivurez::timing {
namespace {

// The nominal line spacing is the spacing factor / 6 s: 1/6 s between LAC
// lines, 4/6 s between the lines of a GAC frame.
constexpr double kLacSpacingFactor = 1.0;
constexpr double kGacSpacingFactor = 4.0;
// A scan line's time is its frame tag time plus one second.
constexpr double kTagOffset = 1.0;

// Day number of a record's tag date (day of year counted on from January).
int32_t tag_day_number(const navinput& r) { return sibling::jd(r.iyear, 1, r.iday); }

bool fail(int32_t& iret, const char* line) {
    iret = -1;
    fio::message(line);
    return false;
}

// Tag seconds, the two screening flags and the carry across a midnight
// inside the segment.  Sets the record of the first line after the
// midnight (0 if none) in crosspt.
bool screen_and_carry_midnight(State& w, const navinput* records, int32_t ntim,
                               const navqc& qc, int32_t& crosspt, int32_t& iret) {
    for (int32_t i = 0; i < ntim; ++i) {
        const navinput& r = records[i];
        w.timtag[i] = r.msec / 1000.0;
        const bool date_ok = qc.iyrmin <= r.iyear && r.iyear <= qc.iyrmax && 1 <= r.iday &&
                             r.iday <= 366;
        w.flag[i] = date_ok ? 0 : 1;
        w.flagsec[i] = (0.0 <= w.timtag[i] && w.timtag[i] <= sibling::kSecondsPerDay) ? 0 : 1;
    }

    crosspt = 0;
    bool daycross = false;
    int32_t i1 = ntim < 1 ? -1 : smoothing::fndflg(w.flagsec, ntim, 1);
    if (i1 < 0) return fail(iret, " PROCTIM: no unflagged tag second values found");
    int32_t i2 = smoothing::fndflg(w.flagsec, ntim, i1 + 1);
    if (i2 < 0) {
        return fail(iret,
                    " PROCTIM: no consistent pairs of tag seconds were        found");
    }
    // The dates are compared whether or not they passed their own screen.
    for (; i2 > 0; i1 = i2, i2 = smoothing::fndflg(w.flagsec, ntim, i2 + 1)) {
        if (daycross) w.timtag[i2 - 1] += sibling::kSecondsPerDay;
        if (tag_day_number(records[i2 - 1]) - tag_day_number(records[i1 - 1]) == 1) {
            daycross = true;
            crosspt = i2;
            w.timtag[i2 - 1] += sibling::kSecondsPerDay;
        }
    }
    return true;
}

// Every line gets a time: the tag of its frame where the tag seconds are
// good, else the nominal spacing from the nearest earlier good tag (or
// backwards from the first good tag for the leading lines).
void fill_line_times(const State& w, int32_t ntim, int32_t nper, double spacing_factor,
                     double* time) {
    const double dt = spacing_factor / 6.0;
    const int32_t nlines = ntim * nper;
    auto line_of = [nper](int32_t record) { return (record - 1) * nper + 1; };

    for (int32_t i = 1; i <= ntim; ++i) time[line_of(i) - 1] = w.timtag[i - 1];

    const int32_t first_good = smoothing::fndflg(w.flagsec, ntim, 1);
    if (w.flagsec[0] == 1) {
        const int32_t n = (first_good - 1) * nper;
        for (int32_t j = 1; j <= n; ++j) {
            time[j - 1] = w.timtag[first_good - 1] - (n + 1 - j) * dt;
        }
    }

    // Forward from each good tag up to the line before the next good tag.
    auto fill_forward = [&](int32_t i1, int32_t last_line) {
        const int32_t base = (i1 - 1) * nper;
        for (int32_t j = base + 2; j <= last_line; ++j) {
            time[j - 1] = w.timtag[i1 - 1] + (j - base - 1) * dt;
        }
    };
    int32_t i1 = first_good;
    for (int32_t i2 = smoothing::fndflg(w.flagsec, ntim, i1 + 1); i2 > 0;
         i1 = i2, i2 = smoothing::fndflg(w.flagsec, ntim, i2 + 1)) {
        if ((i2 - i1) * nper > 1) fill_forward(i1, (i2 - 1) * nper);
    }
    // i1 is now the last record with good tag seconds.
    if (w.flagsec[ntim - 1] == 1 || nper == ZZ_GAC_LINES_PER_FRAME) fill_forward(i1, nlines);
}

// The first record with a good date whose date repeats in the next
// record with a good date, and whose own tag seconds are good.
bool find_reference_record(const State& w, const navinput* records, int32_t ntim,
                           int32_t& i1, int32_t& iret) {
    i1 = smoothing::fndflg(w.flag, ntim, 1);
    if (i1 < 0) return fail(iret, " PROCTIM: no unflagged tag year/day values found");
    for (;;) {
        const int32_t i2 = smoothing::fndflg(w.flag, ntim, i1 + 1);
        if (i2 < 0) {
            return fail(iret,
                        " PROCTIM: unable to find a good year/ day sequence in the segment");
        }
        const navinput& a = records[i1 - 1];
        const navinput& b = records[i2 - 1];
        if (a.iyear == b.iyear && a.iday == b.iday && w.flagsec[i1 - 1] != 1) return true;
        i1 = i2;
    }
}

}  // namespace

void proctim2(State& work, const navinput* records, int32_t ntim, const navqc& qc,
              double* time, double timref[3], int32_t& nlines, int32_t& iret) {
    iret = 0;
    int32_t nper = 1;
    double spacing_factor = kLacSpacingFactor;
    if (ntim >= 1 && records[0].dtype == ZZ_DTYPE_GAC) {
        nper = ZZ_GAC_LINES_PER_FRAME;
        spacing_factor = kGacSpacingFactor;
    }
    nlines = ntim >= 1 ? ntim * nper : 0;

    int32_t crosspt = 0;
    if (!screen_and_carry_midnight(work, records, ntim, qc, crosspt, iret)) return;
    fill_line_times(work, ntim, nper, spacing_factor, time);

    int32_t iref = 0;
    if (!find_reference_record(work, records, ntim, iref, iret)) return;
    int32_t year = records[iref - 1].iyear;
    int32_t day = records[iref - 1].iday;
    // Times after a midnight already carry +86400: count them all from
    // the earlier day.
    if (0 < crosspt && crosspt <= iref) {
        double no_seconds = 0.0;
        ydsadd(year, day, no_seconds, -1, 0.0);
    }

    const double t0 = time[0];
    timref[0] = year;
    timref[1] = day;
    for (int32_t j = 0; j < nlines; ++j) time[j] -= t0;
    timref[2] = t0 + kTagOffset;
    checkshift(timref);
}

void checkshift(double timref[3]) {
    // Known clock errors of the spacecraft: windows in day-number form
    // (bounds excluded) and the shift of the reference seconds in each.
    // The last window's clock drifted by 0.41 s per day from its start.
    constexpr int kWindows = 5;
    constexpr double kWindowStart[kWindows] = {2450995.7, 2452544.625, 2453807.74375,
                                               2453985.85, 2455255.0};
    constexpr double kWindowEnd[kWindows] = {2450996.65, 2452546.125, 2453809.075, 2453986.2,
                                             2455285.8};
    constexpr double kDriftPerDay = 0.41;

    const double r =
        sibling::jd(static_cast<int32_t>(timref[0]), 1, static_cast<int32_t>(timref[1])) +
        timref[2] / sibling::kSecondsPerDay;
    const double shift[kWindows] = {8.0, 8.0, -2.0, -3.0, (r - kWindowStart[4]) * kDriftPerDay};
    for (int k = 0; k < kWindows; ++k) {
        if (kWindowStart[k] < r && r < kWindowEnd[k]) {
            timref[2] += shift[k];
            fio::message_list({"Time shift applied ", shift[k]});
        }
    }
}

}  // namespace zuzivurez::timing
