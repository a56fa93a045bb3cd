// C entries of the rotation and matrix helpers.
#include <cstring>
#include <memory>
#include <string>

#include "driver/context.h"
#include "geometry/geolocate.h"
#include "geometry/rotations.h"
#include "geometry/surface.h"
#include "sibling/text_io/fortran_io.h"
#include "zuzivurez.h"

namespace geometry = zuzivurez::geometry;

// Handle that owns one opened surface; surface_open allocates it and surface_close must release
// it.
struct zz_surface {
    std::unique_ptr<geometry::Surface> surface;
};

namespace {

// The text of a blank-padded argument; a C string shorter than the
// buffer ends at its terminator.
std::string surface_text(const char* buf) {
    // The search is bounded by the buffer size, so a completely filled buffer needs no terminator.
    const void* end = std::memchr(buf, '\0', ZZ_SURFACE_TEXT);
    const std::size_t len = end != nullptr
                                ? static_cast<std::size_t>(static_cast<const char*>(end) - buf)
                                : ZZ_SURFACE_TEXT;
    return std::string(zuzivurez::fio::trimmed(buf, len));
}

}  // namespace

extern "C" ZZ_API void euler(const float* a, float* xm) { geometry::euler(a, xm); }

// Scalars such as ang arrive by address, as Fortran passes them, and are dereferenced here, so
// they must not be null. The constants come from the process-wide context, not from the caller.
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

// The braces fill the output bundle by position. Six of the seven pointers have the same type, so
// a swapped pair would still compile and deliver, say, longitudes as latitudes.
extern "C" ZZ_API void geoloc(const navblk* blocks, const int32_t* nlines, const float* theta,
                              const int32_t* npix, float* lat, float* lon, float* senz, float* sena,
                              float* solz, float* sola, int32_t* pixflg) {
    geometry::geolocate_lines(zuzivurez::process_context().gconst, blocks, *nlines, theta, *npix,
                              {lat, lon, senz, sena, solz, sola, pixflg});
}

// The handle is overwritten on success and on failure without freeing what it held, so close an
// open surface before reusing its variable. On failure it is null and ier is 1.
extern "C" ZZ_API void surface_open(const char* name, const char* geoid, const int32_t* heights,
                                    zz_surface** surface, int32_t* ier, char* message) {
    geometry::SurfaceOptions options;
    options.name = surface_text(name);
    options.geoid_file = surface_text(geoid);
    std::string error;
    if (*heights == 1)
        options.dem_heights = geometry::DemHeights::geoid;
    else if (*heights == 2)
        options.dem_heights = geometry::DemHeights::ellipsoid;
    else if (*heights != 0)
        error = "heights must be 0 (as the file says), 1 (geoid) or 2 (ellipsoid)";
    // A bad heights value has already filled error, so nothing is opened and that text reaches the
    // caller. A value of 0 keeps the default set by SurfaceOptions.
    std::unique_ptr<geometry::Surface> opened;
    if (error.empty()) opened = geometry::Surface::open(options, error);
    *surface = opened ? new zz_surface{std::move(opened)} : nullptr;
    *ier = *surface != nullptr ? 0 : 1;
    // The caller's message buffer must hold ZZ_SURFACE_TEXT characters. It is written on success
    // too, which clears text from an earlier failure.
    zuzivurez::fio::set_padded(message, ZZ_SURFACE_TEXT, *surface != nullptr ? "" : error);
}

extern "C" ZZ_API void geoloc_surface(zz_surface* const* surface, const navblk* blocks,
                                      const int32_t* nlines, const float* theta,
                                      const int32_t* npix, float* lat, float* lon, float* height,
                                      float* senz, float* sena, float* solz, float* sola,
                                      int32_t* pixflg) {
    // A null handle selects this default-constructed surface, built once on the first call and
    // shared by later ones. The surface argument itself must still point to a handle variable,
    // since it is dereferenced to find out.
    static const geometry::Surface ellipsoid;
    const geometry::Surface& s = *surface != nullptr ? *(*surface)->surface : ellipsoid;
    geometry::geolocate_lines(zuzivurez::process_context().gconst, s, blocks, *nlines, theta, *npix,
                              {lat, lon, senz, sena, solz, sola, pixflg}, height);
}

// Deleting a null handle does nothing, and the variable is reset, so closing it twice is harmless.
// Other copies of the handle are left dangling and must not be used again.
extern "C" ZZ_API void surface_close(zz_surface** surface) {
    delete *surface;
    *surface = nullptr;
}
