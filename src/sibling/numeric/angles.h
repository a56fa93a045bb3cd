// Degrees and radians.
#pragma once

#include <numbers>

namespace zuzivurez::sibling {

inline constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
inline constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;

}  // namespace zuzivurez::sibling
