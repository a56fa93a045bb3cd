// Settings of one simulated pass: what is simulated, how, and which
// faults are injected.  Every member has a default, so that an empty
// Options simulates a plain 100-minute GAC pass.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuzivurez::simulator {

enum class Mode { gac, lac };
enum class AttitudeSource { reported, sensors };
enum class HorizonSurface { model, wgs84_raised };
// How the elements store is seeded: the truth's mean elements displaced
// along the track, or from the element set of the element file as an
// operator seeds it.
enum class StoreSeed { displaced, tle };

// A time of a calendar day, UTC.
struct UtcTime {
    int year = 0, month = 0, day = 0;
    double sec = 0.0;  // seconds of day
};

// A tilt state of the instrument: at nadir, looking ahead along the
// flight (fore: fixed state 2, -20 degrees) or behind (aft: fixed state 1,
// +20 degrees).
enum class TiltState { nadir, fore, aft };

// From `at` seconds after the start the instrument moves to `target`.
struct TiltStep {
    double at = 0.0;
    TiltState target = TiltState::nadir;
};

// The faults the simulator injects, each into a range of frames.
enum class FaultKind {
    tag_year,         // time-tag year outside the accepted years
    tag_day,          // time-tag day of year 0
    tag_msec,         // time-tag millisecond of day negative
    unusable,         // recflag set
    sun_dropout,      // every sun sensor off (status not 3, angles out of limits)
    horizon_dropout,  // both horizon scanners without an earth chord
    gps_outlier,      // GPS position displaced along the track
};

struct Fault {
    FaultKind kind = FaultKind::unusable;
    int first = 0;  // frames, from 0, both included
    int last = 0;
};

struct Options {
    // Pass: start (UTC), duration, resolution.
    int year = 2004, month = 4, day = 10;
    double start_sec = 36000.0;  // seconds of day
    double duration = 6000.0;    // seconds of scan lines
    Mode mode = Mode::gac;

    // Orbit: mean elements from altitude, inclination, eccentricity and
    // the local time of the ascending node, propagated numerically; or a
    // two-line element set propagated with SGP4.
    double altitude_km = 710.0;
    double inclination_deg = 0.0;  // 0: the sun-synchronous inclination of the altitude
    double eccentricity = 0.0011;
    double node_local_time_h = 22.5;      // ascending node, hours of local mean solar time
    double latitude_argument_deg = 0.0;   // argument of latitude at the start
    // When given, the generated orbit's mean elements (the node's local
    // time and the argument of latitude) hold at this time instead of at
    // the element epoch, so that passes of other starts fly the same orbit.
    // Not later than the element epoch.
    std::optional<UtcTime> orbit_epoch;
    // Density of the true atmosphere over that of the static model the
    // navigation propagates with: the drag the navigation does not model.
    double density_factor = 1.0;
    std::string tle_line1, tle_line2;     // SGP4 when both are set
    int32_t revolution_at_epoch = 10000;  // of the element file written for a generated orbit

    // Attitude: bias plus a slow oscillation per axis (yaw, roll, pitch).
    std::array<double, 3> attitude_bias_deg{0.0, 0.0, 0.0};
    std::array<double, 3> attitude_amplitude_deg{0.0, 0.0, 0.0};
    std::array<double, 3> attitude_period_s{600.0, 600.0, 600.0};
    AttitudeSource attitude_source = AttitudeSource::reported;

    // Tilt: the state at the start and the later moves, at a fixed rate.
    TiltState tilt_initial = TiltState::nadir;
    std::vector<TiltStep> tilt_moves;
    double tilt_rate_deg_s = 1.0;

    // GPS receiver: solution interval and the solutions' sub-second phase.
    double gps_interval_s = 1.0;
    double gps_phase_s = 0.25;
    int gps_satellites = 8;
    double gps_outlier_km = 5.0;

    // Sensor measurement age relative to the frame tag (seconds before it).
    double sensor_lag_s = 0.0;
    // Field of view of each sun sensor: largest tangent of the offset from
    // the boresight along either sensor axis.
    double sun_fov_tangent = 1.2;
    HorizonSurface horizon_surface = HorizonSurface::model;
    double horizon_height_km = 40.0;  // WGS84 raised by this, when chosen

    // Noise (one sigma).
    double noise_gps_pos_km = 0.01;
    double noise_gps_vel_kms = 0.00001;
    double noise_attitude_deg = 0.002;
    double noise_sun = 0.0002;  // telemetered units (tangents)
    double noise_horizon_width_deg = 0.01;
    double noise_horizon_phase_deg = 0.01;
    double noise_tilt_reading = 0.02;  // raw reading units
    uint64_t seed = 1;

    // Elements store: the truth at its epoch displaced along the track,
    // or seeded from the element set.
    StoreSeed store = StoreSeed::displaced;
    double element_offset_km = 3.0;
    double element_epoch_lead_s = 600.0;  // epoch this long before the start

    std::vector<Fault> faults;

    // Raw housekeeping bytes beside the frames (soh.bin, ins.bin), the
    // frames' values being their conversion.
    bool raw_housekeeping = false;
};

// Number of whole frames of the pass and its frame and line periods.
int frame_count(const Options& o);
double frame_period(const Options& o);  // seconds
double line_period(const Options& o);   // seconds
int lines_per_frame(const Options& o);

// The element epoch and the epoch of the generated orbit's mean elements
// (the element epoch unless the orbit epoch is given), seconds from
// 00:00 UTC of the start day.
double element_epoch(const Options& o);
double orbit_epoch(const Options& o);

// Checks the options for values out of range and contradictions; returns
// an empty string or the first problem found, as a sentence.
std::string check(const Options& o);

const char* name(Mode m);
const char* name(AttitudeSource s);
const char* name(HorizonSurface s);
const char* name(StoreSeed s);
const char* name(TiltState s);
const char* name(FaultKind k);

}  // namespace zuzivurez::simulator
