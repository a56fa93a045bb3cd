// Elevation and geoid rasters read through GDAL into memory: one band of
// heights on a regular grid of cells, located by geodetic latitude and
// longitude (WGS84) whatever the raster's own coordinate system.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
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

// The cells of a geographic raster once around the earth, for pixel loops
// that interpolate it as height_at does in vector code.
struct GridView {
    const float* cells;  // row by row
    int32_t columns, rows;
    double origin_x, origin_y, step_x, step_y;  // of the cells' outer corner, degrees
    double west;                                // western edge, degrees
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
    double height_at(double lat_deg, double lon_deg) const {
        if (transform_) return projected_height_at(lat_deg, lon_deg);
        // Longitudes from the raster's western edge, once around.
        double from_west = lon_deg - west_;
        from_west -= 360.0 * std::floor(from_west * (1.0 / 360.0));
        return interpolate(west_ + from_west, lat_deg);
    }

    // The raster as a GridView; false unless geographic (in WGS84
    // degrees) and once around the earth.
    bool around_the_earth(GridView& view) const {
        if (transform_ || !wraps_) return false;
        view = {cells_.data(), columns_, rows_, origin_x_, origin_y_, step_x_, step_y_, west_};
        return true;
    }

    // The raster as a GridView; false unless geographic (in WGS84
    // degrees) and not once around the earth, where columns are indexed
    // as height_at does from the western edge.
    bool regional_grid(GridView& view) const {
        if (transform_ || wraps_) return false;
        view = {cells_.data(), columns_, rows_, origin_x_, origin_y_, step_x_, step_y_, west_};
        return true;
    }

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
    double projected_height_at(double lat_deg, double lon_deg) const;
    double cell_value(int32_t col, int32_t row) const {
        return static_cast<double>(
            cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
                   static_cast<std::size_t>(col)]);
    }
    // Bilinear at (x, y) of the raster's own coordinates.
    double interpolate(double x, double y) const {
        // By the reciprocals of the steps: a march along a line of sight
        // waits on every division here.
        const double c = (x - origin_x_) * per_step_x_ - 0.5;
        const double r = (y - origin_y_) * per_step_y_ - 0.5;
        if (!(r >= -0.5 && r <= rows_ - 0.5)) return std::numeric_limits<double>::quiet_NaN();
        if (!wraps_ && !(c >= -0.5 && c <= columns_ - 0.5))
            return std::numeric_limits<double>::quiet_NaN();
        const double c0 = std::floor(c), r0 = std::floor(r);
        const double tc = c - c0, tr = r - r0;
        const auto ic = static_cast<int32_t>(c0), ir = static_cast<int32_t>(r0);
        // Edge cells hold within half a cell of the edge; around the earth
        // the first column follows the last.
        int32_t i0 = ic, i1 = ic + 1;
        if (wraps_) {
            i0 = ic < 0 ? columns_ - 1 : ic >= columns_ ? ic - columns_ : ic;
            i1 = i1 >= columns_ ? i1 - columns_ : i1;
        } else {
            i0 = std::clamp(i0, 0, columns_ - 1);
            i1 = std::clamp(i1, 0, columns_ - 1);
        }
        const int32_t j0 = std::clamp(ir, 0, rows_ - 1), j1 = std::clamp(ir + 1, 0, rows_ - 1);
        const double a = cell_value(i0, j0), b = cell_value(i1, j0);
        const double cc = cell_value(i0, j1), d = cell_value(i1, j1);
        const double upper = a + tc * (b - a);
        const double lower = cc + tc * (d - cc);
        return upper + tr * (lower - upper);
    }

    struct Transform;
    std::unique_ptr<Transform> transform_;  // null for geographic rasters
    std::vector<float> cells_;              // row by row, first row at origin y
    int32_t columns_ = 0, rows_ = 0;
    double origin_x_ = 0.0, origin_y_ = 0.0, step_x_ = 1.0, step_y_ = -1.0;
    double per_step_x_ = 1.0, per_step_y_ = -1.0;
    double west_ = 0.0;   // western edge of a geographic raster, degrees
    bool wraps_ = false;  // geographic and 360 degrees around: columns wrap
    VerticalReference vertical_ = VerticalReference::unstated;
    double lowest_ = 0.0, highest_ = 0.0, cell_metres_ = 0.0, steepest_slope_ = 0.0;
};

// The file `name` in PROJ's data directories (Debian's proj-data installs
// into the first of them); empty when none holds it.
std::string proj_data_file(const std::string& name);

}  // namespace zuzivurez::sibling
