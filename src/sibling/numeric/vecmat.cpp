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

}  // namespace zuzivurez::sibling
