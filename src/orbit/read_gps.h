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
    int32_t year, day;            // day of the first record
    double secst, secend;         // first and last scan-line time, same base
};

void read_gps(const navinput* records, int32_t nlines, const navqc& qc, double gps_scal_p,
              const double pmaglm[2], GpsFixes& fixes);

}  // namespace zuzivurez::orbit
