// Simulation of one pass: the telemetry frames, the parameter files to
// navigate them and the truth they were made from.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "simulator/options.h"
#include "simulator/tle.h"
#include "zuzivurez.h"

namespace zuzivurez::simulator {

// Clock error (seconds) of the spacecraft at day-number form r (day
// number of the calendar day plus its elapsed fraction): the shifts of
// the clock-correction windows, zero outside them.  The frame tags lag
// the true time by it.
double clock_error(double r);
// Day-number form of the middle of clock-correction window k (1..5).
double clock_window_middle(int k);

// Starts that place the pass across an edge of the calendar or in a
// window of the clock: 600 s before 00:00 UTC after the start date, or
// before the end of the start year; the middle of clock-correction
// window k (1..5), to the second.
void start_across_midnight(Options& o);
void start_across_year_end(Options& o);
void start_in_clock_window(int k, Options& o);

// One row of truth.csv.
struct TruthRow {
    int line = 0;           // from 1
    int year = 0, day = 0;  // UTC of the line
    double sec = 0.0;
    double ef[6] = {};   // earth-fixed position km, velocity km/s
    double ypr[3] = {};  // degrees
    double tilt = 0.0;   // degrees
    int tilt_state = 0;  // 0 nadir, 1 aft, 2 fore (the fixed states), 3 moving
    double sun_ef[3] = {};
    double sun_body[3] = {};
    double nadir_body[3] = {};
    bool sunlit = false;
    double lat = 0.0, lon = 0.0;  // centre pixel, geodetic degrees
    bool on_earth = false;        // whether the centre pixel's line of sight meets the earth
};

// Noise-free sensor values of one frame of minor frame 1, kept for checks.
struct SensorTruth {
    int frame = 0;
    bool sun_seen[3] = {};
    double sun_angles[3][2] = {};
    bool earth_seen[2] = {};
    double width[2] = {}, phase[2] = {};
    double measured_at = 0.0;  // true time of the measurements, s from 00:00 of the start day
};

struct Pass {
    std::vector<navinput> frames;
    std::vector<TruthRow> truth;
    std::vector<SensorTruth> sensors;
    std::string orbit_model;
    std::string tle_line1, tle_line2;  // of the element file written
    std::optional<TleFit> tle_fit;     // for a generated orbit: how the set was fitted
    // Geocentric radius of the truth at the GPS solutions, least and
    // greatest (km).
    double gps_radius_km[2] = {};
    double elements[6] = {};           // seeded store, before the displacement: mean elements
    // The displaced store's uncertainty: that of a state known to the
    // displacement (at least a seed's ordinary accuracy).
    double element_sigma[6] = {};
    int element_year = 0, element_day = 0;
    double element_sec = 0.0;
    // With raw housekeeping: kSohBytes per frame, and kInsBytes per sample
    // (five per GAC frame, one per LAC frame).
    std::vector<unsigned char> soh, ins;
};

// Simulates the pass of the options; false with a reason in `error`.
bool simulate(const Options& o, Pass& pass, std::string& error);

class OrbitTruth;

// The frames, truth and GPS radii of the pass of checked options o flown
// on an orbit given from outside (its times seconds from 00:00 UTC of o's
// start day): the passes of a mission share one orbit.
void simulate_telemetry(const Options& o, OrbitTruth& orbit, Pass& pass);

// The truth's mean elements at t (seconds from 00:00 of day number j0),
// their epoch as year, day of year and seconds, and the uncertainty of a
// state known to known_km (at least a seed's); false when the state has
// no mean elements.
bool mean_elements_at(OrbitTruth& orbit, int32_t j0, double t, double known_km, int& year, int& day,
                      double& sec, double elem[6], double sigma[6]);

// Writes the pass and its parameter files into the existing folder dir:
// frames.bin, navctl.dat, navqc.dat, orbctl.nl, hs_cal.dat, the two-line
// element file, elements.dat, truth.csv and truth.json.
bool write_pass(const Options& o, const Pass& pass, const std::string& dir, std::string& error);
// The names of the files write_pass writes, in its order.
std::vector<std::string> pass_file_names(const Options& o, const Pass& pass);

// The name of the two-line element file of the day (year, day of year)
// under the default prefix, e.g. "tle10004.dat".
std::string tle_file_name(int year, int day);

}  // namespace zuzivurez::simulator
