// C entries of the rotation and matrix helpers.
#include "driver/context.h"
#include "geometry/geolocate.h"
#include "geometry/rotations.h"
#include "zuzivurez.h"

namespace geometry = zuzivurez::geometry;

extern "C" ZZ_API void euler(const float* a, float* xm) { geometry::euler(a, xm); }

extern "C" ZZ_API void eaxis(const float* e, const float* ang, float* xm) {
    geometry::eaxis(zuzivurez::process_context().gconst, e, *ang, xm);
}

extern "C" ZZ_API void ellxfm(const float* m, const float* att, const float* tilt,
                              const float* pos, const navctl* ctl, float* smat, float* coef) {
    geometry::ellxfm(zuzivurez::process_context().gconst, m, att, *tilt, pos, *ctl, smat, coef);
}

extern "C" ZZ_API void matvec(const float* m, const float* v, float* out) {
    geometry::matvec(m, v, out);
}

extern "C" ZZ_API void dmatmp(const double* a, const double* b, double* c, const int32_t* l,
                              const int32_t* m, const int32_t* n) {
    geometry::dmatmp(a, b, c, *l, *m, *n);
}

extern "C" ZZ_API void dxpose(const double* a, double* b, const int32_t* m, const int32_t* n) {
    geometry::dxpose(a, b, *m, *n);
}

extern "C" ZZ_API void xpose(const float* a, float* b) { geometry::xpose(a, b); }

extern "C" ZZ_API float vmag(const float* v) { return geometry::vmag(v); }

// The look directions are prepared for a slice of pixels at a time on the
// stack, so that any number of pixels is served without allocating.
extern "C" ZZ_API void geoloc(const navblk* blocks, const int32_t* nlines, const float* theta,
                              const int32_t* npix, float* lat, float* lon, float* senz,
                              float* sena, float* solz, float* sola, int32_t* pixflg) {
    constexpr int32_t kSlice = 512;
    const auto& g = zuzivurez::process_context().gconst;
    double u1[kSlice], u3[kSlice];
    const geometry::ScanDirections dirs{u1, u3};
    for (int32_t first = 0; first < *npix; first += kSlice) {
        const int32_t n = *npix - first < kSlice ? *npix - first : kSlice;
        geometry::scan_directions(g, theta + first, n, u1, u3);
        for (int32_t line = 0; line < *nlines; ++line) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(line) * *npix + first;
            geometry::geolocate_line(g, blocks[line], dirs, n,
                                     {lat + at, lon + at, senz + at, sena + at, solz + at,
                                      sola + at, pixflg + at});
        }
    }
}
