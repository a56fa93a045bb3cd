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
// The search for the crossings of a slice of pixels, each value a pixel's.
struct DemSearch {
    // The look direction, and the middle and half the length of the
    // stretch of the line of sight between the heights top and bottom.
    double dx[kDemSlice], dy[kDemSlice], dz[kDemSlice];
    double middle[kDemSlice], half[kDemSlice];
    // Along the stretch as quadratics of the distance s from its middle
    // (km): the elevation model's cell coordinates, and the height above
    // the ellipsoid less the geoid's where the model is above the geoid.
    double col[3][kDemSlice], row[3][kDemSlice], rise[3][kDemSlice];
    // The distance tried and the bracket of the crossing.
    double s[kDemSlice], above[kDemSlice], below[kDemSlice];
    // The cells under a point: the index of the model's first cell and
    // the geoid's four, and the fractions between the cell centres.
    int32_t cell[kDemSlice], geoid_cell[4][kDemSlice];
    double tc[kDemSlice], tr[kDemSlice], geoid_tc[kDemSlice], geoid_tr[kDemSlice];
    // The ground point.
    double lat[kDemSlice], lon[kDemSlice], height[kDemSlice];
    double sin_lat[kDemSlice], cos_lat[kDemSlice], sin_lon[kDemSlice], cos_lon[kDemSlice];
    int32_t usable[kDemSlice], done[kDemSlice];
};
struct DemSlice {
    DemSearch pixels;
    // The pixels whose search goes on, by their index in the slice.
    DemSearch stragglers;
    int32_t straggler[kDemSlice];
};

// The crossings for pixels 0 .. n-1 of a line looking along
// u1 a1 + u3 a3 from p, their outputs written as the march writes them;
// pixels.done[k] is set where pixel k's line of sight crosses the ground
// once between top and bottom and the point found lies within the height
// tolerance of the ground.  The model has three cells a side at least.
void dem_slice(const EllipsoidAxes& e, const DemGround& ground, const double p[3],
               const double a1[3], const double a3[3], const double* dir_u1, const double* dir_u3,
               int32_t n, double radeg, const double sun[3], int32_t warning_bits,
               const PixelRow& out, float* height_out, DemSlice& w);

}  // namespace zuzivurez::geometry
