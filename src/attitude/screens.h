// Screens shared by the sun sensors and the horizon scanners: each sensor
// reports two values per telemetry line, with a measurement flag (0 =
// usable) that the screens only ever set.
#pragma once

#include <algorithm>
#include <cstdint>

#include "telemetry/tlm.h"

namespace zuzivurez::attitude {

// Flags the usable lines rng[0] .. rng[1] whose first value lies outside
// lim[0] .. lim[1] or whose second value lies outside lim[2] .. lim[3]
// (or is not a number), and those whose status is not 0.
// Nothing is done when rng[0] = -1.
void screen_limits(telemetry::SensorBlock& b, const int32_t rng[2], const float lim[4]);

// Outcome of the pair screen.
enum class PairScreen { none_usable, no_pair, narrowed };

// Walks the usable lines of rng[0] .. rng[1] in pairs of neighbours.  A
// pair is inconsistent when a value changes by more than its tolerance
// per scan line times the gap (gap * nper scan lines), or when the gap
// exceeds six lines; a line without a consistent neighbour on either side
// is flagged (the last usable line too when flag_last_unpaired).  When
// consistent pairs exist, rng is narrowed to run from the first to the
// last line that belongs to one.
PairScreen screen_pairs(telemetry::SensorBlock& b, int32_t rng[2], const float tol[2],
                        int32_t nper, bool flag_last_unpaired);

// Scan lines per telemetry line: 5 for GAC data, else 1.
inline int32_t lines_per_report(int32_t gaclac) { return gaclac == 1 ? 5 : 1; }

// LAC telemetry comes twenty times as often as GAC telemetry, so its
// smoothing windows and steps (given for GAC) are twenty times longer.
constexpr int32_t kLacWindowFactor = 20;

// A smoothing window or step of the control file (gac_span telemetry
// lines of GAC data) in telemetry lines of data with nper scan lines per
// line.  A LAC span beyond the int32 range is held at its end: a window
// longer than the segment covers the whole segment, as it does in GAC.
inline int32_t smoothing_span(int32_t gac_span, int32_t nper) {
    if (nper != 1) return gac_span;
    const int64_t lac_span = static_cast<int64_t>(gac_span) * kLacWindowFactor;
    return static_cast<int32_t>(std::clamp<int64_t>(lac_span, INT32_MIN, INT32_MAX));
}

}  // namespace zuzivurez::attitude
