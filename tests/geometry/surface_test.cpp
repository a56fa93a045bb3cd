// Pixels on the real surface against the truth geolocation of
// support/surface_truth.h: the geoid over whole simulated passes, and
// elevation models of known shape written as GeoTIFF files.
#include <GeographicLib/Geocentric.hpp>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "sibling/earth_time/constants.h"
#include "simulator/geometry.h"
#include "simulator/pass.h"
#include "support/scan_blocks.h"
#include "support/surface_truth.h"
#include "support/test_files.h"
#include "zuzivurez.h"
#include "zuzivurez.hpp"

namespace zuzivurez::testing {
namespace {

namespace sim = zuzivurez::simulator;

constexpr const char* kGeoidGrid = "/usr/share/proj/egm96_15.gtx";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

const HeightGrid& geoid_grid() {
    static const HeightGrid g = [] {
        HeightGrid grid;
        EXPECT_TRUE(read_gtx(kGeoidGrid, grid)) << kGeoidGrid;
        return grid;
    }();
    return g;
}

// A surface through the C entries; fails the test when it does not open.
struct OpenedSurface {
    zz_surface* handle = nullptr;
    int32_t ier = -1;
    std::string message;
    OpenedSurface(const std::string& name, const std::string& geoid = "", int32_t heights = 0) {
        char n[ZZ_SURFACE_TEXT], g[ZZ_SURFACE_TEXT], m[ZZ_SURFACE_TEXT + 1];
        std::memset(n, ' ', sizeof n);
        std::memset(g, ' ', sizeof g);
        m[ZZ_SURFACE_TEXT] = '#';  // nothing is written past the message
        std::memcpy(n, name.data(), std::min(name.size(), sizeof n));
        std::memcpy(g, geoid.data(), std::min(geoid.size(), sizeof g));
        surface_open(n, g, &heights, &handle, &ier, m);
        EXPECT_EQ(m[ZZ_SURFACE_TEXT], '#');
        message = std::string(m, ZZ_SURFACE_TEXT);
        message.erase(message.find_last_not_of(' ') + 1);
    }
    ~OpenedSurface() { surface_close(&handle); }
    OpenedSurface(const OpenedSurface&) = delete;
    OpenedSurface& operator=(const OpenedSurface&) = delete;
};

// Every output of geoloc_surface, with a guard value past each array.
struct SurfacePixels {
    std::size_t n = 0;
    std::vector<float> lat, lon, height, senz, sena, solz, sola;
    std::vector<int32_t> flags;
    static constexpr float kGuard = 12345.0f;
    void run(zz_surface* s, const std::vector<navblk>& blocks, const std::vector<float>& theta) {
        n = blocks.size() * theta.size();
        for (auto* v : {&lat, &lon, &height, &senz, &sena, &solz, &sola}) v->assign(n + 1, kGuard);
        flags.assign(n + 1, -7);
        const auto nlines = static_cast<int32_t>(blocks.size());
        const auto npix = static_cast<int32_t>(theta.size());
        geoloc_surface(&s, blocks.data(), &nlines, theta.data(), &npix, lat.data(), lon.data(),
                       height.data(), senz.data(), sena.data(), solz.data(), sola.data(),
                       flags.data());
        for (auto* v : {&lat, &lon, &height, &senz, &sena, &solz, &sola})
            EXPECT_EQ(v->back(), kGuard);
        EXPECT_EQ(flags.back(), -7);
    }
};

// Half the spacing of single-precision values at x: what storing a
// degree as a float may move it.
double half_ulp(double x) {
    const auto f = static_cast<float>(x);
    return 0.5 * static_cast<double>(std::nextafter(std::fabs(f), INFINITY) - std::fabs(f));
}

// How far the library's pixel lies from the truth, metres: along the
// meridian and the parallel beyond what single-precision degrees can
// hold, and in height.
struct Miss {
    double ground = 0.0, height = 0.0;
};
Miss miss(const TruthPixel& t, float lat, float lon, float height) {
    constexpr double kMetresPerDegree = 111320.0;
    const double dlat =
        std::max(0.0, std::fabs(static_cast<double>(lat) - t.lat) - half_ulp(t.lat));
    double dlon = std::fmod(std::fabs(static_cast<double>(lon) - t.lon), 360.0);
    dlon = std::max(0.0, std::min(dlon, 360.0 - dlon) - half_ulp(t.lon));
    return {kMetresPerDegree * std::hypot(dlat, dlon * std::cos(t.lat * kDeg)),
            std::fabs(static_cast<double>(height) - t.height)};
}

// The worst of a pixel's four angles against those at the truth's ground
// point, in GeographicLib's local east, north and up there, degrees; an
// azimuth's error counts times the sine of its zenith angle, as it moves
// the direction.
double angles_miss(const GeographicLib::Geocentric& earth, const navblk& b, const TruthPixel& t,
                   float senz, float sena, float solz, float sola) {
    double lat = 0, lon = 0, h = 0;
    std::vector<double> enu_to_ecef(9);
    earth.Reverse(t.point[0] * 1000.0, t.point[1] * 1000.0, t.point[2] * 1000.0, lat, lon, h,
                  enu_to_ecef);
    const auto local = [&](const Vec& v) {
        Vec l{};
        for (int i = 0; i < 3; ++i)
            l[i] = enu_to_ecef[i] * v[0] + enu_to_ecef[3 + i] * v[1] + enu_to_ecef[6 + i] * v[2];
        return l;
    };
    const auto angle_miss = [](const Vec& l, float zenith, float azimuth) {
        const double z = std::atan2(std::hypot(l[0], l[1]), l[2]) / kDeg;
        double daz = std::fabs(std::atan2(l[0], l[1]) / kDeg - static_cast<double>(azimuth));
        daz = std::min(daz, 360.0 - daz);
        return std::max(std::fabs(z - static_cast<double>(zenith)), daz * std::sin(z * kDeg));
    };
    return std::max(angle_miss(local(sub(widen(b.scpos), t.point)), senz, sena),
                    angle_miss(local(widen(b.sundir)), solz, sola));
}

// The blocks of the truth of a simulated pass: its orbit, attitude, tilt
// and sun, one line in `every`.
std::vector<navblk> truth_blocks(const sim::Options& o, int every) {
    sim::Pass pass;
    std::string error;
    EXPECT_TRUE(sim::simulate(o, pass, error)) << error;
    const sibling::GConst g;
    navctl ctl{};
    for (int i = 0; i < 3; ++i) ctl.algnmat[i][i] = 1.0f;
    for (int i = 0; i < 3; ++i)
        ctl.tiltaxis[i] = static_cast<float>(sim::default_geometry().tiltaxis[i]);
    std::vector<navblk> blocks;
    for (std::size_t l = 0; l < pass.truth.size(); l += static_cast<std::size_t>(every)) {
        const sim::TruthRow& t = pass.truth[l];
        sim::Mat3 frame;
        sim::orbit_frame(t.ef, t.ef + 3, frame);
        float m[9], att[3];
        navblk b{};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m[i + 3 * j] = static_cast<float>(frame[i][j]);
            att[i] = static_cast<float>(t.ypr[i]);
            b.scpos[i] = static_cast<float>(t.ef[i]);
            b.sundir[i] = static_cast<float>(t.sun_ef[i]);
            b.att[i] = att[i];
        }
        geometry::ellxfm(g, m, att, static_cast<float>(t.tilt), b.scpos, ctl, b.smat, b.coef);
        blocks.push_back(b);
    }
    return blocks;
}

std::vector<float> scan(int n, double half_width) {
    std::vector<float> theta(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k)
        theta[static_cast<std::size_t>(k)] =
            static_cast<float>(-half_width + 2.0 * half_width * k / (n - 1));
    return theta;
}

// The demo's passes: a 15-minute LAC pass with a tilt change and a
// 100-minute GAC orbit.
sim::Options lac_pass() {
    sim::Options o;
    o.mode = sim::Mode::lac;
    o.duration = 900.0;
    o.tilt_moves = {{300.0, sim::TiltState::fore}};
    o.attitude_bias_deg = {0.05, -0.03, 0.04};
    o.attitude_amplitude_deg = {0.02, 0.02, 0.01};
    return o;
}
sim::Options gac_pass() {
    sim::Options o = lac_pass();
    o.mode = sim::Mode::gac;
    o.duration = 6000.0;
    o.tilt_moves.clear();
    return o;
}

struct PassCase {
    const char* name;
    sim::Options options;
    int every_line;
    int pixels;
};

TEST(SurfaceGeolocation, GeoidPassesAgreeWithTheTruthAndTheEllipsoidIsUnchanged) {
    const PassCase cases[] = {{"LAC", lac_pass(), 4, 49}, {"GAC", gac_pass(), 2, 49}};
    OpenedSurface geoid("geoid");
    ASSERT_EQ(geoid.ier, 0) << geoid.message;
    const GeographicLib::Geocentric earth(kWgs84A * 1000.0, kWgs84Flattening);
    for (const PassCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto blocks = truth_blocks(c.options, c.every_line);
        // A degraded attitude is a warning on every surface.
        blocks[1].navflg[ZZ_FLAG_DEGRADED] = 1;
        // The scanner's whole swath and past it into space.
        const auto theta = scan(c.pixels, 60.0);
        SurfacePixels on_geoid, on_ellipsoid;
        on_geoid.run(geoid.handle, blocks, theta);
        on_ellipsoid.run(nullptr, blocks, theta);

        // The ellipsoid is today's geolocation to the bit.
        std::vector<float> lat(on_geoid.n), lon(lat), senz(lat), sena(lat), solz(lat), sola(lat);
        std::vector<int32_t> flags(on_geoid.n);
        const auto nlines = static_cast<int32_t>(blocks.size());
        const auto npix = static_cast<int32_t>(theta.size());
        geoloc(blocks.data(), &nlines, theta.data(), &npix, lat.data(), lon.data(), senz.data(),
               sena.data(), solz.data(), sola.data(), flags.data());
        const std::pair<const std::vector<float>*, const std::vector<float>*> same[] = {
            {&lat, &on_ellipsoid.lat},   {&lon, &on_ellipsoid.lon},   {&senz, &on_ellipsoid.senz},
            {&sena, &on_ellipsoid.sena}, {&solz, &on_ellipsoid.solz}, {&sola, &on_ellipsoid.sola}};
        for (const auto& [a, b] : same)
            EXPECT_EQ(0, std::memcmp(a->data(), b->data(), a->size() * sizeof(float)));
        EXPECT_TRUE(std::equal(flags.begin(), flags.end(), on_ellipsoid.flags.begin()));

        Miss worst;
        double worst_angle = 0.0, shift_sum = 0.0, shift_max = 0.0;
        int hits = 0;
        for (std::size_t at = 0; at < on_geoid.n; ++at) {
            const navblk& b = blocks[at / theta.size()];
            const TruthPixel t = truth_on_surface(b, static_cast<double>(theta[at % theta.size()]),
                                                  geoid_grid(), nullptr, 150.0, -150.0, 5.0);
            ASSERT_EQ(on_geoid.flags[at],
                      (t.hit ? 0 : ZZ_PIXEL_MISSES_EARTH) |
                          (at / theta.size() == 1 ? ZZ_PIXEL_ATTITUDE_DEGRADED : 0))
                << at;
            if (!t.hit) continue;
            ++hits;
            const Miss m = miss(t, on_geoid.lat[at], on_geoid.lon[at], on_geoid.height[at]);
            worst.ground = std::max(worst.ground, m.ground);
            worst.height = std::max(worst.height, m.height);
            worst_angle =
                std::max(worst_angle, angles_miss(earth, b, t, on_geoid.senz[at], on_geoid.sena[at],
                                                  on_geoid.solz[at], on_geoid.sola[at]));
            // How far the geoid moves the pixel from the ellipsoid.
            double x = 0, y = 0, z = 0;
            earth.Forward(static_cast<double>(on_ellipsoid.lat[at]),
                          static_cast<double>(on_ellipsoid.lon[at]), 0.0, x, y, z);
            const double shift = norm(sub({x, y, z}, scale(1000.0, t.point)));
            shift_sum += shift * shift;
            shift_max = std::max(shift_max, shift);
        }
        EXPECT_GT(hits, static_cast<int>(on_geoid.n / 2));
        EXPECT_LT(worst.ground, 0.5);
        EXPECT_LT(worst.height, 0.02);
        EXPECT_LT(worst_angle, 1.0e-4);
        std::printf(
            "%s: %d pixels on the geoid, worst %.3f m on the ground, %.4f m in height and "
            "%.1e deg in angle from the truth; moved from the ellipsoid by %.1f m rms, %.1f m "
            "at most\n",
            c.name, hits, worst.ground, worst.height, worst_angle, std::sqrt(shift_sum / hits),
            shift_max);
    }
}

std::vector<navblk> lines_over(double lat0, double lon0, int lines, double spacing);

// Pixels on the geoid either side of the date line and around the pole,
// where longitudes wrap and turn fast, against the truth.
TEST(SurfaceGeolocation, GeoidAcrossTheDateLineAndAroundThePole) {
    OpenedSurface geoid("geoid");
    ASSERT_EQ(geoid.ier, 0) << geoid.message;
    const struct {
        const char* name;
        double lat0, lon0;
    } places[] = {{"date line", 10.0, 180.0}, {"pole", 89.95, 20.0}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.name);
        const auto blocks = lines_over(place.lat0, place.lon0, 9, 0.02);
        std::vector<float> theta;
        for (int k = 0; k <= 400; ++k) theta.push_back(static_cast<float>(-40.0 + 0.2 * k));
        SurfacePixels px;
        px.run(geoid.handle, blocks, theta);
        Miss worst;
        for (std::size_t at = 0; at < px.n; ++at) {
            const TruthPixel t = truth_on_surface(blocks[at / theta.size()],
                                                  static_cast<double>(theta[at % theta.size()]),
                                                  geoid_grid(), nullptr, 150.0, -150.0, 5.0);
            ASSERT_TRUE(t.hit);
            ASSERT_EQ(px.flags[at], 0) << at;
            ASSERT_LE(std::fabs(px.lon[at]), 180.0f) << at;
            const Miss m = miss(t, px.lat[at], px.lon[at], px.height[at]);
            worst.ground = std::max(worst.ground, m.ground);
            worst.height = std::max(worst.height, m.height);
        }
        EXPECT_LT(worst.ground, 0.5);
        EXPECT_LT(worst.height, 0.02);
    }
}

