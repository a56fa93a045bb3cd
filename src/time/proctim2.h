// Scan-line time processing.
#pragma once

#include <cstdint>

#include "time/state.h"
#include "zuzivurez.h"

namespace zuzivurez::timing {

// One time per scan line: time[0 .. nlines) seconds from timref[2];
// timref = year, day of year, seconds of day.  iret = 0 or -1.
// records[0 .. ntim) with ntim * (5 for GAC, 1 for LAC) <= ZZ_MAX_LINES,
// checked by the caller; ntim < 1 fails with nlines = 0.
void proctim2(State& work, const navinput* records, int32_t ntim, const navqc& qc,
              double* time, double timref[3], int32_t& nlines, int32_t& iret);

// Applies the fixed time shifts of the known clock-error windows.
void checkshift(double timref[3]);

}  // namespace zuzivurez::timing
