// Working storage and kept state of the orbit stages.
#pragma once

#include <cstdint>

#include "orbit/read_gps.h"
#include "sibling/orbit_engine/propagator.h"

namespace zuzivurez::orbit {

// Tuning of orbit determination, the namelist group orbctl.  A read
// overrides only the members the file names; the others keep what the
// previous call left (the defaults at the first call).
struct OrbCtl {
    double updtol[6] = {0.002, 1e-05, 0.001, 0.001, 0.1, 0.001};  // convergence per element
    // A-priori weights, handed to the fit, which weighs the stored
    // elements by their records' uncertainty instead.
    double s0[6] = {10000.0, 4000000.0, 4000000.0, 400000.0, 400000.0, 400000.0};
    double gps_scal_p = 1.0;             // scale of the GPS positions
    bool fit = true;                     // true: stored elements as they are; false: fit them
    int32_t nmin = 3;                    // fewest GPS fixes for a fit
    int32_t iplt = 0;                    // switch handed to the propagator
    double pmaglm[2] = {7070.0, 7110.0}; // accepted GPS position magnitude, km
    int32_t li = 21;                     // geopotential degree of the propagator
    int32_t mi = 21;                     // geopotential order of the propagator
    int32_t ndmax = 7;                   // age limit of the elements, days
};

// Where the orbit table of the last set-up came from.
enum class OrbitSource {
    none,        // no table: set-up stopped before it was built
    stored,      // the stored elements propagated without a fit
    fitted,      // the stored elements fitted to the GPS fixes
    failed_fit,  // a fit that did not converge: the table of its last estimate
};

// What orbit determination did with the file's GPS fixes, for callers
// that report it beside the messages.
struct OrbitReport {
    OrbitSource source = OrbitSource::none;
    int32_t used = 0;               // fixes the last fit iteration kept
    int32_t iterations = 0;         // fit iterations made
    bool fix_used[kMaxFixes] = {};  // per fix of the extraction: kept by the fit
};

struct State {
    // Orbit determination: namelist values and working arrays.
    OrbCtl orbctl;
    GpsFixes fixes;
    OrbitReport report;
    double tsap[sibling::kMaxSteps];         // step times, seconds of the epoch day
    double asap[sibling::kMaxSteps][6];      // inertial state per step
    double vecs[sibling::kMaxSteps][6];      // earth-fixed state per step or per fix
    double driv[kMaxFixes][3][6];            // fix position partials by element

    // Two-line-element orbit number: semi-major axis (km) and cosine of the
    // inclination of the last element set with a usable mean motion.
    bool tle_kept = false;
    double tle_semimajor = 0.0;
    double tle_cosio = 0.0;

    // Set once the earth-fixed utilities have filled the constants block.
    bool constants_filled = false;
};

}  // namespace zuzivurez::orbit