// Writes the grid as a GeoTIFF of 32-bit cells, NaN as the no-data value
// -9999, in the coordinate system of the EPSG code (none for 0).
void write_dem(const std::string& path, const HeightGrid& grid, int epsg) {
    GDALAllRegister();
    GDALDriver* tiff = GetGDALDriverManager()->GetDriverByName("GTiff");
    ASSERT_NE(tiff, nullptr);
    GDALDataset* ds = tiff->Create(path.c_str(), grid.columns, grid.rows, 1, GDT_Float32, nullptr);
    ASSERT_NE(ds, nullptr);
    double gt[6] = {grid.x0 - 0.5 * grid.dx, grid.dx, 0.0, grid.y0 - 0.5 * grid.dy, 0.0, grid.dy};
    ds->SetGeoTransform(gt);
    if (epsg != 0) {
        OGRSpatialReference srs;
        srs.importFromEPSG(epsg);
        ds->SetSpatialRef(&srs);
    }
    std::vector<float> cells(grid.h.size());
    for (std::size_t k = 0; k < cells.size(); ++k)
        cells[k] = std::isfinite(grid.h[k]) ? static_cast<float>(grid.h[k]) : -9999.0f;
    GDALRasterBand* band = ds->GetRasterBand(1);
    band->SetNoDataValue(-9999.0);
    EXPECT_EQ(band->RasterIO(GF_Write, 0, 0, grid.columns, grid.rows, cells.data(), grid.columns,
                             grid.rows, GDT_Float32, 0, 0),
              CE_None);
    GDALClose(ds);
}

