// Scanning of flag arrays (0 = usable); positions count from 1, -1 = none.
#pragma once

#include <cstdint>

namespace zuzivurez::smoothing {

// Values of a quality flag.
constexpr int32_t kUsable = 0;
constexpr int32_t kUnusable = 1;

// Smallest position p, istart <= p <= n, with flag(p) = 0, or -1.
int32_t fndflg(const int32_t* flag, int32_t n, int32_t istart);
// First and last position with flag 0 among 1..n, or -1 and -1.
void actrng(int32_t n, const int32_t* flag, int32_t irng[2]);

}  // namespace zuzivurez::smoothing
