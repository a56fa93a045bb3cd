#include "orbit/read_gps.h"

#include <algorithm>
#include <cmath>

#include "sibling/earth_time/daynum.h"
#include "sibling/text_io/fortran_io.h"

namespace zuzivurez::orbit {
namespace {

constexpr int kMinorFrameWord = 128;   // mfword / 128 is the minor-frame number
constexpr int kGpsMinorFrame = 1;      // only this minor frame carries a GPS solution
constexpr int kMinSatellites = 4;      // fewer tracked satellites give no usable solution
// The first fix may precede the first scan line by this much (seconds).
constexpr double kFirstFixLead = 10.0;
// Successive records repeat a solution until the receiver has a new one.
constexpr double kSameSolution = 1e-9;
constexpr int kMaxDayOfYear = 366;
// A tag further than this from the median day of the file is corrupted.
constexpr int32_t kMaxDaysFromMedian = 2;

bool tag_in_range(const navinput& r, const navqc& qc) {
    return r.iyear >= qc.iyrmin && r.iyear <= qc.iyrmax && r.iday >= 1 && r.iday <= kMaxDayOfYear &&
           r.msec >= 0 && r.msec <= sibling::kMsecPerDay;
}

int32_t tag_daynum(const navinput& r) { return sibling::jd(r.iyear, 1, r.iday); }

// Which records take part: those with a plausible time tag.  A corrupted
// year, day or millisecond would otherwise stretch the file's span by days.
class TagScreen {
public:
    TagScreen(const navinput* records, int32_t nlines, const navqc& qc, int32_t* scratch) : qc_(qc) {
        int n = 0;
        for (int i = 0; i < nlines && n < kMaxFixes; ++i) {
            if (tag_in_range(records[i], qc)) scratch[n++] = tag_daynum(records[i]);
        }
        screening_ = n > 0;
        if (screening_) {
            std::nth_element(scratch, scratch + n / 2, scratch + n);
            median_ = scratch[n / 2];
        }
    }

    // With no plausible tag at all, every record is taken as it stands.
    bool plausible(const navinput& r) const {
        if (!screening_) return true;
        if (!tag_in_range(r, qc_)) return false;
        const int32_t offset = tag_daynum(r) - median_;
        return offset >= -kMaxDaysFromMedian && offset <= kMaxDaysFromMedian;
    }

private:
    const navqc& qc_;
    bool screening_ = false;
    int32_t median_ = 0;
};

int gps_year(const navinput& r) {
    return (static_cast<uint8_t>(r.scdis[ZZ_SCDIS_GPSYEAR]) << 8) |
           static_cast<uint8_t>(r.scdis[ZZ_SCDIS_GPSYEAR + 1]);
}

// Solution time, seconds from 00:00 of reference day number j1.
double solution_time(const navinput& r, int32_t j1) {
    const int whole = 3600 * r.scdis[ZZ_SCDIS_GPSHOUR] + 60 * r.scdis[ZZ_SCDIS_GPSMIN] +
                      r.scdis[ZZ_SCDIS_GPSSEC];
    const int32_t day = sibling::jd(gps_year(r), r.scdis[ZZ_SCDIS_GPSMON], r.scdis[ZZ_SCDIS_GPSDOM]);
    return (whole + static_cast<double>(r.scana[ZZ_SCANA_GPSFSEC])) +
           sibling::seconds_between_days(j1, day);
}

// Stores the solution of r in slot n; true when its position magnitude is
// inside the accepted limits (a NaN magnitude is not).
bool store_fix(const navinput& r, double g, double gps_scal_p, const double pmaglm[2], int n,
               GpsFixes& fixes) {
    double* v = fixes.gpsvec[n];
    double sum = 0.0;
    for (int c = 0; c < 3; ++c) {
        v[c] = static_cast<double>(r.scana[ZZ_SCANA_GPSPOS + c]) * gps_scal_p;
        v[c + 3] = static_cast<double>(r.scana[ZZ_SCANA_GPSVEL + c]);
        sum += v[c] * v[c];
    }
    fixes.gpsec[n] = g;
    fixes.nsig[n] = r.scdis[ZZ_SCDIS_GPSNSAT];
    const double magnitude = std::sqrt(sum);
    return magnitude >= pmaglm[0] && magnitude <= pmaglm[1];
}

void write_summary(const GpsFixes& fixes) {
    fio::message_list({"READ_GPS:", fixes.ngps, "  valid GPS vectors"});
    fio::message_list({" starting at ", fixes.year, fixes.day, fixes.secst});
    fio::message_list({" ending   at ", fixes.year, fixes.day, fixes.secend});
}

}  // namespace

void read_gps(const navinput* records, int32_t nlines, const navqc& qc, double gps_scal_p,
              const double pmaglm[2], GpsFixes& fixes) {
    fixes.ngps = 0;
    if (nlines < 1) {
        fixes.year = fixes.day = 0;
        fixes.secst = fixes.secend = 0.0;
        write_summary(fixes);
        return;
    }
    const TagScreen screen(records, nlines, qc, fixes.daynum_scratch);
    int first = 0;
    while (first < nlines - 1 && !screen.plausible(records[first])) ++first;

    const navinput& ref = records[first];
    fixes.year = ref.iyear;
    fixes.day = ref.iday;
    const int32_t j1 = sibling::jd(fixes.year, 1, fixes.day);
    fixes.secst = fixes.secend = ref.msec / 1000.0;

    for (int i = first; i < nlines; ++i) {
        const navinput& r = records[i];
        if (!screen.plausible(r)) continue;
        const double line_time = sibling::seconds_between_days(j1, tag_daynum(r)) + r.msec / 1000.0;
        fixes.secst = std::min(fixes.secst, line_time);
        fixes.secend = std::max(fixes.secend, line_time);

        if (r.recflag != 0 || r.mfword / kMinorFrameWord != kGpsMinorFrame) continue;
        const int nsat = r.scdis[ZZ_SCDIS_GPSNSAT];
        if (fixes.ngps == 0) {
            // First fix: a solution shortly before the first scan line is
            // welcome and extends the span back to it.
            if (nsat < kMinSatellites) continue;
            const double g = solution_time(r, j1);
            if (!(fixes.secst - kFirstFixLead <= g && g < fixes.secend)) continue;
            if (g < fixes.secst) fixes.secst = g;
            if (store_fix(r, g, gps_scal_p, pmaglm, 0, fixes)) fixes.ngps = 1;
            continue;
        }
        const double g = solution_time(r, j1);
        if (!(g >= fixes.secst && g <= fixes.secend)) {
            fio::message_list({"READ_GPS:  Invalid date", gps_year(r), r.scdis[ZZ_SCDIS_GPSMON],
                               r.scdis[ZZ_SCDIS_GPSDOM], " record", i + 1});
            continue;
        }
        if (nsat < kMinSatellites) continue;
        if (std::fabs(g - fixes.gpsec[fixes.ngps - 1]) <= kSameSolution) continue;
        if (fixes.ngps == kMaxFixes) continue;
        // A fix outside the magnitude limits stays in the slot until the
        // next one overwrites it.
        if (store_fix(r, g, gps_scal_p, pmaglm, fixes.ngps, fixes)) ++fixes.ngps;
    }

    write_summary(fixes);
}

}  // namespace zuzivurez::orbit