// A grid of longitude and latitude cells of `step` degrees around (lat0,
// lon0), `half` degrees either way, its heights those of shape at the
// cell centres' distances east and north of the centre (km); cells are
// stored as float, as the file holds them.
HeightGrid geographic_grid(double lat0, double lon0, double half_lat, double half_lon, double step,
                           const std::function<double(double, double)>& shape) {
    HeightGrid g;
    g.columns = static_cast<int>(std::lround(2 * half_lon / step)) + 1;
    g.rows = static_cast<int>(std::lround(2 * half_lat / step)) + 1;
    g.x0 = lon0 - half_lon;
    g.dx = step;
    g.y0 = lat0 + half_lat;
    g.dy = -step;
    g.h.resize(static_cast<std::size_t>(g.columns) * g.rows);
    for (int j = 0; j < g.rows; ++j)
        for (int i = 0; i < g.columns; ++i) {
            const double east = (i * step - half_lon) * 111.32 * std::cos(lat0 * kDeg);
            const double north = (half_lat - j * step) * 111.32;
            g.h[static_cast<std::size_t>(j) * g.columns + i] =
                static_cast<double>(static_cast<float>(shape(east, north)));
        }
    return g;
}

// Blocks of a spacecraft 710 km up heading north over (lat0, lon0), one
// every `spacing` degrees of latitude, the sun high in the south.
std::vector<navblk> lines_over(double lat0, double lon0, int lines, double spacing) {
    std::vector<navblk> blocks;
    for (int l = 0; l < lines; ++l) {
        const double lat = (lat0 + (l - lines / 2) * spacing) * kDeg, lon = lon0 * kDeg;
        const Vec up = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon),
                        std::sin(lat)};
        const Vec north = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon),
                           std::cos(lat)};
        blocks.push_back(
            make_block(scale(7088.0, up), north, {0, 0, 0}, 0, add(up, scale(-0.3, north))));
    }
    return blocks;
}

