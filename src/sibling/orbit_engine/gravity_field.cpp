/*
 * Evaluates a spherical-harmonic gravity acceleration by recursion in Cartesian coordinates, so
 * positions over the poles need no special case. The constructor unnormalises the coefficient
 * table and stores the recursion factors once; acceleration only reads them and keeps V and W on
 * its stack. Each call fills V and W one degree beyond the requested field, because the sum for
 * degree n reads row n + 1.
 */
#include "sibling/orbit_engine/gravity_field.h"

#include <algorithm>
#include <cmath>

namespace zuzivurez::sibling {
namespace {

struct Coefficient {
    int n, m;
    double c, s;
};

constexpr Coefficient kJgm3[] = {
#include "sibling/orbit_engine/jgm3_coefficients.inc"
};

// Factor turning fully normalised coefficients of degree n and order m
// into unnormalised ones: sqrt((2 - d0m)(2n + 1)(n - m)! / (n + m)!).
double unnormalisation(int n, int m) {
    // Dividing factor by factor avoids separate factorials. For m = 0 the loop is empty and the
    // ratio stays 1; for n = m = 2 it divides by 1, 2, 3 and 4, so the result is sqrt(10 / 24),
    // about 0.645.
    double ratio = 1.0;  // (n - m)! / (n + m)!
    for (int k = n - m + 1; k <= n + m; ++k) ratio /= k;
    return std::sqrt((m == 0 ? 1.0 : 2.0) * (2 * n + 1) * ratio);
}

}  // namespace

GravityField::GravityField() {
    c_[0][0] = 1.0;
    for (const Coefficient& k : kJgm3) {
        const double f = unnormalisation(k.n, k.m);
        c_[k.n][k.m] = k.c * f;
        s_[k.n][k.m] = k.s * f;
    }
    for (int n = 1; n < kRows; ++n) {
        zonal_a_[n] = (2.0 * n - 1.0) / n;
        zonal_b_[n] = (n - 1.0) / n;
        // m stops short of n because both divisors are n - m; acceleration steps along the
        // diagonal without these tables.
        for (int m = 0; m < n; ++m) {
            tess_a_[n][m] = (2.0 * n - 1.0) / (n - m);
            tess_b_[n][m] = (n + m - 1.0) / (n - m);
        }
    }
}

void GravityField::acceleration(int degree, int order, const double r[3], double a[3]) const {
    const int nmax = std::clamp(degree, 0, kFieldDegree);
    const int mmax = std::clamp(order, 0, nmax);
    const int top = nmax + 1;  // V and W to degree nmax + 1, order mmax + 1

    const double r2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    const double rho = kFieldRadius * kFieldRadius / r2;
    const double x0 = kFieldRadius * r[0] / r2;
    const double y0 = kFieldRadius * r[1] / r2;
    const double z0 = kFieldRadius * r[2] / r2;

    double v[kRows][kRows];
    double w[kRows][kRows];
    v[0][0] = kFieldRadius / std::sqrt(r2);
    w[0][0] = 0.0;
    v[1][0] = z0 * v[0][0];
    w[1][0] = 0.0;
    for (int n = 2; n <= top; ++n) {
        v[n][0] = zonal_a_[n] * z0 * v[n - 1][0] - zonal_b_[n] * rho * v[n - 2][0];
        w[n][0] = 0.0;
    }
    for (int m = 1; m <= std::min(mmax + 1, top); ++m) {
        v[m][m] = (2 * m - 1) * (x0 * v[m - 1][m - 1] - y0 * w[m - 1][m - 1]);
        w[m][m] = (2 * m - 1) * (x0 * w[m - 1][m - 1] + y0 * v[m - 1][m - 1]);
        // The last diagonal has no row m + 1: with the full field m reaches 37, the last index of
        // the arrays.
        if (m < top) {
            v[m + 1][m] = (2 * m + 1) * z0 * v[m][m];
            w[m + 1][m] = (2 * m + 1) * z0 * w[m][m];
        }
        for (int n = m + 2; n <= top; ++n) {
            v[n][m] = tess_a_[n][m] * z0 * v[n - 1][m] - tess_b_[n][m] * rho * v[n - 2][m];
            w[n][m] = tess_a_[n][m] * z0 * w[n - 1][m] - tess_b_[n][m] * rho * w[n - 2][m];
        }
    }

    // Sum from the highest degree down: the small terms first.
    double ax = 0.0, ay = 0.0, az = 0.0;
    for (int m = mmax; m >= 0; --m) {
        for (int n = nmax; n >= m; --n) {
            const double c = c_[n][m];
            const double s = s_[n][m];
            // The general formulas read column m - 1, which does not exist for m = 0. With degree
            // 0 this branch alone runs, and after scaling gives -GM x / r^3 and likewise for y and
            // z.
            if (m == 0) {
                ax -= c * v[n + 1][1];
                ay -= c * w[n + 1][1];
                az -= (n + 1) * c * v[n + 1][0];
            } else {
                const double fac = 0.5 * (n - m + 1) * (n - m + 2);
                ax += 0.5 * (-c * v[n + 1][m + 1] - s * w[n + 1][m + 1]) +
                      fac * (c * v[n + 1][m - 1] + s * w[n + 1][m - 1]);
                ay += 0.5 * (-c * w[n + 1][m + 1] + s * v[n + 1][m + 1]) +
                      fac * (-c * w[n + 1][m - 1] + s * v[n + 1][m - 1]);
                az += (n - m + 1) * (-c * v[n + 1][m] - s * w[n + 1][m]);
            }
        }
    }
    const double scale = kFieldGM / (kFieldRadius * kFieldRadius);
    a[0] = scale * ax;
    a[1] = scale * ay;
    a[2] = scale * az;
}

}  // namespace zuzivurez::sibling
