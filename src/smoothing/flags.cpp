/*
 * Finds usable entries by a plain forward scan; position p is read at flag[p - 1], so istart must
 * be at least 1.
 */
#include "smoothing/flags.h"

namespace zuzivurez::smoothing {

int32_t fndflg(const int32_t* flag, int32_t n, int32_t istart) {
    for (int32_t p = istart; p <= n; ++p) {
        if (flag[p - 1] == kUsable) return p;
    }
    return -1;
}

void actrng(int32_t n, const int32_t* flag, int32_t irng[2]) {
    irng[0] = -1;
    irng[1] = -1;
    for (int32_t p = 1; p <= n; ++p) {
        if (flag[p - 1] != kUsable) continue;
        if (irng[0] == -1) irng[0] = p;
        irng[1] = p;
    }
}

}  // namespace zuzivurez::smoothing
