// The surface the pixels lie on: the WGS84 ellipsoid, the geoid (the sea
// surface at rest) or an elevation model over the geoid, and where a
// pixel's line of sight meets it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geometry/geolocate.h"
#include "sibling/earth_time/constants.h"
#include "zuzivurez.h"

namespace zuzivurez::sibling {
class Raster;
}

namespace zuzivurez::geometry {

enum class SurfaceKind { ellipsoid, geoid, dem };

// What an elevation model's heights are measured from.
enum class DemHeights {
    stated,  // as the file's coordinate system says; above the geoid when it says nothing
    geoid,
    ellipsoid,
};

struct SurfaceOptions {
    std::string name = "ellipsoid";  // "ellipsoid", "geoid" or "dem:FILE"
    // The geoid grid; empty for $ZUZIVUREZ_GEOID, else egm96_15.gtx of
    // PROJ's data directories.
    std::string geoid_file;
    DemHeights dem_heights = DemHeights::stated;
};

// How close the geoid intersection comes to the geoid's height, km (1 cm).
constexpr double kHeightTolerance = 1.0e-5;

class Surface {
public:
    ~Surface();
    // The surface of the options, its grids read into memory; null with
    // one line in `error` when a file is missing or unusable or the name
    // is not a surface.
    static std::unique_ptr<Surface> open(const SurfaceOptions& options, std::string& error);
    // The ellipsoid, which reads nothing.
    Surface();

    SurfaceKind kind() const { return kind_; }
    // Its name and the files it was read from, e.g. "geoid
    // (/usr/share/proj/egm96_15.gtx)".
    const std::string& description() const { return description_; }
    // Bytes of the grids held in memory, the tile bounds included.
    std::size_t bytes() const;
    // The files it was read from (empty when none) and whether the
    // elevation model's heights are above the geoid.
    const std::string& geoid_file() const { return geoid_file_; }
    const std::string& dem_file() const { return dem_file_; }
    bool dem_above_geoid() const { return dem_above_geoid_; }

    // Height of the geoid above the ellipsoid at (lat, lon), km.
    double geoid_height(double lat_deg, double lon_deg) const;
    // Height of the elevation model's ground above the ellipsoid, km; NaN
    // where no finite cell covers the point.
    double dem_height(double lat_deg, double lon_deg) const;

private:
    friend void geolocate_lines(const sibling::GConst&, const Surface&, const navblk*, int32_t,
                                const float*, int32_t, const PixelRow&, float*);
    SurfaceKind kind_ = SurfaceKind::ellipsoid;
    std::string description_ = "ellipsoid";
    std::string geoid_file_, dem_file_;
    std::unique_ptr<sibling::Raster> geoid_, dem_;
    bool dem_above_geoid_ = true;
    // Heights of the ground above the ellipsoid that bound the march along
    // a line of sight, km, and the steepest slope of the ground.
    double lowest_km_ = 0.0, highest_km_ = 0.0, steepest_slope_ = 0.0;
    double cell_km_ = 0.0;
    // Upper bounds of the ground above the ellipsoid (km) over square
    // tiles of the elevation model's cells, finest first, each holding
    // for points up to a cell outside its tile: the march along a line of
    // sight steps over tiles it passes above.  Empty unless the model is a
    // regional grid in geographic degrees.
    struct TileBounds {
        int32_t size = 0, columns = 0, rows = 0;
        std::vector<float> highest;
    };
    std::vector<TileBounds> tiles_;
    bool dem_whole_ = false;  // every cell of the elevation model is finite
    void bound_tiles();
    // The four heights around every cell of a geoid grid around the
    // earth, packed to be read at once: see pack_geoid_corners.  Empty
    // where the grid is regional or its heights do not fit.
    std::vector<uint64_t> geoid_corners_;
    void pack_geoid_corners();
};

// Pixel geolocation on a surface: as geolocate_lines, with each pixel's
// height above the ellipsoid (metres) in height[0 .. npix * nlines).  On
// the ellipsoid the angles are geolocate_lines' own to the bit and every
// good pixel's height is 0.  On the geoid and an elevation model the
// ground point is where the line of sight first meets the surface, its
// latitude and height geodetic, the angles measured from the ellipsoid
// normal there; a pixel of an elevation model where no finite cell lies
// under the ground point is on the geoid and flagged
// ZZ_PIXEL_DEM_FALLBACK, and ZZ_PIXEL_LEFT_DEM is added when its line of
// sight passed over the model before leaving it.
void geolocate_lines(const sibling::GConst& g, const Surface& surface, const navblk* blocks,
                     int32_t nlines, const float* theta_deg, int32_t npix, const PixelRow& out,
                     float* height);

}  // namespace zuzivurez::geometry
