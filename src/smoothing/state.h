// Working storage and kept state of the smoothing stages.
#pragma once

#include <cstdint>

#include "zuzivurez.h"

namespace zuzivurez::smoothing {

// Limits of one cubic fit: samples per window and quantities per sample.
constexpr int32_t kMaxFitSamples = ZZ_MAX_LINES;
constexpr int32_t kMaxQuantities = 20;

// Scratch of the cubic fit; rebuilt by every call.
struct FitWork {
    double newtim[kMaxFitSamples];  // sample times relative to the window's first output time
    int32_t nsum;                   // accepted samples
    double sumt[6];                 // sums of t, t^2, ..., t^6
    double summ[kMaxQuantities];    // per quantity: sums of v, v t, v t^2, v t^3
    double summt[kMaxQuantities];
    double summt2[kMaxQuantities];
    double summt3[kMaxQuantities];
    double m[16];                   // normal matrix, then its inverse (column by column)
    double x[4];                    // right-hand side
    double a[4];                    // cubic coefficients, constant term first
};

struct State {
    FitWork fit;
    int32_t flglcl[kMaxFitSamples];  // evaluated-point flags of the current window
};

}  // namespace zuzivurez::smoothing
