// Pixel geolocation on the three surfaces side by side, per pixel with
// every output on one core: the ellipsoid, the geoid (EGM96 of proj-data)
// and a 90 m elevation model of a mountain region held in memory, over
// the same scan lines; and the bytes each surface holds.
#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "geometry/surface.h"
#include "support/scan_blocks.h"

namespace zuzivurez::geometry {
namespace {

using testing::kDeg;
using testing::Vec;

constexpr double kLat0 = 30.0, kLon0 = 85.0;  // the middle of the region
// The 200 lines are 0.009 degrees apart and run from 29.1 to 30.891 degrees north. The elevation
// model covers 28.75 to 31.25, so adding lines or spacing uses up that margin.
constexpr int kLines = 200;
constexpr int kPixels = 512;
// From 710 km up, 12 degrees reaches about 151 km to either side, some 1.57 degrees of longitude
// at 30 north. The grid ends 1.75 degrees from kLon0, so a much wider scan would run off it.
constexpr double kHalfScanDeg = 12.0;
constexpr double kCellDeg = 1.0 / 1200.0;  // 3 arc-seconds, about 90 m
constexpr const char* kDemPath = "/vsimem/mountains.tif";

// Mountains 3.5 by 2.5 degrees: a broad massif with ranges and valleys on
// it, slopes up to about 50 degrees, in GDAL's in-memory file system.
void write_mountains() {
    GDALAllRegister();
    // Roughly 4200 by 3000 cells, held here as about 50 MB of floats.
    const int cols = static_cast<int>(3.5 / kCellDeg), rows = static_cast<int>(2.5 / kCellDeg);
    std::vector<float> h(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows));
    for (int j = 0; j < rows; ++j) {
        // Cell centres in kilometres from the middle of the region. Row 0 is the northernmost,
        // which must agree with the negative latitude step in the geotransform below.
        const double north = (1.25 - (j + 0.5) * kCellDeg) * 111.32;
        for (int i = 0; i < cols; ++i) {
            const double east = ((i + 0.5) * kCellDeg - 1.75) * 111.32 * std::cos(kLat0 * kDeg);
            // The three waves add at most 2050 m either way, so heights stay between 950 and 5050
            // m.
            const double v = 3000.0 + 1500.0 * std::sin(east / 9.0) * std::cos(north / 13.0) +
                             400.0 * std::sin(east / 0.35 + north / 0.6) +
                             150.0 * std::cos(east / 0.11 - north / 0.17);
            h[static_cast<std::size_t>(j) * static_cast<std::size_t>(cols) +
              static_cast<std::size_t>(i)] = static_cast<float>(v);
        }
    }
    GDALDataset* ds = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
        kDemPath, cols, rows, 1, GDT_Float32, nullptr);
    // The origin is the outer corner of the north-west cell, 83.25 east and 31.25 north, not its
    // centre; hence the half-cell offsets in the loops above.
    double gt[6] = {kLon0 - 1.75, kCellDeg, 0.0, kLat0 + 1.25, 0.0, -kCellDeg};
    ds->SetGeoTransform(gt);
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    ds->SetSpatialRef(&wgs84);
    if (ds->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, cols, rows, h.data(), cols, rows,
                                       GDT_Float32, 0, 0) != CE_None)
        std::abort();
    // Closing flushes the raster to the in-memory file, which has to be complete before
    // Surface::open reads it.
    GDALClose(ds);
}

// Scan lines of a spacecraft 710 km up heading north over the region,
// 1 km apart.
std::vector<navblk> blocks_over_region() {
    std::vector<navblk> blocks;
    for (int l = 0; l < kLines; ++l) {
        const double lat = (kLat0 + (l - kLines / 2) * 0.009) * kDeg, lon = kLon0 * kDeg;
        const Vec up = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon),
                        std::sin(lat)};
        const Vec north = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon),
                           std::cos(lat)};
        // 7088 km from the earth's centre is 710 km above the equatorial radius. The last vector
        // leans atan(0.3), about 16.7 degrees, from the vertical towards the south.
        blocks.push_back(testing::make_block(testing::scale(7088.0, up), north, {0.05, -0.03, 0.04},
                                             0.0, testing::add(up, testing::scale(-0.3, north))));
    }
    return blocks;
}

