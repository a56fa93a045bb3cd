// Pixel geolocation: where the look directions of a scan line meet the
// earth ellipsoid, and the view and sun angles there.  Works on finished
// navigation blocks only (sensor matrix, ellipse coefficients, position,
// sun vector and flags); double precision inside, single-precision output.
#pragma once

#include <cstdint>

#include "sibling/earth_time/constants.h"
#include "zuzivurez.h"

namespace zuzivurez::geometry {

// Look directions of the pixels in the sensor frame, u = (cos θ, 0, sin θ):
// the scan plane of sensor axes 1 and 3 in which the ellipse coefficients
// are written.  A non-finite θ gives NaN components.
struct ScanDirections {
    const double* u1;
    const double* u3;
};

// The look directions of scan angles theta_deg[0 .. npix) into u1, u3.
void scan_directions(const sibling::GConst& g, const float* theta_deg, int32_t npix, double* u1,
                     double* u3);

// Where one line's results go: npix values each, pixel order.
struct PixelRow {
    float* lat;      // geodetic latitude, degrees north
    float* lon;      // longitude, degrees east, -180 .. 180
    float* senz;     // view zenith angle at the ground point, degrees
    float* sena;     // view azimuth (towards the spacecraft), degrees
    float* solz;     // sun zenith angle, degrees
    float* sola;     // sun azimuth, degrees
    int32_t* flags;  // ZZ_PIXEL_* bits, 0 = good
};

// The ZZ_PIXEL_* bits that leave no ground point on any pixel of a line:
// failed navigation, a block that cannot be geolocated, a spacecraft
// inside the ellipsoid.
int32_t line_flags(const navblk& block);
// The warning bits every pixel of a line carries with its values.
int32_t line_warnings(const navblk& block);

// Geolocates the npix pixels of one line.  Zenith angles are taken from
// the ellipsoid normal at the ground point, azimuths clockwise from north
// (-180 .. 180).  A pixel whose ray misses the earth, of a line whose flag
// word 1 is set, or with a non-finite or degenerate input gets its flag
// bits and NaN in every angle; a line whose attitude flags (words 5, 8)
// are set gives its pixels ZZ_PIXEL_ATTITUDE_DEGRADED and their angles.
void geolocate_line(const sibling::GConst& g, const navblk& block, const ScanDirections& dirs,
                    int32_t npix, const PixelRow& out);

// The same for lines 0 .. nlines-1 of blocks and the scan angles
// theta_deg[0 .. npix): out's arrays hold npix * nlines values, pixel
// index fastest.  The look directions are prepared a slice of pixels at a
// time on the stack: any number of pixels is served without allocating.
void geolocate_lines(const sibling::GConst& g, const navblk* blocks, int32_t nlines,
                     const float* theta_deg, int32_t npix, const PixelRow& out);

}  // namespace zuzivurez::geometry
