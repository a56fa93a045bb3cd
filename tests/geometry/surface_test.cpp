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
        for (auto* v : {&lat, &lon, &height, &senz, &sena, &solz, &sola}) EXPECT_EQ(v->back(), kGuard);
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
    const double dlat = std::max(0.0, std::fabs(static_cast<double>(lat) - t.lat) - half_ulp(t.lat));
    double dlon = std::fmod(std::fabs(static_cast<double>(lon) - t.lon), 360.0);
    dlon = std::max(0.0, std::min(dlon, 360.0 - dlon) - half_ulp(t.lon));
    return {kMetresPerDegree * std::hypot(dlat, dlon * std::cos(t.lat * kDeg)),
            std::fabs(static_cast<double>(height) - t.height)};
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
        const auto blocks = truth_blocks(c.options, c.every_line);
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
            {&lat, &on_ellipsoid.lat},   {&lon, &on_ellipsoid.lon},
            {&senz, &on_ellipsoid.senz}, {&sena, &on_ellipsoid.sena},
            {&solz, &on_ellipsoid.solz}, {&sola, &on_ellipsoid.sola}};
        for (const auto& [a, b] : same)
            EXPECT_EQ(0, std::memcmp(a->data(), b->data(), a->size() * sizeof(float)));
        EXPECT_TRUE(std::equal(flags.begin(), flags.end(), on_ellipsoid.flags.begin()));

        Miss worst;
        double shift_sum = 0.0, shift_max = 0.0;
        int hits = 0;
        for (std::size_t at = 0; at < on_geoid.n; ++at) {
            const navblk& b = blocks[at / theta.size()];
            const TruthPixel t =
                truth_on_surface(b, static_cast<double>(theta[at % theta.size()]), geoid_grid(),
                                 nullptr, 150.0, -150.0, 5.0);
            ASSERT_EQ(on_geoid.flags[at], t.hit ? 0 : ZZ_PIXEL_MISSES_EARTH) << at;
            if (!t.hit) continue;
            ++hits;
            const Miss m = miss(t, on_geoid.lat[at], on_geoid.lon[at], on_geoid.height[at]);
            worst.ground = std::max(worst.ground, m.ground);
            worst.height = std::max(worst.height, m.height);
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
        std::printf("%s: %d pixels on the geoid, worst %.3f m on the ground and %.4f m in height "
                    "from the truth; moved from the ellipsoid by %.1f m rms, %.1f m at most\n",
                    c.name, hits, worst.ground, worst.height, std::sqrt(shift_sum / hits), shift_max);
    }
}

}  // namespace
}  // namespace zuzivurez::testing
