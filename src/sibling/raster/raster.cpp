/*
 * Loads one elevation or geoid raster into memory through GDAL and prepares what the inline
 * lookups of the class need. Raster::read checks the file, grid placement and coordinate system
 * before it allocates the cells, then turns no-data into NaN and gathers the height range and
 * steepest slope in passes over the finished array. Each refusal returns null with one line in the
 * error string. Rasters not in plain WGS84 degrees keep a coordinate transformation, which
 * projected_height_at applies to a point before the shared bilinear interpolation.
 */
#include "sibling/raster/raster.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>

namespace zuzivurez::sibling {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMetresPerDegree = 111320.0;
constexpr double kRadiansPerDegree = 3.14159265358979323846 / 180.0;
// Rasters larger than this are refused rather than held in memory.
constexpr double kMaxCells = 1.0e9;

// Asks for the whole 2 MB pages within `bytes` at `data` to be large pages
// where the system has them: a scan line's lines of sight read cells all
// over a model, each in a page of its own, and on small pages the address
// translations cost more than the reads.  Untouched memory, so nothing is
// moved.
void on_large_pages([[maybe_unused]] void* data, [[maybe_unused]] std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    // The start is rounded up and the end down, so no page shared with a neighbouring allocation
    // is advised. A block from 3 MB to 13 MB gives 4 MB to 12 MB; one holding no whole large page
    // gives end <= first and is skipped.
    constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kLargePage - 1);
    // A refusal only leaves the small pages.
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#endif
}

void register_drivers() {
    // Several threads may read their first raster at once; the flag lets one register while the
    // others wait.
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
}

// GDAL's own messages are kept for the one line the caller is given.
struct QuietGdal {
    QuietGdal() {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        // Clears any message left by earlier GDAL work, so that last() reports only what failed
        // within this object's lifetime.
        CPLErrorReset();
    }
    ~QuietGdal() { CPLPopErrorHandler(); }
    QuietGdal(const QuietGdal&) = delete;
    QuietGdal& operator=(const QuietGdal&) = delete;
    static std::string last() {
        const std::string m = CPLGetLastErrorMsg();
        return m.empty() ? std::string() : ": " + m;
    }
};

struct DatasetCloser {
    void operator()(GDALDataset* d) const { GDALClose(d); }
};

}  // namespace

// WGS84 longitude and latitude to the raster's projected coordinates.
struct Raster::Transform {
    std::unique_ptr<OGRCoordinateTransformation> to_raster;
};

// Defaulted here rather than in the header because destroying or moving the unique_ptr member
// needs Transform to be a complete type.
Raster::Raster() = default;
Raster::~Raster() = default;
Raster::Raster(Raster&&) noexcept = default;
Raster& Raster::operator=(Raster&&) noexcept = default;