struct DemCase {
    const char* name;
    TruthDem dem;
    int epsg;
    double lat0, lon0;
    int lines;
    double theta_from, theta_to;
    bool hides;  // the ground hides some of itself from the spacecraft
};

TruthDem geographic(HeightGrid g) {
    TruthDem d;
    d.grid = std::move(g);
    return d;
}

// Polar stereographic cells of 1 km over the north pole, 300 km either way.
TruthDem polar_cone() {
    TruthDem d;
    d.polar_stereographic = true;
    HeightGrid& g = d.grid;
    g.columns = g.rows = 601;
    g.x0 = -300000.0;
    g.dx = 1000.0;
    g.y0 = 300000.0;
    g.dy = -1000.0;
    g.h.resize(601 * 601);
    for (int j = 0; j < 601; ++j)
        for (int i = 0; i < 601; ++i)
            g.h[static_cast<std::size_t>(j) * 601 + i] =
                std::max(0.0, 3000.0 * (1.0 - std::hypot(i - 300.0, j - 300.0) / 80.0));
    return d;
}

std::vector<DemCase> dem_cases() {
    auto cone = [](double e, double n) {
        return std::max(0.0, 3000.0 * (1.0 - std::hypot(e, n) / 60.0));
    };
    auto step = [](double e, double) { return e > 30.0 ? 2000.0 : 0.0; };
    auto plateau = [](double e, double n) {
        const double r = std::hypot(e, n);
        return r < 40.0 ? 3800.0 : r < 45.0 ? 3800.0 * (45.0 - r) / 5.0 : 0.0;
    };
    // A ridge 3 km high and 4 km wide, 500 km west of the ground track:
    // seen from the east at 40 degrees from the vertical, its top hides
    // its western slope and the ground just beyond.
    auto ridge = [](double e, double) {
        return std::max(0.0, 3000.0 * (1.0 - std::fabs(e + 500.0) / 2.0));
    };
    // Towers one cell wide and 2.5 km high every 5 km, seen obliquely: a
    // line of sight passing a tile's corner must still meet them.
    auto polar_hills = [](double e, double n) {
        return 1500.0 + 1000.0 * std::sin(e / 40.0) * std::cos(n / 30.0);
    };
    auto towers = [](double e, double n) {
        return std::fabs(std::remainder(e, 5.0)) < 0.5 && std::fabs(std::remainder(n, 5.0)) < 0.5
                   ? 2500.0
                   : 0.0;
    };
    return {
        {"cone", geographic(geographic_grid(30.0, 10.0, 1.0, 1.5, 0.01, cone)), 4326, 30.0, 10.0, 9,
         -8.0, 8.0, false},
        {"step", geographic(geographic_grid(-20.0, 40.0, 0.5, 1.5, 0.01, step)), 4326, -20.0, 40.0,
         5, -10.0, 10.0, false},
        {"plateau", geographic(geographic_grid(-16.0, -69.0, 1.0, 1.0, 0.01, plateau)), 4326, -16.0,
         -69.0, 9, -6.0, 6.0, false},
        {"ridge", geographic(geographic_grid(0.0, 0.0, 0.2, 5.5, 0.01, ridge)), 4326, 0.0, 0.0, 3,
         33.5, 35.0, true},
        {"towers", geographic(geographic_grid(0.0, 0.0, 0.2, 5.5, 0.01, towers)), 4326, 0.0, 0.0, 3,
         30.0, 35.0, true},
        {"date line", geographic(geographic_grid(10.0, 180.0, 1.0, 1.5, 0.01, cone)), 4326, 10.0,
         180.0, 9, -8.0, 8.0, false},
        {"north pole", polar_cone(), 3413, 89.9, 20.0, 9, -10.0, 10.0, false},
        // The same lines of sight over a model in degrees up to 89.95 north
        // and nearly around: longitudes turn fast near the axis.
        {"north pole in degrees",
         geographic(geographic_grid(88.975, 0.0, 0.975, 179.95, 0.05, polar_hills)), 4326, 89.9,
         20.0, 9, -10.0, 10.0, false},
    };
}

