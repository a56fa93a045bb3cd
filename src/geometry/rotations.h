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
void matvec(const float m[9], const float v[3], float out[3]);
void dmatmp(const double* a, const double* b, double* c, int32_t l, int32_t m, int32_t n);
void dxpose(const double* a, double* b, int32_t m, int32_t n);
void xpose(const float a[9], float b[9]);
float vmag(const float v[3]);

}  // namespace zuzivurez::geometry
