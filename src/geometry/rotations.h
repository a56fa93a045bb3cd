// Rotations, the sensor matrix and the scan-path ellipse; 3 x 3 matrices
// single precision, column by column, angles in degrees.
#pragma once

#include <cstdint>

#include "sibling/earth_time/constants.h"
#include "zuzivurez.h"

namespace zuzivurez::geometry {

// xm = X(yaw) . Y(roll) . Z(pitch): orbit frame to spacecraft frame.
void euler(const float a[3], float xm[9]);
// Frame rotation by ang about axis e.
void eaxis(const sibling::GConst& g, const float e[3], float ang, float xm[9]);
// Sensor matrix smat = T . A . E(att) . m and the six ellipse coefficients.
void ellxfm(const sibling::GConst& g, const float m[9], const float att[3], float tilt,
            const float pos[3], const navctl& ctl, float smat[9], float coef[6]);
// out = m . v, each sum started at zero and taken over j in order (out
// distinct from v).  Inline: the attitude filter and the horizon model run
// a score of them for every scan line.
inline void matvec(const float m[9], const float v[3], float out[3]) {
    for (int i = 0; i < 3; ++i) {
        float sum = 0.0f;
        for (int j = 0; j < 3; ++j) sum += m[i + 3 * j] * v[j];
        out[i] = sum;
    }
}
// c = a . b (l x m times m x n), each element summed over k in order.
// Inline: the attitude filter runs several for every scan line, and fixed
// shapes let the compiler unroll them.
inline void dmatmp(const double* a, const double* b, double* c, int32_t l, int32_t m, int32_t n) {
    for (int32_t j = 0; j < n; ++j) {
#pragma GCC unroll 6
        for (int32_t i = 0; i < l; ++i) {
            double sum = 0.0;
#pragma GCC unroll 6
            for (int32_t k = 0; k < m; ++k) sum += a[i + l * k] * b[k + m * j];
            c[i + l * j] = sum;
        }
    }
}
// b = transpose of the m x n matrix a.
inline void dxpose(const double* a, double* b, int32_t m, int32_t n) {
    for (int32_t j = 0; j < n; ++j) {
        for (int32_t i = 0; i < m; ++i) b[j + n * i] = a[i + m * j];
    }
}
void xpose(const float a[9], float b[9]);
float vmag(const float v[3]);

}  // namespace zuzivurez::geometry
