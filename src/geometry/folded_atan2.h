// atan2 as a polynomial without branches, so that pixel loops compile to
// vector code: the library's atan2 is a call per angle, and six angles a
// pixel would cost several times a pixel's whole budget.
#pragma once

#include <cmath>
#include <numbers>

namespace zuzivurez::geometry {

constexpr double kPi = std::numbers::pi;
constexpr double kTanPi8 = 0.41421356237309504880;  // tan(π/8): the folding point of atan

// atan(t) on |t| <= tan(π/8) as t · P(t²): interpolation at Chebyshev nodes,
// within 8e-12 rad, far below the single-precision outputs.
constexpr double kAtanCoef[7] = {0.9999999999783988,   -0.3333333209760928, 0.1999988385654458,
                                 -0.14281588772653744, 0.1104048922938816,  -0.08456192909905122,
                                 0.04707348209356677};

// atan2(y, x), radians; atan2(0, 0) is 0.
inline double atan2_folded(double y, double x) {
    // Every arithmetic result is formed before it is selected: a select of
    // values the compiler may turn into vector code, a branch it may not.
    const double ax = std::fabs(x), ay = std::fabs(y);
    const double big = ax > ay ? ax : ay, small = ax > ay ? ay : ax;
    const bool past_pi8 = small > kTanPi8 * big;
    const double diff = small - big, sum = small + big;
    const double num = past_pi8 ? diff : small;
    const double den = past_pi8 ? sum : big;
    const double t = num / (den > 0.0 ? den : 1.0);
    const double s = t * t;
    const double p =
        kAtanCoef[0] +
        s * (kAtanCoef[1] +
             s * (kAtanCoef[2] +
                  s * (kAtanCoef[3] + s * (kAtanCoef[4] + s * (kAtanCoef[5] + s * kAtanCoef[6])))));
    const double r1 = t * p + (past_pi8 ? 0.25 * kPi : 0.0);
    const double r2_alt = 0.5 * kPi - r1;
    const double r2 = ay > ax ? r2_alt : r1;
    const double r3_alt = kPi - r2;
    const double r3 = x < 0.0 ? r3_alt : r2;
    const double r3_neg = -r3;
    return y < 0.0 ? r3_neg : r3;
}

// atan(t) on |t| <= tan(π/8) in single precision as t · P(t²), within
// 1e-8 rad, below the single-precision angles it gives.
constexpr float kAtanCoefSingle[5] = {0.99999998f, -0.33332786f, 0.19974082f, -0.13848490f,
                                      0.07976292f};

// atan2(y, x) in single precision, radians; atan2(0, 0) is 0: at half the
// cost of double lanes.
[[gnu::always_inline]] inline float atan2_folded_single(float y, float x) {
    const float ax = std::fabs(x), ay = std::fabs(y);
    const float big = ax > ay ? ax : ay, small = ax > ay ? ay : ax;
    const bool past_pi8 = small > static_cast<float>(kTanPi8) * big;
    const float num = past_pi8 ? small - big : small;
    const float den = past_pi8 ? small + big : big;
    const float t = num / (den > 0.0f ? den : 1.0f);
    const float s = t * t;
    const float p =
        kAtanCoefSingle[0] +
        s * (kAtanCoefSingle[1] +
             s * (kAtanCoefSingle[2] + s * (kAtanCoefSingle[3] + s * kAtanCoefSingle[4])));
    constexpr float kQuarter = static_cast<float>(0.25 * kPi),
                    kHalf = static_cast<float>(0.5 * kPi), kWhole = static_cast<float>(kPi);
    const float r1 = t * p + (past_pi8 ? kQuarter : 0.0f);
    const float r2 = ay > ax ? kHalf - r1 : r1;
    const float r3 = x < 0.0f ? kWhole - r2 : r2;
    return y < 0.0f ? -r3 : r3;
}

}  // namespace zuzivurez::geometry
