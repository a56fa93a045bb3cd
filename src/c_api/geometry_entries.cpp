// C entries of the rotation and matrix helpers.
#include "driver/context.h"
#include "geometry/geolocate.h"
#include "geometry/rotations.h"
#include "zuzivurez.h"

namespace geometry = zuzivurez::geometry;

extern "C" ZZ_API void euler(const float* a, float* xm) { geometry::euler(a, xm); }

// The constants come from the process context rather than from the caller, so initnav, which fills
// them, has to run before this entry.
extern "C" ZZ_API void eaxis(const float* e, const float* ang, float* xm) {
    geometry::eaxis(zuzivurez::process_context().gconst, e, *ang, xm);
}

extern "C" ZZ_API void ellxfm(const float* m, const float* att, const float* tilt,
                              const float* pos, const navctl* ctl, float* smat, float* coef) {
    // Only gconst is shared state here; ctl is the caller's own record, so a change made to it
    // after initnav takes effect on the next call.
    geometry::ellxfm(zuzivurez::process_context().gconst, m, att, *tilt, pos, *ctl, smat, coef);
}

extern "C" ZZ_API void matvec(const float* m, const float* v, float* out) {
    geometry::matvec(m, v, out);
}

// The three extents arrive by pointer and are read before the call, so none of them may be null.
extern "C" ZZ_API void dmatmp(const double* a, const double* b, double* c, const int32_t* l,
                              const int32_t* m, const int32_t* n) {
    geometry::dmatmp(a, b, c, *l, *m, *n);
}

extern "C" ZZ_API void dxpose(const double* a, double* b, const int32_t* m, const int32_t* n) {
    geometry::dxpose(a, b, *m, *n);
}

// Unlike dxpose this takes no extents, so the matrix size is fixed by geometry::xpose.
extern "C" ZZ_API void xpose(const float* a, float* b) { geometry::xpose(a, b); }

extern "C" ZZ_API float vmag(const float* v) { return geometry::vmag(v); }

extern "C" ZZ_API void geoloc(const navblk* blocks, const int32_t* nlines, const float* theta,
                              const int32_t* npix, float* lat, float* lon, float* senz, float* sena,
                              float* solz, float* sola, int32_t* pixflg) {
    // The braces fill the output set by position, and six of the seven pointers are float, so a
    // swapped pair would still compile.
    geometry::geolocate_lines(zuzivurez::process_context().gconst, blocks, *nlines, theta, *npix,
                              {lat, lon, senz, sena, solz, sola, pixflg});
}
