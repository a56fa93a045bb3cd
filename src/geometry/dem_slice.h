// The crossings of an elevation model by one line's slice of pixels,
// worked as vector code where each line of sight crosses the ground once
// only; every other pixel is left to the march along its line of sight.
#pragma once

#include <cstdint>

#include "geometry/geolocate.h"
#include "sibling/raster/raster.h"

namespace zuzivurez::geometry {

// The earth ellipsoid as Bowring's geodetic formula takes it, km.
struct EllipsoidAxes {
    double a, b, e2, ep2;
};

// An elevation model in geographic degrees without a gap, over the geoid
// grid around the earth.
struct DemGround {
    sibling::GridView dem, geoid;
    bool above_geoid;  // the model's heights are above the geoid, else the ellipsoid
    // Heights above the ellipsoid above and below all the ground, km.
    double top, bottom;
    double steepest_slope;  // of the ground, as the march takes it
    double longest_fall;    // the longest stretch of a line of sight bracketed at once, km
};

constexpr int32_t kDemSlice = 512;
// The pixels of a slice are searched a chunk at a time.
constexpr int32_t kDemChunk = 64;
// The search for the crossings of a chunk of pixels, each value a pixel's.
struct alignas(64) DemSearch {
    // The look direction, and the middle and half the length of the
    // stretch of the line of sight between the heights top and bottom.
    double dx[kDemChunk], dy[kDemChunk], dz[kDemChunk];
    double middle[kDemChunk], half[kDemChunk];
    // The geodetic coordinates at the middle, degrees, and the sines and
    // cosines of its latitude and longitude; the geoid's cell coordinates.
    double mid_lat[kDemChunk], mid_lon[kDemChunk];
    double mid_sin_lat[kDemChunk], mid_cos_lat[kDemChunk], mid_sin_lon[kDemChunk],
        mid_cos_lon[kDemChunk];
    double geoid_col[kDemChunk], geoid_row[kDemChunk];
    // Along the stretch as quadratics of the distance s from its middle
    // (km): the elevation model's cell coordinates, the height above the
    // ellipsoid, and that less the geoid's where the model is above the
    // geoid.
    double col[3][kDemChunk], row[3][kDemChunk], lift[3][kDemChunk], rise[3][kDemChunk];
    // The distance tried and the bracket of the crossing.
    double s[kDemChunk], above[kDemChunk], below[kDemChunk];
    // The cells under a point: the index of the model's first cell and
    // the geoid's four, and the fractions between the cell centres.
    int32_t cell[kDemChunk], geoid_cell[4][kDemChunk];
    double tc[kDemChunk], tr[kDemChunk], geoid_tc[kDemChunk], geoid_tr[kDemChunk];
    // The ground point.
    double lat[kDemChunk], lon[kDemChunk], height[kDemChunk];
    double sin_lat[kDemChunk], cos_lat[kDemChunk], sin_lon[kDemChunk], cos_lon[kDemChunk];
    int32_t usable[kDemChunk], done[kDemChunk];
};
struct DemSlice {
    DemSearch pixels;
    // The pixels whose search goes on, by their index in the slice.
    DemSearch stragglers;
    int32_t straggler[kDemChunk];
    int32_t done[kDemSlice];  // the pixels of the slice on the ground
};

// The crossings for pixels 0 .. n-1 of a line looking along
// u1 a1 + u3 a3 from p, their outputs written as the march writes them;
// done[k] is set where pixel k's line of sight crosses the ground
// once between top and bottom and the point found lies within the height
// tolerance of the ground.  The model has three cells a side at least.
void dem_slice(const EllipsoidAxes& e, const DemGround& ground, const double p[3],
               const double a1[3], const double a3[3], const double* dir_u1, const double* dir_u3,
               int32_t n, double radeg, const double sun[3], int32_t warning_bits,
               const PixelRow& out, float* height_out, DemSlice& w);

}  // namespace zuzivurez::geometry
