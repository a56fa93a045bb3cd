// Two-line element sets of the simulated spacecraft: the element file the
// orbit-number entry reads, and the set operations would hold for a
// generated orbit.
#pragma once

#include <cstdint>
#include <string>

#include "orbit/sgp4.h"

namespace zuzivurez::simulator {

class OrbitTruth;

// Catalogue number the library looks for by default.
constexpr int32_t kSimulatedCatalogNumber = 99999;

// Mean elements (km, degrees; the propagator's order) at an epoch recast
// as the fields of an element set: the angles and eccentricity as they
// stand, the mean motion from the semi-major axis by inverting the
// mean-motion recovery of the element-set model, no drag term.  The epoch
// day is the one the set's epoch field holds (eight decimals).
orbit::Sgp4::Elements recast_elements(const double elem[6], int year, int day, double sec);

// Lines 1 and 2 of the element set of the fields, at the precision of
// the lines' columns, with revolution number `revolution` at the epoch,
// catalogue number kSimulatedCatalogNumber and checksums.
void format_tle(const orbit::Sgp4::Elements& el, int32_t revolution, std::string& line1,
                std::string& line2);

// The span after its epoch over which an element set is fitted (s).
constexpr double kTleFitSpan = 86400.0;

// An element set fitted to a truth orbit and how well it follows it.
struct TleFit {
    std::string line1, line2;
    int samples = 0;
    int iterations = 0;
    // Of the set as written (km): RMS of the earth-fixed position
    // differences over the samples, and the difference at the epoch and
    // one day after it.
    double rms_km = 0.0;
    double error_at_epoch_km = 0.0;
    double error_after_day_km = 0.0;
};

// The element set that operations would hold for the truth orbit at the
// epoch t_epoch (s from 00:00 UTC of day number day_number): the six
// mean elements of SGP4 (drag term zero) fitted by least squares to the
// truth's earth-fixed positions over the day that starts at the epoch,
// from the fields `start` (their epoch the set's).  The truth must cover
// that day.  false with a reason in `error` when the
// fit breaks down.
bool fit_tle(OrbitTruth& truth, int32_t day_number, double t_epoch,
             const orbit::Sgp4::Elements& start, int32_t revolution, TleFit& fit,
             std::string& error);

// Puts catalogue number `catalog` into columns 3-7 of both lines and
// renews their checksums (column 69).
void relabel_tle(std::string& line1, std::string& line2, int32_t catalog);

// The first element set of a two-line element file: the line beginning
// "1 " and the line after it, which must begin "2 ".  False with a
// sentence naming the file otherwise.
bool read_element_set(const std::string& path, std::string& line1, std::string& line2,
                      std::string& error);

}  // namespace zuzivurez::simulator
