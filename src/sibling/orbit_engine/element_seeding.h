// Seeding of a new elements store from a two-line element set or from a
// state vector at an epoch.
#pragma once

#include <cstdint>
#include <string>

#include "sibling/orbit_engine/element_uncertainty.h"

namespace zuzivurez::sibling {

// Checks the two lines of an element set (columns, checksums, one
// satellite, epoch inside its year, every element field in range, a
// perigee above the surface) and gives its epoch: year, day of year and
// seconds of that day.  false with a reason in `error`.
bool check_element_set(const std::string& line1, const std::string& line2, int32_t& year,
                       int32_t& day, double& sec, std::string& error);

// Creates (or replaces, atomically) a store at path holding one record,
// init 0, drag coefficient kSeedDragCoefficient, from a state vector at an
// epoch (earth-fixed or inertial of the epoch day, km, km/s): its mean
// elements, with the uncertainty that the state's accuracy gives them.
// false with a reason in `error` on bad input or when the store cannot be
// written.  (A store is seeded from an element set by
// orbit::seed_from_tle, through the element set's own model.)
constexpr double kSeedDragCoefficient = 1.0;
bool seed_from_state(int32_t year, int32_t day, double sec, const double state[6], bool earth_fixed,
                     const StateAccuracy& accuracy, const char* path, std::string& error);

}  // namespace zuzivurez::sibling
