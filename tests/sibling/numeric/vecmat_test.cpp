/*
 * Checks the cross product, matrix product, inversion and matrix-vector routines on small inputs.
 * Matrices are flat arrays stored column by column, so element (i, j) sits at i + ld * j and the
 * literals read as transposed rows. Small integer inputs are exact in floating point and compare
 * with EXPECT_EQ, while residuals from inverting random matrices get a tolerance. The inversion
 * overwrites its matrix with the inverse, or with zeros on failure.
 */
#include <gtest/gtest.h>

#include <random>

#include "sibling/numeric/vecmat.h"

namespace zuzivurez::sibling {
namespace {

// Well-conditioned systems: the residuals stay within a few hundred ulps.
constexpr double kTol = 1e-12;

TEST(Vecmat, CrossProductAndMatrixProduct) {
    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    float z[3];
    crossp(x, y, z);
    EXPECT_EQ(z[0], 0.0f);
    EXPECT_EQ(z[1], 0.0f);
    EXPECT_EQ(z[2], 1.0f);
    const float a[3] = {2, -3, 5}, b[3] = {7, 11, -13};
    crossp(a, b, z);
    EXPECT_EQ(z[0], -3.0f * -13 - 5.0f * 11);
    EXPECT_EQ(z[1], 5.0f * 7 - 2.0f * -13);
    EXPECT_EQ(z[2], 2.0f * 11 - -3.0f * 7);

    // Column by column: p(i, j) = 1 + i + 3 j, q a cyclic permutation.
    const float p[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const float q[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};  // columns e2, e3, e1
    float c[9];
    // Column 1 of q is e2, so column 1 of the product is column 2 of p: 4, 5, 6. The reversed
    // order q p would permute rows instead and start 3, 1, 2.
    matmpy(p, q, c);
    const float expected[9] = {4, 5, 6, 7, 8, 9, 1, 2, 3};
    for (int k = 0; k < 9; ++k) EXPECT_EQ(c[k], expected[k]) << k;
}

TEST(Vecmat, InvertSolvesAndInvertsWithLeadingDimension) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n : {3, 4, 6}) {
        const int ld = n + 2;  // the padding rows must be left alone
        double a[8 * 8], orig[8 * 8], b[8], x[8];
        for (int k = 0; k < ld * n; ++k) a[k] = u(rng);
        for (int i = 0; i < n; ++i) a[i + ld * i] += 4.0;  // diagonally dominant
        for (int i = 0; i < n; ++i) b[i] = u(rng);
        // The residuals need the matrix as it was, because a holds the inverse after the call.
        for (int k = 0; k < ld * n; ++k) orig[k] = a[k];
        int ier = -7;
        invert(a, b, n, ld, x, ier);
        ASSERT_EQ(ier, 0);
        for (int i = 0; i < n; ++i) {
            double ax = 0.0;
            for (int j = 0; j < n; ++j) ax += orig[i + ld * j] * x[j];
            EXPECT_NEAR(ax, b[i], kTol) << "n " << n << " row " << i;
            for (int j = 0; j < n; ++j) {
                double prod = 0.0;
                for (int k = 0; k < n; ++k) prod += orig[i + ld * k] * a[k + ld * j];
                EXPECT_NEAR(prod, i == j ? 1.0 : 0.0, kTol) << "n " << n << " " << i << "," << j;
            }
            for (int r = n; r < ld; ++r) EXPECT_EQ(a[r + ld * i], orig[r + ld * i]);
        }
    }
}

TEST(Vecmat, InvertNeedsRowInterchanges) {
    // A zero leading element: without pivoting the first step divides by 0.
    double a[4] = {0, 1, 2, 0};  // rows (0 2), (1 0)
    const double b[2] = {4, 3};
    double x[2];
    int ier = -1;
    // The rows say 2 x[1] = 4 and x[0] = 3, so the solution is (3, 2).
    invert(a, b, 2, 2, x, ier);
    ASSERT_EQ(ier, 0);
    EXPECT_DOUBLE_EQ(x[0], 3.0);
    EXPECT_DOUBLE_EQ(x[1], 2.0);
    const double inverse[4] = {0, 0.5, 1, 0};  // rows (0 1), (0.5 0)
    for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(a[k], inverse[k]) << k;
}

TEST(Vecmat, InvertOfSingularMatrixReportsAndZeroesOutputs) {
    // Rows 2 and 4 equal; stale values in x must not survive.
    double a[16] = {4, 1, 2, 1, 1, 5, 0, 5, 2, 0, 6, 0, 1, 3, 1, 3};
    // The equal rows get right sides 2 and 4, so no solution exists.
    const double b[4] = {1, 2, 3, 4};
    double x[4] = {9, 9, 9, 9};
    int ier = 0;
    invert(a, b, 4, 4, x, ier);
    EXPECT_NE(ier, 0);
    for (double v : a) EXPECT_EQ(v, 0.0);
    for (double v : x) EXPECT_EQ(v, 0.0);

    double bad[1] = {1};
    // Cleared so that the error from the singular case cannot pass for one reported for order 0.
    ier = 0;
    invert(bad, b, 0, 1, x, ier);
    EXPECT_NE(ier, 0);
}

TEST(Vecmat, MatrixTimesVector) {
    const double a[4] = {1, 3, 2, 4};  // rows (1 2), (3 4)
    const double x[2] = {5, 6};
    double y[2];
    // Row by row: 1*5 + 2*6 = 17 and 3*5 + 4*6 = 39. Reading a by rows would give 23 and 34.
    matvec2(a, 2, x, y);
    EXPECT_EQ(y[0], 17.0);
    EXPECT_EQ(y[1], 39.0);
}

}  // namespace
}  // namespace zuzivurez::sibling
