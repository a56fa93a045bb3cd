#include "attitude/screens.h"

#include <cmath>

#include "smoothing/flags.h"

namespace zuzivurez::attitude {

namespace {

using smoothing::kUnusable;
// Neighbouring reports further apart than this many lines are not
// compared: the value may have drifted anywhere in between.
constexpr int32_t kMaxPairGap = 6;
// The tolerance applies as given in both data types.
constexpr float kToleranceFactor = 1.0f;

}  // namespace

void screen_limits(telemetry::SensorBlock& b, const int32_t rng[2], const float lim[4]) {
    if (rng[0] == -1) return;
    for (int32_t i = rng[0]; i <= rng[1]; ++i) {
        if (b.flag[i - 1] != 0) continue;
        const float v1 = b.val[i - 1][0];
        const float v2 = b.val[i - 1][1];
        // Written as "inside" tests so that a value that is not a number
        // fails.  A line on which the sensor reports itself out of its
        // usable state (a sun sensor that does not see the sun, inside the
        // stretch in which it does) carries no measurement either.
        const bool inside = v1 >= lim[0] && v1 <= lim[1] && v2 >= lim[2] && v2 <= lim[3];
        if (!inside || b.stat[i - 1] != 0) b.flag[i - 1] = kUnusable;
    }
}

PairScreen screen_pairs(telemetry::SensorBlock& b, int32_t rng[2], const float tol[2],
                        int32_t nper, bool flag_last_unpaired) {
    const int32_t last = rng[1];
    int32_t i1 = smoothing::fndflg(b.flag, last, rng[0]);
    if (i1 == -1) return PairScreen::none_usable;

    const float per = static_cast<float>(nper);
    bool found = false;
    bool gottwo = false;  // i1 is consistent with its predecessor
    int32_t j1 = 0, j2 = 0;
    for (int32_t i2 = smoothing::fndflg(b.flag, last, i1 + 1); i2 != -1;
         i2 = smoothing::fndflg(b.flag, last, i1 + 1)) {
        const int32_t gap = i2 - i1;
        const float g = static_cast<float>(gap);
        const bool inconsistent =
            std::fabs(b.val[i2 - 1][0] - b.val[i1 - 1][0]) > tol[0] * g * per * kToleranceFactor ||
            std::fabs(b.val[i2 - 1][1] - b.val[i1 - 1][1]) > g * tol[1] * per * kToleranceFactor ||
            gap > kMaxPairGap;
        if (inconsistent) {
            if (!gottwo) b.flag[i1 - 1] = kUnusable;
            gottwo = false;
        } else {
            if (!found) {
                j1 = i1;
                found = true;
            }
            gottwo = true;
            j2 = i2;
        }
        i1 = i2;
    }
    if (flag_last_unpaired && !gottwo) b.flag[i1 - 1] = kUnusable;
    if (!found) return PairScreen::no_pair;
    if (j1 > rng[0]) rng[0] = j1;
    if (j2 < rng[1]) rng[1] = j2;
    return PairScreen::narrowed;
}

}  // namespace zuzivurez::attitude