// Opens each surface on first use and keeps it for the rest of the process, because the benchmark
// library may call a benchmark function several times while it settles the iteration count. Any
// name other than "geoid" selects the elevation model.
const Surface& surface_named(const std::string& name) {
    static std::unique_ptr<Surface> geoid, dem;
    std::unique_ptr<Surface>& s = name == "geoid" ? geoid : dem;
    if (!s) {
        if (name != "geoid") write_mountains();
        std::string error;
        SurfaceOptions o;
        o.name = name == "geoid" ? "geoid" : std::string("dem:") + kDemPath;
        s = Surface::open(o, error);
        if (!s) std::abort();
    }
    return *s;
}

// Times the surface over the same blocks and angles as the others, then geolocates once more on
// the ellipsoid, outside the timed loop, to measure the displacement.
void geolocate_on(benchmark::State& state, const Surface& surface) {
    const sibling::GConst g;
    const auto blocks = blocks_over_region();
    std::vector<float> theta(kPixels);
    for (int k = 0; k < kPixels; ++k)
        theta[static_cast<std::size_t>(k)] =
            static_cast<float>(-kHalfScanDeg + 2.0 * kHalfScanDeg * k / (kPixels - 1));
    const std::size_t n = blocks.size() * theta.size();
    std::vector<float> lat(n), lon(n), senz(n), sena(n), solz(n), sola(n), height(n);
    std::vector<int32_t> flags(n);
    for (auto _ : state) {
        geolocate_lines(g, surface, blocks.data(), kLines, theta.data(), kPixels,
                        {lat.data(), lon.data(), senz.data(), sena.data(), solz.data(), sola.data(),
                         flags.data()},
                        height.data());
        benchmark::ClobberMemory();
    }
    // Inverting the rate gives time per pixel: 102400 pixels in 10 ms come out as about 97.7 ns.
    state.counters["ns_per_pixel"] =
        benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["grid_MB"] = static_cast<double>(surface.bytes()) / 1.0e6;
    // How far the surface moves the pixels from the ellipsoid's, metres.
    const Surface ellipsoid;
    std::vector<float> elat(n), elon(n), eheight(n);
    std::vector<int32_t> eflags(n);
    // The angle arrays are reused as scratch space, but positions and flags need their own arrays,
    // since the timed run's are still read below.
    geolocate_lines(g, ellipsoid, blocks.data(), kLines, theta.data(), kPixels,
                    {elat.data(), elon.data(), senz.data(), sena.data(), solz.data(), sola.data(),
                     eflags.data()},
                    eheight.data());
    double sum = 0.0, most = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        // Single-precision degrees limit this comparison: near 30 north a latitude step is about
        // 0.2 m, and near 85 east a longitude step is about 0.7 m on the ground.
        const double north =
            (static_cast<double>(lat[k]) - static_cast<double>(elat[k])) * 111320.0;
        const double east = (static_cast<double>(lon[k]) - static_cast<double>(elon[k])) *
                            111320.0 * std::cos(static_cast<double>(lat[k]) * kDeg);
        const double moved = std::sqrt(north * north + east * east);
        sum += moved * moved;
        most = std::max(most, moved);
    }
    state.counters["moved_rms_m"] = std::sqrt(sum / static_cast<double>(n));
    state.counters["moved_max_m"] = most;
    // Checks the flags left by the last timed iteration. The fallback bit counts as a failure only
    // for the elevation model, where such a pixel would not represent the surface being timed.
    for (int32_t f : flags)
        if ((f & (ZZ_PIXEL_NAV_FAILED | ZZ_PIXEL_MISSES_EARTH | ZZ_PIXEL_BAD_INPUT |
                  (surface.kind() == SurfaceKind::dem ? ZZ_PIXEL_DEM_FALLBACK : 0))) != 0)
            state.SkipWithError("a pixel is not on the surface");
}

void surface_ellipsoid(benchmark::State& state) {
    const Surface ellipsoid;
    geolocate_on(state, ellipsoid);
}
void surface_geoid(benchmark::State& state) { geolocate_on(state, surface_named("geoid")); }
void surface_dem_90m_mountains(benchmark::State& state) {
    geolocate_on(state, surface_named("dem"));
}
BENCHMARK(surface_ellipsoid)->Unit(benchmark::kMillisecond);
BENCHMARK(surface_geoid)->Unit(benchmark::kMillisecond);
BENCHMARK(surface_dem_90m_mountains)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zuzivurez::geometry
