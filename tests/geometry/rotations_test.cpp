/*
 * Checks the rotation, matrix and ellipse routines against results worked by hand or formed a
 * second way. Matrices are flat arrays stored by columns, while expected values are written as
 * rows, and expect_rows bridges the two. The elementary rotations come first, because the later
 * ellxfm test builds its misaligned instrument with euler. That test then uses the returned matrix
 * and coefficients together to find a point on the earth.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "geometry/rotations.h"

namespace zuzivurez::geometry {
namespace {

// Single-precision rotations: a few ulps of 1 per element.
constexpr float kTol = 2e-6f;

using Rows = float[3][3];

// Element (i, j) of the rows is m[i + 3 * j]; mixing up the two orders would compare a rotation
// with its inverse.
void expect_rows(const float m[9], const Rows& rows, const char* what) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[i + 3 * j], rows[i][j], kTol) << what << " (" << i + 1 << "," << j + 1 << ")";
}

TEST(Rotations, EulerElementaryRotations) {
    struct Case {
        float a[3];
        Rows rows;
    };
    // One angle of 90 degrees at a time fixes the axis and sign of each: the first turns about x,
    // the second about y, the third about z. The signs differ. The first matrix turns the frame,
    // while the other two turn the vector.
    const Case cases[] = {
        {{0, 0, 0}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {{0, 0, 90}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
        {{90, 0, 0}, {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
        {{0, 90, 0}, {{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}},
    };
    for (const auto& c : cases) {
        float xm[9];
        euler(c.a, xm);
        expect_rows(xm, c.rows, "euler");
    }
}

TEST(Rotations, EulerComposesYawOfRollOfPitch) {
    // X(yaw) . Y(roll) . Z(pitch) written out, single precision as the
    // routine forms it, so the product must agree to the bit.
    const float a[3] = {12.5f, -3.25f, 41.0f};
    // Degrees per radian in single precision. Exact equality needs this same constant and the same
    // division, as another form could round differently.
    const float d = 57.29578f;
    const float cy = std::cos(a[0] / d), sy = std::sin(a[0] / d);
    const float cr = std::cos(a[1] / d), sr = std::sin(a[1] / d);
    const float cp = std::cos(a[2] / d), sp = std::sin(a[2] / d);
    const Rows x = {{1, 0, 0}, {0, cy, sy}, {0, -sy, cy}};
    const Rows y = {{cr, 0, sr}, {0, 1, 0}, {-sr, 0, cr}};
    const Rows z = {{cp, -sp, 0}, {sp, cp, 0}, {0, 0, 1}};
    Rows yz, xyz;
    // Y times Z is formed first and then multiplied by X from the left. Grouping the product the
    // other way is equal in exact arithmetic but may differ in the last bits.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) yz[i][j] = y[i][0] * z[0][j] + y[i][1] * z[1][j] + y[i][2] * z[2][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) xyz[i][j] = x[i][0] * yz[0][j] + x[i][1] * yz[1][j] + x[i][2] * yz[2][j];
    float xm[9];
    euler(a, xm);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(xm[i + 3 * j], xyz[i][j]) << i << "," << j;
}

TEST(Rotations, EaxisRotatesTheFrame) {
    const sibling::GConst g;
    float xm[9];
    const float z[3] = {0, 0, 1};
    eaxis(g, z, 90.0f, xm);
    expect_rows(xm, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}, "z 90");
    // A unit axis, as 0.36 + 0.64 = 1.
    const float tilted[3] = {0.6f, 0.0f, 0.8f};
    eaxis(g, tilted, 0.0f, xm);
    expect_rows(xm, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, "angle 0");
    // A frame rotation: the axis itself keeps its coordinates, and a
    // rotation about x agrees with euler's yaw matrix.
    float out[3];
    eaxis(g, tilted, 33.0f, xm);
    matvec(xm, tilted, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], tilted[i], kTol);
    const float x[3] = {1, 0, 0}, yaw[3] = {33.0f, 0, 0};
    float e[9];
    eaxis(g, x, 33.0f, xm);
    euler(yaw, e);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(xm[k], e[k], kTol) << k;
}

// Control values that add no rotation at zero tilt: identity alignment and tilt about z, with the
// remaining members zero.
navctl identity_control() {
    navctl ctl{};
    for (int i = 0; i < 3; ++i) ctl.algnmat[i][i] = 1.0f;
    ctl.tiltaxis[2] = 1.0f;
    return ctl;
}

TEST(Rotations, EllxfmWithIdentityFrames) {
    const sibling::GConst g;
    const navctl ctl = identity_control();
    const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float att[3] = {0, 0, 0};
    const float pos[3] = {7000.0f, 0.0f, 0.0f};
    float smat[9], coef[6];
    // With identity frames the coefficients can be read off the position. The linear term is 2 *
    // 7000 = 14000, the constant is 7000 squared less the squared earth radius, and only the z
    // direction carries the flattening. The position has no z part, so coef[4] is 0.
    ellxfm(g, m, att, 0.0f, pos, ctl, smat, coef);
    expect_rows(smat, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, "smat");
    EXPECT_EQ(coef[0], 1.0f);
    EXPECT_EQ(coef[1], 0.0f);
    EXPECT_EQ(coef[2], static_cast<float>(1.0 / g.flatfac));
    EXPECT_EQ(coef[3], 14000.0f);
    EXPECT_EQ(coef[4], 0.0f);
    EXPECT_EQ(coef[5], static_cast<float>(49e6 - g.re * g.re));
}

// The ellipse coefficients describe where the scan plane meets the earth:
// a look direction u = (u1, 0, u3) of the sensor frame reaches the
// ellipsoid at the smaller root lambda of the quadratic, and that point
// lies on x^2 + y^2 + z^2 / (1 - f)^2 = re^2.
TEST(Rotations, EllipseCoefficientsLocateTheEarthSurface) {
    const sibling::GConst g;
    navctl ctl = identity_control();
    // A slightly misaligned instrument and a tilt axis along the track.
    const float align_att[3] = {0.3f, -0.2f, 0.1f};
    float align[9];
    euler(align_att, align);
    // The first index of algnmat is the column and the second the row, so its memory order equals
    // that of the flat matrix.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) ctl.algnmat[j][i] = align[i + 3 * j];
    ctl.tiltaxis[0] = 0.0f;
    ctl.tiltaxis[1] = 0.0f;
    ctl.tiltaxis[2] = 1.0f;
    // Orbit frame at a position over 40 N, 30 E, 705 km up: rows are the
    // nadir, along-track and orbit-normal axes in earth-fixed coordinates.
    const double lat = 40.0 / g.radeg, lon = 30.0 / g.radeg, r = 6368.0 + 705.0;
    const double p[3] = {r * std::cos(lat) * std::cos(lon), r * std::cos(lat) * std::sin(lon),
                         r * std::sin(lat)};
    const double nadir[3] = {-p[0] / r, -p[1] / r, -p[2] / r};
    const double north[3] = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
    // Nadir cross north completes a right-handed frame.
    const double normal[3] = {nadir[1] * north[2] - nadir[2] * north[1], nadir[2] * north[0] - nadir[0] * north[2],
                              nadir[0] * north[1] - nadir[1] * north[0]};
    float m[9];
    for (int j = 0; j < 3; ++j) {
        m[0 + 3 * j] = static_cast<float>(nadir[j]);
        m[1 + 3 * j] = static_cast<float>(north[j]);
        m[2 + 3 * j] = static_cast<float>(normal[j]);
    }
    const float pos[3] = {static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])};
    const float att[3] = {0.5f, -1.2f, 0.8f};
    float smat[9], coef_f[6];
    ellxfm(g, m, att, 20.0f, pos, ctl, smat, coef_f);
    // Widened so that the root is solved in double precision and the remaining error comes from
    // the single-precision inputs.
    double coef[6];
    for (int k = 0; k < 6; ++k) coef[k] = static_cast<double>(coef_f[k]);

    const double rd = 1.0 / g.flatfac;
    for (double scan : {-50.0, -20.0, 0.0, 15.0, 45.0}) {
        const double u1 = std::cos(scan / g.radeg), u3 = std::sin(scan / g.radeg);
        // qb is the full linear coefficient here, so the root formula keeps its 4 and 2.
        const double qa = coef[0] * u1 * u1 + coef[1] * u1 * u3 + coef[2] * u3 * u3;
        const double qb = coef[3] * u1 + coef[4] * u3;
        const double qc = coef[5];
        const double lambda = (-qb - std::sqrt(qb * qb - 4 * qa * qc)) / (2 * qa);
        double x[3];
        for (int c = 0; c < 3; ++c)
            x[c] =
                static_cast<double>(pos[c]) + lambda * (static_cast<double>(smat[0 + 3 * c]) * u1 +
                                                        static_cast<double>(smat[2 + 3 * c]) * u3);
        // Weighting z squared by 1 / flatfac makes this length equal the equatorial radius
        // anywhere on the ellipsoid.
        const double on_surface = std::sqrt(x[0] * x[0] + x[1] * x[1] + rd * x[2] * x[2]);
        EXPECT_NEAR(on_surface, g.re, 0.01) << "scan angle " << scan;  // single-precision coefficients
        // The spacecraft is about 705 km up, so a root near zero or behind it fails here.
        EXPECT_GT(lambda, 600.0);
    }
}

TEST(Rotations, MatrixHelpers) {
    const float m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // rows (1 4 7), (2 5 8), (3 6 9)
    const float v[3] = {1, -1, 2};
    float out[3], t[9];
    matvec(m, v, out);
    // First row (1 4 7) times v: 1 - 4 + 14 = 11.
    EXPECT_EQ(out[0], 11.0f);
    EXPECT_EQ(out[1], 13.0f);
    EXPECT_EQ(out[2], 15.0f);
    xpose(m, t);
    const float expected[9] = {1, 4, 7, 2, 5, 8, 3, 6, 9};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(t[k], expected[k]);
    const float w[3] = {3, 4, 12};
    EXPECT_EQ(vmag(w), 13.0f);
}

TEST(Rotations, DoubleMatrixProductAndTranspose) {
    // a: 2 x 3, b: 3 x 2, column by column.
    const double a[6] = {1, 4, 2, 5, 3, 6};     // rows (1 2 3), (4 5 6)
    const double b[6] = {7, 9, 11, 8, 10, 12};  // rows (7 8), (9 10), (11 12)
    double c[4];
    // The sizes are the rows of a, the shared dimension and the columns of b. c[1] is the second
    // row of a times the first column of b: 28 + 45 + 66 = 139.
    dmatmp(a, b, c, 2, 3, 2);
    const double product[4] = {58, 139, 64, 154};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(c[k], product[k]);

    // With a shared dimension of 0 the sums are empty, yet the 2 x 2 result is still written, as
    // zeros.
    double zeros[4] = {5, 5, 5, 5};
    dmatmp(a, b, zeros, 2, 0, 2);
    for (double v : zeros) EXPECT_EQ(v, 0.0);
    // Without rows or columns the result has no elements, so nothing may be written.
    double untouched[4] = {5, 5, 5, 5};
    dmatmp(a, b, untouched, 0, 3, 2);
    dmatmp(a, b, untouched, 2, 3, 0);
    for (double v : untouched) EXPECT_EQ(v, 5.0);

    double t[6];
    // The result is 3 x 2, and its first column is the first row of a.
    dxpose(a, t, 2, 3);
    const double transposed[6] = {1, 2, 3, 4, 5, 6};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(t[k], transposed[k]);
    double kept[6] = {5, 5, 5, 5, 5, 5};
    dxpose(a, kept, 0, 3);
    dxpose(a, kept, 2, 0);
    for (double v : kept) EXPECT_EQ(v, 5.0);
}

}  // namespace
}  // namespace zuzivurez::geometry