TEST(SurfaceGeolocation, ElevationModelsAgreeWithTheTruthAndHiddenGroundIsNeverChosen) {
    const GeographicLib::Geocentric earth(kWgs84A * 1000.0, kWgs84Flattening);
    TempDir dir;
    for (const DemCase& c : dem_cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path() + "/dem.tif";
        write_dem(path, c.dem.grid, c.epsg);
        OpenedSurface dem("dem:" + path);
        ASSERT_EQ(dem.ier, 0) << dem.message;
        const auto blocks = lines_over(c.lat0, c.lon0, c.lines, 0.05);
        std::vector<float> theta;
        for (int k = 0; k <= 200; ++k)
            theta.push_back(
                static_cast<float>(c.theta_from + (c.theta_to - c.theta_from) * k / 200));
        SurfacePixels px;
        px.run(dem.handle, blocks, theta);
        double top = 0.0;
        for (double h : c.dem.grid.h) top = std::max(top, h);
        Miss worst;
        int on_dem = 0, raised = 0;
        double widest_gap = 0.0;  // km
        Vec previous{};
        for (std::size_t at = 0; at < px.n; ++at) {
            const TruthPixel t = truth_on_surface(blocks[at / theta.size()],
                                                  static_cast<double>(theta[at % theta.size()]),
                                                  geoid_grid(), &c.dem, top + 200.0, -150.0, 5.0);
            ASSERT_TRUE(t.hit);
            ASSERT_EQ(px.flags[at] & ~ZZ_PIXEL_LEFT_DEM, t.on_dem ? 0 : ZZ_PIXEL_DEM_FALLBACK)
                << at;
            on_dem += t.on_dem;
            raised += t.on_dem && t.height > 500.0;
            const Miss m = miss(t, px.lat[at], px.lon[at], px.height[at]);
            worst.ground = std::max(worst.ground, m.ground);
            worst.height = std::max(worst.height, m.height);
            // A point farther along the line of sight than its first
            // crossing is hidden from the spacecraft behind the ground.
            double x = 0, y = 0, z = 0;
            earth.Forward(static_cast<double>(px.lat[at]), static_cast<double>(px.lon[at]),
                          static_cast<double>(px.height[at]), x, y, z);
            const navblk& b = blocks[at / theta.size()];
            const Vec p = scale(1000.0, widen(b.scpos));
            const double beyond = norm(sub({x, y, z}, p)) - norm(sub(scale(1000.0, t.point), p));
            EXPECT_LT(beyond, 1.0) << "pixel " << at << " is hidden behind the ground";
            // Neighbouring pixels either side of hidden ground lie far apart.
            if (at % theta.size() > 0)
                widest_gap = std::max(widest_gap, norm(sub(t.point, previous)));
            previous = t.point;
        }
        EXPECT_GT(on_dem, static_cast<int>(px.n / 2));
        EXPECT_GT(raised, 10);
        // The ridge's pixels are some 100 m apart on open ground.
        if (c.hides) {
            EXPECT_GT(widest_gap, 1.0);
        }
        EXPECT_LT(worst.ground, 1.0);
        EXPECT_LT(worst.height, 1.0);
        std::printf(
            "%s: %d pixels on the model, %d of them above 500 m; worst %.3f m on the "
            "ground, %.3f m in height from the truth; widest gap %.2f km\n",
            c.name, on_dem, raised, worst.ground, worst.height, widest_gap);
    }
}

