// Seeding of a new elements store from a two-line element set or from a
// state vector at an epoch.
#pragma once

#include <cstdint>
#include <string>

namespace zuzivurez::sibling {

// Creates (or replaces, atomically) a store at path holding one record,
// init 0, from a two-line element set (drag coefficient
// kSeedDragCoefficient) or from a state vector at an epoch (earth-fixed
// or inertial of the epoch day, km, km/s).  false with a reason in
// `error` on bad input or when the store cannot be written.
constexpr double kSeedDragCoefficient = 1.0;
bool seed_from_tle(const std::string& line1, const std::string& line2, const char* path,
                   std::string& error);
bool seed_from_state(int32_t year, int32_t day, double sec, const double state[6],
                     bool earth_fixed, const char* path, std::string& error);

}  // namespace zuzivurez::sibling