std::unique_ptr<Raster> Raster::read(const std::string& path, std::string& error) {
    register_drivers();
    // Through GDAL's own file layer, which also knows its in-memory files.
    VSIStatBufL stat;
    if (VSIStatL(path.c_str(), &stat) != 0 || !VSI_ISREG(stat.st_mode)) {
        error = path + ": no such file";
        return nullptr;
    }
    // Declared before the dataset, so it is destroyed after it and messages from closing the file
    // are silenced too.
    const QuietGdal quiet;
    std::unique_ptr<GDALDataset, DatasetCloser> ds(
        GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!ds || ds->GetRasterCount() < 1) {
        error = path + ": not a readable raster" + QuietGdal::last();
        return nullptr;
    }
    // The constructor is private, which std::make_unique could not call.
    std::unique_ptr<Raster> r(new Raster());
    r->columns_ = ds->GetRasterXSize();
    r->rows_ = ds->GetRasterYSize();
    // Terms 0 and 3 are the outer corner of the first cell, 1 and 5 the column and row steps, 2
    // and 4 the rotation. The steps must be nonzero because their reciprocals are taken below.
    double gt[6];
    if (ds->GetGeoTransform(gt) != CE_None) {
        error = path + ": the raster is not placed on the earth (no geotransform)";
        return nullptr;
    }
    if (gt[2] != 0.0 || gt[4] != 0.0 || gt[1] == 0.0 || gt[5] == 0.0) {
        error = path + ": rotated or degenerate grids are not supported";
        return nullptr;
    }
    r->origin_x_ = gt[0];
    r->step_x_ = gt[1];
    r->origin_y_ = gt[3];
    r->step_y_ = gt[5];
    r->per_step_x_ = 1.0 / gt[1];
    r->per_step_y_ = 1.0 / gt[5];
    // With columns running westward the western edge is the far end: origin 180, step -1 and 360
    // columns give -180.
    r->west_ = gt[1] > 0.0 ? gt[0] : gt[0] + gt[1] * r->columns_;

    const OGRSpatialReference* stated = ds->GetSpatialRef();
    if (stated == nullptr || stated->IsEmpty() || stated->IsLocal() ||
        !(stated->IsGeographic() || stated->IsProjected())) {
        error = path + ": unknown coordinate system (neither geographic nor projected)";
        return nullptr;
    }
    OGRSpatialReference horizontal(*stated);
    if (horizontal.IsCompound()) {
        r->vertical_ = VerticalReference::geoid;
        // Only the horizontal part goes into the transformation, so heights are never converted;
        // vertical_ tells the caller what they refer to.
        horizontal.StripVertical();
    } else if (horizontal.IsGeographic() && horizontal.GetAxesCount() == 3) {
        r->vertical_ = VerticalReference::ellipsoid;
    }
    // Keeps x as longitude or easting and y as latitude or northing on both sides, the order
    // projected_height_at passes them in.
    horizontal.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReference wgs84;
    wgs84.SetWellKnownGeogCS("WGS84");
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // A geographic raster on another datum or in other angular units fails this test and is
    // transformed like a projected one.
    const bool plain_degrees =
        horizontal.IsGeographic() && horizontal.IsSameGeogCS(&wgs84) &&
        std::fabs(horizontal.GetAngularUnits() - wgs84.GetAngularUnits()) < 1e-15;
    double linear_metres = 1.0;
    if (!plain_degrees) {
        r->transform_ = std::make_unique<Transform>();
        r->transform_->to_raster.reset(OGRCreateCoordinateTransformation(&wgs84, &horizontal));
        if (!r->transform_->to_raster) {
            error = path + ": unknown coordinate system (no transformation from WGS84)" +
                    QuietGdal::last();
            return nullptr;
        }
        if (horizontal.IsProjected()) linear_metres = horizontal.GetLinearUnits();
    }
    const double width_x = std::fabs(r->step_x_) * r->columns_;
    // Lets interpolate join the last column to the first. The tolerance of 0.00036 degrees absorbs
    // rounding in a step such as 1/120 times its column count.
    r->wraps_ = plain_degrees && std::fabs(width_x - 360.0) < 1e-6 * 360.0;
    // For geographic grids only the row step counts: 1/3600 degree gives about 30.9 m.
    r->cell_metres_ = plain_degrees || horizontal.IsGeographic()
                          ? std::fabs(r->step_y_) * kMetresPerDegree
                          : std::min(std::fabs(r->step_x_), std::fabs(r->step_y_)) * linear_metres;

    // Multiplied as doubles, since the product of two 32-bit counts can overflow; at the limit the
    // cells take 4 GB.
    if (static_cast<double>(r->columns_) * r->rows_ > kMaxCells) {
        error = path + ": too many cells to hold in memory";
        return nullptr;
    }
    GDALRasterBand* band = ds->GetRasterBand(1);
    // Reserve, advise, resize, in that order: resize writes zeros to every cell and so brings the
    // pages in, after which the advice would come too late to shape them.
    r->cells_.reserve(static_cast<std::size_t>(r->columns_) * static_cast<std::size_t>(r->rows_));
    on_large_pages(r->cells_.data(), r->cells_.capacity() * sizeof(float));
    r->cells_.resize(static_cast<std::size_t>(r->columns_) * static_cast<std::size_t>(r->rows_));
    if (band->RasterIO(GF_Read, 0, 0, r->columns_, r->rows_, r->cells_.data(), r->columns_,
                       r->rows_, GDT_Float32, 0, 0) != CE_None) {
        error = path + ": its cells cannot be read" + QuietGdal::last();
        return nullptr;
    }
    int has_nodata = 0;
    const double nodata = band->GetNoDataValue(&has_nodata);
    // Narrowed like the cells themselves: a no-data value of 0.1 held as a double would equal no
    // float cell.
    const float nodata_cell = static_cast<float>(nodata);
    r->lowest_ = kNaN;
    r->highest_ = kNaN;
    for (float& c : r->cells_) {
        if (!std::isfinite(c) || (has_nodata != 0 && c == nodata_cell)) {
            c = std::numeric_limits<float>::quiet_NaN();
            continue;
        }
        const double v = static_cast<double>(c);
        // The negated comparisons are true while the bound is still NaN, so the first finite cell
        // sets both; with no finite cell both stay NaN.
        if (!(v >= r->lowest_)) r->lowest_ = v;
        if (!(v <= r->highest_)) r->highest_ = v;
    }
    const bool geographic = plain_degrees || horizontal.IsGeographic();
    const double step_y_metres =
        std::fabs(r->step_y_) * (geographic ? kMetresPerDegree : linear_metres);
    for (int32_t j = 0; j < r->rows_; ++j) {
        // Meridians converge: a geographic row's columns are closer near the poles.
        const double lat = (r->origin_y_ + (j + 0.5) * r->step_y_) * kRadiansPerDegree;
        // At latitude 60 a column step is half its length at the equator. The floor of 0.01 takes
        // hold beyond about 89.4 degrees and keeps the divisor below away from zero.
        const double step_x_metres =
            geographic ? std::fabs(r->step_x_) * kMetresPerDegree * std::max(std::cos(lat), 0.01)
                       : std::fabs(r->step_x_) * linear_metres;
        // Each cell is compared with its next column and next row, so a pair is met once. A NaN
        // neighbour gives a NaN slope, which std::max ignores because the running maximum is its
        // first argument; swapping the arguments would let NaN through.
        for (int32_t i = 0; i < r->columns_; ++i) {
            const double v = r->cell_value(i, j);
            if (i + 1 < r->columns_)
                r->steepest_slope_ = std::max(
                    r->steepest_slope_, std::fabs(r->cell_value(i + 1, j) - v) / step_x_metres);
            if (j + 1 < r->rows_)
                r->steepest_slope_ = std::max(
                    r->steepest_slope_, std::fabs(r->cell_value(i, j + 1) - v) / step_y_metres);
        }
    }
    return r;
}

std::string proj_data_file(const std::string& name) {
    register_drivers();
    char** paths = OSRGetPROJSearchPaths();
    std::string found;
    for (char** p = paths; p != nullptr && *p != nullptr && found.empty(); ++p) {
        const std::filesystem::path candidate = std::filesystem::path(*p) / name;
        std::error_code ec;
        // The error_code overload makes a missing or unreadable directory count as not found
        // instead of throwing.
        if (std::filesystem::is_regular_file(candidate, ec)) found = candidate.string();
    }
    // The list belongs to this function and is released after the loop, which has copied the match
    // into its own string.
    CSLDestroy(paths);
    return found;
}

// Called from height_at only when transform_ is set. The point is converted in place from
// longitude and latitude to the raster's x and y, and one that cannot be converted gives NaN, as a
// point outside the raster does.
double Raster::projected_height_at(double lat_deg, double lon_deg) const {
    double x = lon_deg, y = lat_deg;
    if (!transform_->to_raster->Transform(1, &x, &y)) return kNaN;
    return interpolate(x, y);
}

}  // namespace zuzivurez::sibling