// Over a model without gaps the lines of sight that cross the ground once
// are searched in vector code, the rest by the march; over the same model
// with one missing cell far from them the march takes every pixel.  Both
// agree over mountains and where the scan runs off the model, whose edge
// the vector search must leave to the march.
TEST(SurfaceGeolocation, SingleCrossingsAgreeWithTheMarchOverMountainsAndOffTheEdge) {
    TempDir dir;
    auto mountains = [](double e, double n) {
        return 2500.0 + 1200.0 * std::sin(e / 9.0) * std::cos(n / 13.0) +
               400.0 * std::sin(e / 0.35 + n / 0.6) + 150.0 * std::cos(e / 0.11 - n / 0.17);
    };
    const HeightGrid whole = geographic_grid(30.0, 85.6, 0.2, 1.4, 1.0 / 1200.0, mountains);
    HeightGrid gap = whole;
    gap.h[0] = kNaN;  // the north-west corner, 0.15 degrees north of every line
    const auto blocks = lines_over(30.0, 85.0, 11, 0.01);
    // 180 km either way; the model reaches 135 km east and 77 km west
    // (about 6.2 degrees of scan), where the pixels lie densely.
    auto theta = scan(401, 14.0);
    for (int k = -30; k <= 30; ++k)
        for (double side : {-1.0, 1.0})
            theta.push_back(static_cast<float>(side * (6.2 + 0.01 * k)));
    SurfacePixels px[2];
    for (int i = 0; i < 2; ++i) {
        const std::string path = dir.path() + (i == 0 ? "/whole.tif" : "/gap.tif");
        write_dem(path, i == 0 ? whole : gap, 4326);
        OpenedSurface dem("dem:" + path);
        ASSERT_EQ(dem.ier, 0) << dem.message;
        px[i].run(dem.handle, blocks, theta);
    }
    const SurfacePixels &fast = px[0], &march = px[1];
    int on_model = 0, off_model = 0;
    for (std::size_t at = 0; at < fast.n; ++at) {
        ASSERT_EQ(fast.flags[at], march.flags[at]) << at;
        on_model += fast.flags[at] == 0;
        off_model += (fast.flags[at] & ZZ_PIXEL_DEM_FALLBACK) != 0;
        // Both within a centimetre of the ground; single-precision
        // degrees differ by a spacing at most beyond that.
        const double lat = static_cast<double>(march.lat[at]);
        const double lon = static_cast<double>(march.lon[at]);
        EXPECT_LE(std::fabs(static_cast<double>(fast.lat[at]) - lat),
                  2.0 * half_ulp(lat) + 0.03 / 111320.0)
            << at;
        EXPECT_LE(std::fabs(static_cast<double>(fast.lon[at]) - lon),
                  2.0 * half_ulp(lon) + 0.03 / (111320.0 * std::cos(lat * kDeg)))
            << at;
        EXPECT_NEAR(fast.height[at], march.height[at], 0.03f) << at;
        for (auto angle : {&SurfacePixels::senz, &SurfacePixels::sena, &SurfacePixels::solz,
                           &SurfacePixels::sola})
            EXPECT_NEAR((fast.*angle)[at], (march.*angle)[at], 1.0e-4f) << at;
    }
    EXPECT_GT(on_model, static_cast<int>(fast.n / 2));
    EXPECT_GT(off_model, 0);
}

