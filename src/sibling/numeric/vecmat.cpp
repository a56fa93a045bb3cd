#include "sibling/numeric/vecmat.h"

#include <cmath>
#include <utility>

namespace zuzivurez::sibling {

namespace {

// Largest system invert solves; the navigation stages use orders 3, 4 and 6.
constexpr int kMaxOrder = 16;

// Status of invert.
constexpr int kSingular = 1;
constexpr int kBadOrder = 2;

}  // namespace

// Gauss-Jordan elimination in place: row interchanges are recorded and
// undone on the columns of the inverse at the end.  On a zero pivot, or
// when the inverse overflows, a and x are set to zero (ier = 1): a caller
// that does not look at ier then applies no correction rather than one
// built from a half-eliminated matrix.
void invert(double* a, const double* b, int n, int ld, double* x, int& ier) {
    if (n < 1 || n > kMaxOrder || ld < n) {
        ier = kBadOrder;
        return;
    }
    auto at = [a, ld](int i, int j) -> double& { return a[i + ld * j]; };
    for (int i = 0; i < n; ++i) x[i] = b[i];

    int swapped_with[kMaxOrder];
    bool singular = false;
    for (int k = 0; k < n && !singular; ++k) {
        int p = k;
        for (int i = k + 1; i < n; ++i) {
            if (std::fabs(at(i, k)) > std::fabs(at(p, k))) p = i;
        }
        swapped_with[k] = p;
        if (at(p, k) == 0.0) {
            singular = true;
            break;
        }
        if (p != k) {
            for (int j = 0; j < n; ++j) std::swap(at(k, j), at(p, j));
            std::swap(x[k], x[p]);
        }
        const double pivot = at(k, k);
        at(k, k) = 1.0;
        for (int j = 0; j < n; ++j) at(k, j) /= pivot;
        x[k] /= pivot;
        for (int i = 0; i < n; ++i) {
            if (i == k) continue;
            const double factor = at(i, k);
            if (factor == 0.0) continue;
            at(i, k) = 0.0;
            for (int j = 0; j < n; ++j) at(i, j) -= factor * at(k, j);
            x[i] -= factor * x[k];
        }
    }
    if (!singular) {
        for (int k = n - 1; k >= 0; --k) {
            const int p = swapped_with[k];
            if (p == k) continue;
            for (int i = 0; i < n; ++i) std::swap(at(i, k), at(i, p));
        }
        for (int j = 0; j < n && !singular; ++j) {
            for (int i = 0; i < n; ++i) {
                if (!std::isfinite(at(i, j))) singular = true;
            }
            if (!std::isfinite(x[j])) singular = true;
        }
    }
    if (singular) {
        for (int j = 0; j < n; ++j) {
            for (int i = 0; i < n; ++i) at(i, j) = 0.0;
            x[j] = 0.0;
        }
        ier = kSingular;
        return;
    }
    ier = 0;
}

void matvec2(const double* a, int n, const double* x, double* y) {
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int j = 0; j < n; ++j) sum += a[i + n * j] * x[j];
        y[i] = sum;
    }
}

bool solve_normal_equations(const double n[6][6], const double b[6], double x[6],
                            double (*inverse)[6]) {
    double scale[6];
    for (int i = 0; i < 6; ++i) {
        if (!(n[i][i] > 0.0) || !std::isfinite(n[i][i])) return false;
        scale[i] = 1.0 / std::sqrt(n[i][i]);
    }
    double l[6][6] = {};
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j <= i; ++j) {
            double sum = n[i][j] * scale[i] * scale[j];
            for (int k = 0; k < j; ++k) sum -= l[i][k] * l[j][k];
            if (i == j) {
                if (!(sum > 0.0)) return false;
                l[i][i] = std::sqrt(sum);
            } else {
                l[i][j] = sum / l[j][j];
            }
        }
    }
    // Solves (L L^T) y = c in place.
    const auto substitute = [&l](double y[6]) {
        for (int i = 0; i < 6; ++i) {
            for (int k = 0; k < i; ++k) y[i] -= l[i][k] * y[k];
            y[i] /= l[i][i];
        }
        for (int i = 5; i >= 0; --i) {
            for (int k = i + 1; k < 6; ++k) y[i] -= l[k][i] * y[k];
            y[i] /= l[i][i];
        }
    };
    double y[6];
    for (int i = 0; i < 6; ++i) y[i] = b[i] * scale[i];
    substitute(y);
    for (int i = 0; i < 6; ++i) x[i] = y[i] * scale[i];
    for (int j = 0; j < 6 && inverse != nullptr; ++j) {
        double column[6] = {};
        column[j] = 1.0;
        substitute(column);
        for (int i = 0; i < 6; ++i) inverse[i][j] = column[i] * scale[i] * scale[j];
    }
    return true;
}

}  // namespace zuzivurez::sibling
