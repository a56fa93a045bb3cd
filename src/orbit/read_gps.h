// GPS fixes and the scan-line time span of a file.
#pragma once

#include <cstdint>

#include "zuzivurez.h"

namespace zuzivurez::orbit {

constexpr int kMaxFixes = 16000;

struct GpsFixes {
    double gpsvec[kMaxFixes][6];  // position (km, scaled), velocity (km/s)
    double gpsec[kMaxFixes];      // seconds from 00:00 of day (year, day)
    int32_t nsig[kMaxFixes];      // satellites tracked
    int32_t ngps;
    int32_t year, day;            // reference day: the first record with a plausible tag
    double secst, secend;         // first and last scan-line time, same base
    int32_t daynum_scratch[kMaxFixes];  // working storage: day numbers of the tags
};

// Fixes and span from records 1..nlines.  Records whose time tag is
// implausible (year outside qc.iyrmin..qc.iyrmax, day outside 1..366,
// millisecond outside the day, or more than two days from the median day
// of the others) take no part; when no tag is plausible every record is used.
void read_gps(const navinput* records, int32_t nlines, const navqc& qc, double gps_scal_p,
              const double pmaglm[2], GpsFixes& fixes);

}  // namespace zuzivurez::orbit