TEST(SurfaceGeolocation, UnusableFilesAndNamesGiveOneClearLine) {
    TempDir dir;
    const std::string junk = dir.path() + "/junk.tif";
    std::ofstream(junk) << "not a raster\n";
    const std::string unplaced = dir.path() + "/unplaced.tif";
    write_dem(unplaced,
              geographic_grid(0.0, 0.0, 0.1, 0.1, 0.05, [](double, double) { return 5.0; }), 0);
    const std::string missing = dir.path() + "/missing.tif";
    struct Case {
        std::string name, geoid, env;
        int32_t heights;
        std::string says;
    } cases[] = {
        {"geoid", missing, "", 0, "missing.tif: no such file"},
        {"geoid", junk, "", 0, "junk.tif: not a readable raster"},
        {"geoid", "", missing, 0, "missing.tif: no such file"},
        {"dem:" + missing, "", "", 0, "elevation model " + missing + ": no such file"},
        {"dem:" + junk, "", "", 0, "junk.tif: not a readable raster"},
        {"dem:" + unplaced, "", "", 0, "unplaced.tif: unknown coordinate system"},
        {"dem:" + unplaced, "", "", 7, "heights must be"},
        {"dem:", "", "", 0, "unknown surface 'dem:'"},
        {"terrain", "", "", 0, "unknown surface 'terrain': ellipsoid, geoid or dem:FILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " " + c.geoid + " " + c.env);
        const ScopedEnv env("ZUZIVUREZ_GEOID", c.env.empty() ? std::nullopt : std::optional(c.env));
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        const OpenedSurface s(c.name, c.geoid, c.heights);
        const std::string printed =
            ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, "");
        EXPECT_EQ(s.ier, 1);
        EXPECT_EQ(s.handle, nullptr);
        EXPECT_NE(s.message.find(c.says), std::string::npos) << s.message;
        EXPECT_EQ(s.message.find('\n'), std::string::npos) << s.message;
    }
    // The C++ face says the same by an exception.
    EXPECT_THROW(
        Surface(SurfaceSettings{"dem:" + missing, "", SurfaceSettings::DemHeights::stated}),
        std::runtime_error);
}

