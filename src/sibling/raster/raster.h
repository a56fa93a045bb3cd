// Elevation and geoid rasters read through GDAL into memory: one band of
// heights on a regular grid of cells, located by geodetic latitude and
// longitude (WGS84) whatever the raster's own coordinate system.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zuzivurez::sibling {

// The height reference a raster's coordinate system states, if any.
enum class VerticalReference {
    unstated,   // a horizontal system only
    geoid,      // a vertical system of its own: heights above the geoid
    ellipsoid,  // a three-dimensional geographic system: heights above the ellipsoid
};

class Raster {
public:
    ~Raster();
    Raster(Raster&&) noexcept;
    Raster& operator=(Raster&&) noexcept;

    // Reads band 1 of the raster at path.  Cells of the band's no-data
    // value and non-finite cells are held as NaN.  Null with one line in
    // `error` when the file cannot be opened or read, has no coordinate
    // system, a rotated grid, or a system that WGS84 coordinates cannot be
    // transformed into.
    static std::unique_ptr<Raster> read(const std::string& path, std::string& error);

    // Bilinear height between the cell centres around (lat, lon), degrees;
    // within half a cell of the edge the edge cells hold.  NaN outside the
    // raster and where a cell used is NaN.  A raster of projected
    // coordinates transforms every point: such a raster serves one thread
    // at a time; a geographic one any number.
    double height_at(double lat_deg, double lon_deg) const;

    int32_t columns() const { return columns_; }
    int32_t rows() const { return rows_; }
    VerticalReference vertical() const { return vertical_; }
    // The lowest and highest finite cell; NaN for a raster with none.
    double lowest() const { return lowest_; }
    double highest() const { return highest_; }
    // Bytes of the cells held.
    std::size_t bytes() const { return cells_.size() * sizeof(float); }
    // The smallest extent of a cell on the ground, metres.
    double cell_metres() const { return cell_metres_; }
    // The steepest slope between neighbouring finite cells (height change
    // over ground distance, heights taken as metres).
    double steepest_slope() const { return steepest_slope_; }

private:
    Raster();
    double cell_value(int32_t col, int32_t row) const;

    struct Transform;
    std::unique_ptr<Transform> transform_;  // null for geographic rasters
    std::vector<float> cells_;              // row by row, first row at origin y
    int32_t columns_ = 0, rows_ = 0;
    double origin_x_ = 0.0, origin_y_ = 0.0, step_x_ = 1.0, step_y_ = -1.0;
    bool wraps_ = false;  // geographic and 360 degrees around: columns wrap
    VerticalReference vertical_ = VerticalReference::unstated;
    double lowest_ = 0.0, highest_ = 0.0, cell_metres_ = 0.0, steepest_slope_ = 0.0;
};

// The file `name` in PROJ's data directories (Debian's proj-data installs
// into the first of them); empty when none holds it.
std::string proj_data_file(const std::string& name);

}  // namespace zuzivurez::sibling
