// Two-line element sets of the simulated spacecraft: the element file the
// orbit-number entry reads.
#pragma once

#include <cstdint>
#include <string>

namespace zuzivurez::simulator {

// Catalogue number the library looks for by default.
constexpr int32_t kSimulatedCatalogNumber = 99999;

// Lines 1 and 2 of an element set from mean elements (km, degrees; the
// propagator's order) at an epoch, the mean motion from the semi-major
// axis by inverting the mean-motion recovery of the element-set model.
// Drag terms are zero.
void make_tle(const double elem[6], int year, int day, double sec, int32_t revolution,
              std::string& line1, std::string& line2);

// Puts catalogue number `catalog` into columns 3-7 of both lines and
// renews their checksums (column 69).
void relabel_tle(std::string& line1, std::string& line2, int32_t catalog);

}  // namespace zuzivurez::simulator