TEST(SurfaceGeolocation, HolesOneCellModelsAndEllipsoidHeightsFollowTheTruth) {
    TempDir dir;
    // A cone with no-data cells (and NaN cells) at its top, 1 degree across.
    auto holed = geographic_grid(30.0, 10.0, 0.5, 0.5, 0.01, [](double e, double n) {
        const double r = std::hypot(e, n);
        return r < 8.0 ? kNaN : std::max(0.0, 3000.0 * (1.0 - r / 60.0));
    });
    // One cell of 0.2 degree at 2000 m.
    HeightGrid one;
    one.columns = one.rows = 1;
    one.x0 = 10.0;
    one.y0 = 30.0;
    one.dx = 0.2;
    one.dy = -0.2;
    one.h = {2000.0};
    struct Case {
        const char* name;
        HeightGrid grid;
        int epsg;
        int32_t heights;  // as surface_open takes them
        bool above_geoid;
        bool passes_over;  // some lines of sight pass over the model and leave it
    } cases[] = {
        {"holes", holed, 4326, 0, true, true},
        {"one cell", one, 4326, 0, true, false},
        // A three-dimensional geographic system: heights above the ellipsoid.
        {"ellipsoid heights", holed, 4979, 0, false, true},
        {"ellipsoid heights by option", holed, 4326, 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.path() + "/dem.tif";
        write_dem(path, c.grid, c.epsg);
        OpenedSurface dem("dem:" + path, "", c.heights);
        ASSERT_EQ(dem.ier, 0) << dem.message;
        TruthDem truth;
        truth.grid = c.grid;
        truth.above_geoid = c.above_geoid;
        const auto blocks = lines_over(30.0, 10.0, 21, 0.05);
        // Across the model, and densely over its edges 48 km (about 3.9
        // degrees of scan) either side of the track, where lines of
        // sight pass over the model before coming down beyond it.
        auto theta = scan(101, 12.0);
        for (int k = -15; k <= 15; ++k)
            for (double side : {-1.0, 1.0})
                theta.push_back(static_cast<float>(side * (3.9 + 0.01 * k)));
        SurfacePixels px;
        px.run(dem.handle, blocks, theta);
        int fell_back = 0, left = 0;
        for (std::size_t at = 0; at < px.n; ++at) {
            const TruthPixel t = truth_on_surface(blocks[at / theta.size()],
                                                  static_cast<double>(theta[at % theta.size()]),
                                                  geoid_grid(), &truth, 3200.0, -150.0, 5.0);
            ASSERT_TRUE(t.hit);
            ASSERT_EQ(px.flags[at] & ZZ_PIXEL_DEM_FALLBACK, t.on_dem ? 0 : ZZ_PIXEL_DEM_FALLBACK);
            fell_back += !t.on_dem;
            left += (px.flags[at] & ZZ_PIXEL_LEFT_DEM) != 0;
            const Miss m = miss(t, px.lat[at], px.lon[at], px.height[at]);
            EXPECT_LT(m.ground, 1.0) << at;
            EXPECT_LT(m.height, 1.0) << at;
        }
        // Pixels in the holes and beyond the model are on the geoid; some
        // of them passed over the model first.
        EXPECT_GT(fell_back, 0);
        EXPECT_EQ(left > 0, c.passes_over);
        EXPECT_LT(fell_back, static_cast<int>(px.n));
    }
}

}  // namespace
}  // namespace zuzivurez::testing
