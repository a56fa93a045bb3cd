/*
 * Calls the geometry routines through their C entries, where scalars such as angles and matrix
 * sizes go in by address. Small inputs with hand-worked results show a swapped argument or a wrong
 * storage order. Matrices are flat arrays stored column by column.
 */
#include <gtest/gtest.h>

#include "zuzivurez.h"

namespace {

constexpr float kTol = 2e-6f;  // single-precision rotations

TEST(GeometryCEntries, PassArgumentsByReference) {
    const float axis[3] = {0, 0, 1}, ninety = 90.0f;
    float xm[9];
    eaxis(axis, &ninety, xm);  // constants of the process context
    EXPECT_NEAR(xm[3], 1.0f, kTol);
    EXPECT_NEAR(xm[1], -1.0f, kTol);

    // A pitch of 90 turns the vector where eaxis turns the frame, so the transpose must match.
    const float pitch[3] = {0, 0, 90};
    float e[9], t[9];
    euler(pitch, e);
    xpose(e, t);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(t[k], xm[k], kTol) << k;

    navctl ctl{};
    for (int i = 0; i < 3; ++i) ctl.algnmat[i][i] = 1.0f;
    ctl.tiltaxis[2] = 1.0f;
    const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, att[3] = {0, 0, 0}, pos[3] = {7000, 0, 0};
    const float tilt = 0.0f;
    float smat[9], coef[6];
    ellxfm(m, att, &tilt, pos, &ctl, smat, coef);
    EXPECT_EQ(coef[0], 1.0f);
    // Twice the 7000 km position component.
    EXPECT_EQ(coef[3], 14000.0f);

    const float v[3] = {3, 4, 0};
    float out[3];
    matvec(m, v, out);
    EXPECT_EQ(out[1], 4.0f);
    EXPECT_EQ(vmag(v), 5.0f);

    const double a[4] = {1, 3, 2, 4}, b[4] = {0, 1, 1, 0};
    double c[4], at[4];
    const int32_t two = 2;
    dmatmp(a, b, c, &two, &two, &two);
    EXPECT_EQ(c[0], 2.0);  // columns swapped
    EXPECT_EQ(c[2], 1.0);
    dxpose(a, at, &two, &two);
    EXPECT_EQ(at[1], 2.0);
}

}  // namespace
