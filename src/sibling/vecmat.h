// Vector and matrix helpers; matrices column by column.
#pragma once

namespace zuzivurez::sibling {

// c = a x b (c may not alias a or b).
void crossp(const float a[3], const float b[3], float c[3]);
// c = a . b for 3 x 3 matrices (c distinct from a and b).
void matmpy(const float a[9], const float b[9], float c[9]);
// Solves a x = b for an n x n matrix a of leading dimension ld, and
// replaces a by its inverse (Gauss-Jordan with partial pivoting).
// ier = 0 on success; on a singular matrix ier != 0 and a, x are left
// finite.
void invert(double* a, const double* b, int n, int ld, double* x, int& ier);
// y = a . x for an n x n matrix a.
void matvec2(const double* a, int n, const double* x, double* y);

}  // namespace zuzivurez::sibling
