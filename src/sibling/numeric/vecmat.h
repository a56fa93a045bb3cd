// Vector and matrix helpers; matrices column by column.
#pragma once

namespace zuzivurez::sibling {

// c = a x b (c may not alias a or b).  Inline: it runs for every scan line.
inline void crossp(const float a[3], const float b[3], float c[3]) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}
// c = a . b for 3 x 3 matrices (c distinct from a and b).  Inline: it runs
// several times for every scan line.
inline void matmpy(const float a[9], const float b[9], float c[9]) {
    for (int j = 0; j < 3; ++j) {
        for (int i = 0; i < 3; ++i) {
            c[i + 3 * j] = a[i] * b[3 * j] + a[i + 3] * b[1 + 3 * j] + a[i + 6] * b[2 + 3 * j];
        }
    }
}
// Solves a x = b for an n x n matrix a of leading dimension ld, and
// replaces a by its inverse (Gauss-Jordan with partial pivoting).
// ier = 0 on success; on a singular matrix ier != 0 and a, x are left
// finite.
void invert(double* a, const double* b, int n, int ld, double* x, int& ier);
// y = a . x for an n x n matrix a.
void matvec2(const double* a, int n, const double* x, double* y);
// Solves the symmetric positive definite 6 x 6 system n x = b of a
// least-squares fit by Cholesky's method after scaling n to a unit
// diagonal (the unknowns' units may differ by orders of magnitude), and
// gives the inverse of n when inverse is not null.  False, x and inverse
// untouched, when n is not positive definite.
bool solve_normal_equations(const double n[6][6], const double b[6], double x[6],
                            double (*inverse)[6]);

}  // namespace zuzivurez::sibling
