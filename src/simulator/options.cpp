/*
 * Vets the settings of a simulated pass and derives its epochs, line and frame periods and frame
 * count from them, and gives the enumerators their printed names. The functions keep no state:
 * each works from its arguments alone. check() stops at the first problem and relies on its own
 * order: the duration is known to be finite and bounded before frame_count() turns it into an
 * integer, and a calendar date is vetted before orbit_epoch() uses it. Epochs are seconds from
 * 00:00 UTC of the start day, negative when they fall on an earlier day.
 */
#include "simulator/options.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "sibling/earth_time/constants.h"
#include "sibling/earth_time/daynum.h"

namespace zuzivurez::simulator {
namespace {

// A frame carries five GAC lines of 4/6 s or one LAC line of 1/6 s.
constexpr double kGacLinePeriod = 4.0 / 6.0;
// With five lines to a GAC frame and one to a LAC frame, frames last 3.333 s and 0.167 s, so the
// same duration gives about twenty times as many LAC frames.
constexpr double kLacLinePeriod = 1.0 / 6.0;
// One segment of the library holds at most 16000 lines; a pass is kept to
// one segment so that it can be navigated in one call.
constexpr int kMaxLines = 16000;
// Altitudes count from the equatorial radius, not from the ellipsoid's surface below the
// spacecraft.
constexpr double kEarthRadiusKm = sibling::kWgs84EquatorialRadius;

// %g keeps six significant digits and drops trailing zeros: 200.0 prints as 200, 1.0e6 as 1e+06,
// and 86399.999 as 86400.
std::string text(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Empty when v is finite and within the limits, both included. An altitude of 150 gives "the
// altitude (km) 150 is outside 200 .. 2000".
std::string range_problem(const char* what, double v, double lo, double hi) {
    if (std::isfinite(v) && v >= lo && v <= hi) return {};
    return std::string(what) + " " + text(v) + " is outside " + text(lo) + " .. " + text(hi);
}

// Division by four is enough for the years 1998 to 2030 that date_problem() lets through: 2000 is
// a leap year by the full rule too, and no other century year falls among them.
bool leap(int y) { return y % 4 == 0; }

// The problem of a calendar time: a year, month, day or second of day out
// of range; `what` names it ("start").
std::string date_problem(const char* what, const UtcTime& t) {
    static const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const std::string w(what);
    if (t.year < 1998 || t.year > 2030)
        return "the " + w + " year " + std::to_string(t.year) + " is outside 1998 .. 2030";
    // Must come before the table lookup below, which uses the month as an index.
    if (t.month < 1 || t.month > 12)
        return "the " + w + " month " + std::to_string(t.month) + " is not 1 .. 12";
    // February 2004 gives 28 + 1 = 29 days, February 2005 gives 28.
    const int mdays = kMonthDays[t.month - 1] + (t.month == 2 && leap(t.year) ? 1 : 0);
    if (t.day < 1 || t.day > mdays)
        return "the " + w + " day " + std::to_string(t.day) + " is not in the month";
    return range_problem(("the " + w + " second of day").c_str(), t.sec, 0.0, 86399.999);
}

// Elements may be up to a week older than the data, which set-up accepts
// by default; the truth orbit starts at most ten days before the start.
constexpr double kMaxElementLead = 7.0 * sibling::kSecondsPerDay;
// Three days beyond the greatest element lead, so that even elements a week old leave room for an
// earlier orbit epoch.
constexpr double kMaxOrbitEpochAge = 10.0 * sibling::kSecondsPerDay;

}  // namespace

// The default start of 36000 s and lead of 600 s give 35400. A lead longer than the start's second
// of day gives a negative value, an epoch on an earlier day.
double element_epoch(const Options& o) { return o.start_sec - o.element_epoch_lead_s; }

double orbit_epoch(const Options& o) {
    if (!o.orbit_epoch) return element_epoch(o);
    const UtcTime& e = *o.orbit_epoch;
    // The difference of day numbers carries over month and year ends. For a start on 2004-04-10
    // and an orbit epoch at 3600 s of 2004-04-08 it is -2, and the result is -172800 + 3600 =
    // -169200 s.
    const int32_t days = sibling::jd(e.year, e.month, e.day) - sibling::jd(o.year, o.month, o.day);
    return days * sibling::kSecondsPerDay + e.sec;
}

double line_period(const Options& o) {
    return o.mode == Mode::gac ? kGacLinePeriod : kLacLinePeriod;
}
int lines_per_frame(const Options& o) { return o.mode == Mode::gac ? 5 : 1; }
double frame_period(const Options& o) { return line_period(o) * lines_per_frame(o); }
int frame_count(const Options& o) {
    // The + 1 counts the frame at time zero: 6000 s of GAC is 1800 periods, hence 1801 frames or
    // 9005 lines. The 1e-9 keeps a quotient that rounding left just below a whole number from
    // losing a frame.
    return static_cast<int>(std::floor(o.duration / frame_period(o) + 1e-9)) + 1;
}

std::string check(const Options& o) {
    std::string p;
    if (!(p = date_problem("start", {o.year, o.month, o.day, o.start_sec})).empty()) return p;
    if (!(p = range_problem("the duration (s)", o.duration, 10.0, 1.0e6)).empty()) return p;
    // The limit allows 3200 GAC frames, a little under 10667 s, but only 16000 LAC frames, a
    // little under 2667 s. The default duration of 6000 s is therefore refused in LAC mode.
    if (frame_count(o) * lines_per_frame(o) > kMaxLines)
        return "the pass has " + std::to_string(frame_count(o) * lines_per_frame(o)) +
               " scan lines, more than the " + std::to_string(kMaxLines) + " of one segment";
    // One line alone already counts as choosing an element set, so that it is reported below
    // instead of being dropped for a generated orbit.
    const bool tle = !o.tle_line1.empty() || !o.tle_line2.empty();
    if (!tle) {
        if (!(p = range_problem("the altitude (km)", o.altitude_km, 200.0, 2000.0)).empty())
            return p;
        if (!(p = range_problem("the inclination (deg)", o.inclination_deg, 0.0, 180.0)).empty())
            return p;
        if (!(p = range_problem("the eccentricity", o.eccentricity, 0.0, 0.05)).empty()) return p;
        const double a = kEarthRadiusKm + o.altitude_km;
        // The altitude fixes the semi-major axis, so eccentricity lowers the perigee. At 200 km
        // and 0.01 the perigee radius is 6578.1 x 0.99 = 6512.4 km, only 134 km up, and is refused
        // though both values are in range.
        if (a * (1.0 - o.eccentricity) < kEarthRadiusKm + 150.0)
            return "the perigee lies less than 150 km above the earth";
        if (!(p = range_problem("the local time of the node (h)", o.node_local_time_h, 0.0, 24.0))
                 .empty())
            return p;
        if (!(p = range_problem("the argument of latitude (deg)", o.latitude_argument_deg, -360.0,
                                360.0))
                 .empty())
            return p;
        if (o.orbit_epoch) {
            if (!(p = date_problem("orbit epoch", *o.orbit_epoch)).empty()) return p;
            // Both sides count from 00:00 of the start day, so they compare directly. Equal epochs
            // are accepted.
            if (orbit_epoch(o) > element_epoch(o))
                return "the orbit epoch lies after the element epoch (the start less the "
                       "element lead)";
            if (orbit_epoch(o) < o.start_sec - kMaxOrbitEpochAge)
                return "the orbit epoch lies more than " +
                       text(kMaxOrbitEpochAge / sibling::kSecondsPerDay) + " days before the start";
        }
    } else if (o.tle_line1.empty() || o.tle_line2.empty()) {
        return "a two-line element set needs both lines";
    } else if (o.orbit_epoch) {
        return "an orbit epoch belongs to a generated orbit, not to a two-line element set";
    }
    for (int k = 0; k < 3; ++k) {
        if (!(p = range_problem("an attitude bias (deg)", o.attitude_bias_deg[k], -5.0, 5.0))
                 .empty())
            return p;
        if (!(p = range_problem("an attitude amplitude (deg)", o.attitude_amplitude_deg[k], 0.0,
                                5.0))
                 .empty())
            return p;
        if (!(p = range_problem("an attitude period (s)", o.attitude_period_s[k], 10.0, 1.0e6))
                 .empty())
            return p;
        // Bounds the peak of the oscillation: a bias of -3 with an amplitude of 2.5 reaches -5.5
        // degrees and is refused, though each passes alone. The 5 degrees are also the attlim
        // limits in navqc_text().
        if (std::fabs(o.attitude_bias_deg[k]) + o.attitude_amplitude_deg[k] > 5.0)
            return "an attitude bias and amplitude together exceed 5 degrees";
    }
    if (!(p = range_problem("the tilt rate (deg/s)", o.tilt_rate_deg_s, 0.01, 10.0)).empty())
        return p;
    // Starting below zero lets the first move come at 0 s. Later moves must be strictly later, so
    // two at the same time are refused.
    double last = -1.0;
    for (const auto& m : o.tilt_moves) {
        // Written as a negated test so that a NaN time fails it too.
        if (!(m.at >= 0.0 && m.at <= o.duration)) return "a tilt move lies outside the pass";
        if (m.at <= last) return "the tilt moves are not in time order";
        last = m.at;
    }
    if (!(p = range_problem("the GPS solution interval (s)", o.gps_interval_s, 0.1, 60.0)).empty())
        return p;
    // The upper limit depends on the interval, which is checked just before. The phase stays at
    // least 1 ms short of a full interval: 0 .. 0.999 for the default of 1 s.
    if (!(p = range_problem("the GPS solution phase (s)", o.gps_phase_s, 0.0,
                            o.gps_interval_s - 0.001))
             .empty())
        return p;
    if (o.gps_satellites < 0 || o.gps_satellites > 24)
        return "the GPS satellite count is not 0 .. 24";
    if (!(p = range_problem("the GPS outlier (km)", o.gps_outlier_km, 0.0, 1000.0)).empty())
        return p;
    if (!(p = range_problem("the sensor lag (s)", o.sensor_lag_s, 0.0, 10.0)).empty()) return p;
    if (!(p = range_problem("the sun-sensor field of view (tangent)", o.sun_fov_tangent, 0.1, 1.8))
             .empty())
        return p;
    if (!(p = range_problem("the horizon height (km)", o.horizon_height_km, 0.0, 100.0)).empty())
        return p;
    const double noises[7] = {
        o.noise_gps_pos_km,        o.noise_gps_vel_kms,       o.noise_attitude_deg, o.noise_sun,
        o.noise_horizon_width_deg, o.noise_horizon_phase_deg, o.noise_tilt_reading};
    for (double n : noises)
        if (!(p = range_problem("a noise level", n, 0.0, 10.0)).empty()) return p;
    if (!(p = range_problem("the element offset (km)", o.element_offset_km, -1000.0, 1000.0))
             .empty())
        return p;
    if (!(p = range_problem("the density factor", o.density_factor, 0.0, 10.0)).empty()) return p;
    if (!(p = range_problem("the element epoch lead (s)", o.element_epoch_lead_s, 120.0,
                            kMaxElementLead))
             .empty())
        return p;
    // Fault ranges include both ends and count from 0, so with 1801 frames the last usable index
    // is 1800.
    const int frames = frame_count(o);
    for (const auto& f : o.faults) {
        if (f.first < 0 || f.last < f.first || f.last >= frames)
            return std::string("the ") + name(f.kind) + " fault frames " + std::to_string(f.first) +
                   "-" + std::to_string(f.last) + " lie outside the pass's frames 0-" +
                   std::to_string(frames - 1);
    }
    return {};
}

const char* name(Mode m) { return m == Mode::gac ? "gac" : "lac"; }
const char* name(AttitudeSource s) {
    return s == AttitudeSource::reported ? "reported" : "sensors";
}
const char* name(HorizonSurface s) { return s == HorizonSurface::model ? "model" : "wgs84-raised"; }
const char* name(StoreSeed s) { return s == StoreSeed::displaced ? "displaced" : "tle"; }
// Names in the order of the enumerators.
const char* name(TiltState s) {
    // The enumerator's value is the index, with no bounds check: a new enumerator needs its name
    // at the same position here, and likewise in the fault table below.
    static constexpr const char* kNames[] = {"nadir", "fore", "aft"};
    return kNames[static_cast<int>(s)];
}
const char* name(FaultKind k) {
    static constexpr const char* kNames[] = {"tag-year",   "tag-day",     "tag-msec",
                                             "unusable",   "sun-dropout", "horizon-dropout",
                                             "gps-outlier"};
    return kNames[static_cast<int>(k)];
}

}  // namespace zuzivurez::simulator
