// Pixel geolocation against an independent double-precision computation:
// the ray of the block's own sensor matrix meeting the WGS84 ellipsoid,
// found by scaling the ellipsoid to a sphere, its geodetic latitude and
// longitude from GeographicLib, and the local frame from those.
#include <GeographicLib/Geocentric.hpp>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>
#include <numbers>

#include "support/scan_blocks.h"
#include "zuzivurez.h"
#include "zuzivurez.hpp"

namespace {

using zuzivurez::testing::make_block;
using Vec = std::array<double, 3>;

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
constexpr double kA = 6378.137;
constexpr double kF = 1.0 / 298.257223563;
constexpr double kB = kA * (1.0 - kF);
// Length of one degree of arc on the equator; accurate enough to express errors of a few metres.
constexpr double kMetresPerDegree = 111.32e3;

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec& a, const Vec& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// The vector must not be zero, since the length is a divisor.
Vec unit(const Vec& a) {
    const double n = std::sqrt(dot(a, a));
    return {a[0] / n, a[1] / n, a[2] / n};
}

// Where the look direction of scan angle theta meets the ellipsoid, in
// coordinates in which the ellipsoid is the sphere of radius a.
struct Truth {
    bool hit = false;
    double lat = 0, lon = 0, senz = 0, sena = 0, solz = 0, sola = 0;
};

// Solves for the ray's first meeting with the ellipsoid, then converts that point to geodetic
// latitude and longitude and measures the view and sun directions in the local up, east and north
// axes. Angles are in radians inside and in degrees on return. On a miss, hit stays false and the
// other members stay zero. It reads smat, scpos and sundir but not coef, so the result does not
// depend on the block's ellipse coefficients.
Truth truth_for(const navblk& b, double theta_deg) {
    Truth t;
    const double u1 = std::cos(theta_deg * kDeg), u3 = std::sin(theta_deg * kDeg);
    Vec d, p;
    for (int i = 0; i < 3; ++i) {
        // The matrix is stored by columns, so 3 * i walks along its first row and 2 + 3 * i along
        // its third. The scan plane is spanned by those two rows, and the second row plays no
        // part.
        d[i] =
            u1 * static_cast<double>(b.smat[3 * i]) + u3 * static_cast<double>(b.smat[2 + 3 * i]);
        p[i] = static_cast<double>(b.scpos[i]);
    }
    // Stretching z by a / b is linear, so lambda is the same in stretched and true coordinates.
    // The point can therefore be formed below from the unstretched p and d.
    const double s = kA / kB;
    const Vec ps = {p[0], p[1], p[2] * s}, ds = {d[0], d[1], d[2] * s};
    // |ps + λ ds| = a
    const double qa = dot(ds, ds), qb = dot(ps, ds), qc = dot(ps, ps) - kA * kA;
    const double disc = qb * qb - qa * qc;
    // A negative discriminant means the line passes the earth. A non-negative qb means the ray
    // does not approach it, and without this test a line meeting the earth behind the spacecraft
    // would count as a hit.
    if (disc < 0.0 || qb >= 0.0) return t;
    t.hit = true;
    // The smaller root is the near side of the earth, the one the sensor sees.
    const double lambda = (-qb - std::sqrt(disc)) / qa;
    const Vec x = {p[0] + lambda * d[0], p[1] + lambda * d[1], p[2] + lambda * d[2]};
    double h = 0.0;
    GeographicLib::Geocentric(kA, kF).Reverse(x[0], x[1], x[2], t.lat, t.lon, h);
    t.lat *= kDeg;
    t.lon *= kDeg;
    const Vec up = {std::cos(t.lat) * std::cos(t.lon), std::cos(t.lat) * std::sin(t.lon),
                    std::sin(t.lat)};
    const Vec east = {-std::sin(t.lon), std::cos(t.lon), 0.0};
    // Up, east and north are unit vectors at right angles: at latitude and longitude 0 they are
    // the x, y and z axes.
    const Vec north = cross(up, east);
    // The view vector runs from the ground to the spacecraft, so a zenith angle of 0 means the
    // spacecraft is overhead.
    const Vec view = unit({p[0] - x[0], p[1] - x[1], p[2] - x[2]});
    const Vec sun = unit({static_cast<double>(b.sundir[0]), static_cast<double>(b.sundir[1]),
                          static_cast<double>(b.sundir[2])});
    t.senz = std::acos(dot(view, up)) / kDeg;
    // With east as the first argument, azimuth counts from north through east: due east gives 90,
    // due west -90.
    t.sena = std::atan2(dot(view, east), dot(view, north)) / kDeg;
    t.solz = std::acos(dot(sun, up)) / kDeg;
    t.sola = std::atan2(dot(sun, east), dot(sun, north)) / kDeg;
    t.lat /= kDeg;
    t.lon /= kDeg;
    return t;
}

// Output arrays with one element per pixel, line after line. Flags start at -1, so a pixel that
// was not written cannot pass for a good one with flag 0.
struct Pixels {
    explicit Pixels(std::size_t n)
        : lat(n), lon(n), senz(n), sena(n), solz(n), sola(n), flags(n, -1) {}
    std::vector<float> lat, lon, senz, sena, solz, sola;
    std::vector<int32_t> flags;
};

// Pixel k of line l lands at l * theta.size() + k in each output.
Pixels run(const std::vector<navblk>& blocks, const std::vector<float>& theta) {
    Pixels px(blocks.size() * theta.size());
    const int32_t nlines = static_cast<int32_t>(blocks.size());
    const int32_t npix = static_cast<int32_t>(theta.size());
    geoloc(blocks.data(), &nlines, theta.data(), &npix, px.lat.data(), px.lon.data(),
           px.senz.data(), px.sena.data(), px.solz.data(), px.sola.data(), px.flags.data());
    return px;
}

// Difference of two angles in degrees, taken the short way round. For 179.9 and -179.9 the sum is
// 899.8, the remainder 179.8 and the result 0.2 instead of 359.8. Adding 540 keeps the fmod
// argument positive for angles within 180 of zero.
double azimuth_difference(double a, double b) {
    const double d = std::fmod(a - b + 540.0, 360.0) - 180.0;
    return std::fabs(d);
}

// The scan angle at which the ray of a block leaves the earth (on the
// side of positive angles), by bisection on the truth.
double limb_angle(const navblk& b) {
    double lo = 0.0, hi = 90.0;
    for (int it = 0; it < 60; ++it) {
        const double mid = 0.5 * (lo + hi);
        (truth_for(b, mid).hit ? lo : hi) = mid;
    }
    return lo;
}

TEST(Geolocation, RandomBlocksAgreeWithTheRayEllipsoidTruth) {
    // A fixed seed repeats the same blocks in each run.
    std::mt19937 rng(12);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::vector<navblk> blocks;
    for (int k = 0; k < 200; ++k) {
        const Vec dir = unit({uni(rng), uni(rng), uni(rng)});
        // Orbit radii run from 7048 to 7108 km.
        const double r = 7078.0 + 30.0 * uni(rng);
        const Vec p = {r * dir[0], r * dir[1], r * dir[2]};
        blocks.push_back(make_block(p, {uni(rng), uni(rng), uni(rng)},
                                    {2 * uni(rng), 2 * uni(rng), 2 * uni(rng)}, 20 * uni(rng),
                                    unit({uni(rng), uni(rng), uni(rng)})));
    }
    // Over both poles, straight down: the ground point is the pole.
    blocks.push_back(make_block({0, 0, 7060.0}, {1, 0, 0}, {0, 0, 0}, 0, {1, 0, 0}));
    blocks.push_back(make_block({0, 0, -7060.0}, {0, 1, 0}, {0, 0, 0}, 0, {0, 0.6, 0.8}));
    std::vector<float> theta;
    // There are 91 angles in steps of one degree, so index 45 is the angle 0 that the pole checks
    // use.
    for (int k = 0; k <= 90; ++k) theta.push_back(static_cast<float>(-45.0 + k));

    const Pixels px = run(blocks, theta);
    // The C++ face gives the C entry's values bit for bit.
    zuzivurez::Geolocation cpp;
    zuzivurez::geolocate(blocks, theta, cpp);
    EXPECT_EQ(cpp.flags, px.flags);
    const std::pair<const std::vector<float>*, const std::vector<float>*> same[] = {
        {&cpp.lat, &px.lat},   {&cpp.lon, &px.lon},   {&cpp.senz, &px.senz},
        {&cpp.sena, &px.sena}, {&cpp.solz, &px.solz}, {&cpp.sola, &px.sola}};
    // Comparing bytes also tells -0 from 0, which == on floats would not.
    for (const auto& [a, b] : same)
        EXPECT_EQ(0, std::memcmp(a->data(), b->data(), a->size() * sizeof(float)));
    double worst_m = 0.0, worst_angle = 0.0;
    for (std::size_t l = 0; l < blocks.size(); ++l) {
        for (std::size_t k = 0; k < theta.size(); ++k) {
            const std::size_t at = l * theta.size() + k;
            SCOPED_TRACE("line " + std::to_string(l) + " angle " + std::to_string(theta[k]));
            const Truth t = truth_for(blocks[l], static_cast<double>(theta[k]));
            ASSERT_TRUE(t.hit);
            ASSERT_EQ(px.flags[at], 0);
            // A degree of longitude shrinks with the cosine of latitude, so the arbitrary
            // longitude at a pole adds almost nothing to the miss.
            const double coslat = std::cos(t.lat * kDeg);
            const double miss =
                kMetresPerDegree *
                std::hypot(static_cast<double>(px.lat[at]) - t.lat,
                           coslat * azimuth_difference(static_cast<double>(px.lon[at]), t.lon));
            worst_m = std::max(worst_m, miss);
            worst_angle =
                std::max({worst_angle, std::fabs(static_cast<double>(px.senz[at]) - t.senz),
                          std::fabs(static_cast<double>(px.solz[at]) - t.solz)});
            // Azimuths are undefined straight down and at the poles.
            if (t.senz > 0.01 && std::fabs(t.lat) < 89.99)
                worst_angle = std::max(
                    worst_angle, azimuth_difference(static_cast<double>(px.sena[at]), t.sena));
            // The sun's azimuth does not depend on the view direction, so pixels seen straight
            // down stay in this check.
            if (std::fabs(t.lat) < 89.99)
                worst_angle = std::max(
                    worst_angle, azimuth_difference(static_cast<double>(px.sola[at]), t.sola));
        }
    }
    // Single-precision blocks and outputs: metres on the ground, 1e-4
    // degree in the angles.
    EXPECT_LT(worst_m, 3.0);
    EXPECT_LT(worst_angle, 2e-4);
    // The two polar blocks were appended last, north before south.
    const std::size_t north_pole = blocks.size() - 2, south_pole = blocks.size() - 1;
    EXPECT_NEAR(px.lat[north_pole * theta.size() + 45], 90.0f, 1e-5f);
    EXPECT_NEAR(px.lat[south_pole * theta.size() + 45], -90.0f, 1e-5f);
    EXPECT_NEAR(px.senz[north_pole * theta.size() + 45], 0.0f, 1e-4f);
}

TEST(Geolocation, GrazingRaysHitAndRaysPastTheLimbMiss) {
    const Vec sun = unit({1, 1, 0});
    std::vector<navblk> blocks = {
        make_block({7078, 0, 0}, {0, 0, 1}, {0, 0, 0}, 0, sun),
        make_block({0, 4000, 5840}, {1, 0, 0}, {0, 1.5, -0.5}, 10, sun),
    };
    for (const navblk& b : blocks) {
        // Each block has its own limb, since attitude and tilt shift it; for a radius near 7078 km
        // it lies around 64 degrees.
        const double limb = limb_angle(b);
        ASSERT_GT(limb, 55.0);
        ASSERT_LT(limb, 75.0);
        // 0.3 degree inside the limb the ray meets the earth about 100 km
        // short of the horizon; 0.3 degree outside it passes above.
        const std::vector<float> theta = {static_cast<float>(limb - 0.3),
                                          static_cast<float>(limb + 0.3), 120.0f, 180.0f};
        const Pixels px = run({b}, theta);
        const Truth t = truth_for(b, static_cast<double>(theta[0]));
        ASSERT_TRUE(t.hit);
        EXPECT_EQ(px.flags[0], 0);
        const double miss =
            kMetresPerDegree *
            std::hypot(static_cast<double>(px.lat[0]) - t.lat,
                       std::cos(t.lat * kDeg) * (static_cast<double>(px.lon[0]) - t.lon));
        // At grazing incidence a tiny error in angle moves the ground point a long way, hence a
        // looser bound than the 3 m used for steeper rays.
        EXPECT_LT(miss, 100.0);
        EXPECT_NEAR(px.senz[0], t.senz, 0.05);
        EXPECT_GT(px.senz[0], 80.0f);
        // The ray at 180 degrees points away from the earth, but its backward extension meets it.
        // It must still be reported as a miss.
        for (int k = 1; k < 4; ++k) {
            SCOPED_TRACE(theta[static_cast<std::size_t>(k)]);
            EXPECT_EQ(px.flags[static_cast<std::size_t>(k)], ZZ_PIXEL_MISSES_EARTH);
            EXPECT_TRUE(std::isnan(px.lat[static_cast<std::size_t>(k)]));
            EXPECT_TRUE(std::isnan(px.sola[static_cast<std::size_t>(k)]));
        }
    }
}

TEST(Geolocation, UnusableLinesAndInputsGiveFlagsAndNaN) {
    const navblk good = make_block({7078, 0, 0}, {0, 0, 1}, {0, 0, 0}, 0, {0, 1, 0});
    navblk failed = good;
    failed.navflg[ZZ_FLAG_FAILED] = 1;
    navblk tilt_only = good;  // a smoothed tilt alone leaves the pixels usable
    tilt_only.navflg[ZZ_FLAG_TILT] = 2;
    navblk nan_position = good;
    nan_position.scpos[1] = std::numeric_limits<float>::quiet_NaN();
    navblk inf_coef = failed;
    inf_coef.coef[3] = std::numeric_limits<float>::infinity();
    // Finite but degenerate: no direction to the sun; a position at the
    // earth's centre without scan axes (the ground point would be there).
    navblk no_sun = good;
    no_sun.sundir[0] = no_sun.sundir[1] = no_sun.sundir[2] = 0.0f;
    navblk at_centre = good;
    for (float& w : at_centre.scpos) w = 0.0f;
    for (float& w : at_centre.smat) w = 0.0f;
    navblk no_scan_axis = good;  // row 3 of the sensor matrix zero
    no_scan_axis.smat[2] = no_scan_axis.smat[5] = no_scan_axis.smat[8] = 0.0f;
    // A failed attitude test is a warning: the angles stay.
    navblk poor_attitude = good;
    poor_attitude.navflg[ZZ_FLAG_ATTITUDE] = 1;
    navblk degraded = good;
    degraded.navflg[ZZ_FLAG_DEGRADED] = 1;
    navblk degraded_failed = failed;
    degraded_failed.navflg[ZZ_FLAG_DEGRADED] = 1;
    const std::vector<float> theta = {0.0f, std::numeric_limits<float>::quiet_NaN()};
    const Pixels px = run({good, failed, tilt_only, nan_position, inf_coef, no_sun, at_centre,
                           no_scan_axis, poor_attitude, degraded, degraded_failed},
                          theta);
    constexpr int32_t kDegraded = ZZ_PIXEL_ATTITUDE_DEGRADED;
    const int32_t expected[][2] = {
        {0, ZZ_PIXEL_BAD_INPUT},
        {ZZ_PIXEL_NAV_FAILED, ZZ_PIXEL_NAV_FAILED},
        {0, ZZ_PIXEL_BAD_INPUT},
        {ZZ_PIXEL_BAD_INPUT, ZZ_PIXEL_BAD_INPUT},
        {ZZ_PIXEL_NAV_FAILED | ZZ_PIXEL_BAD_INPUT, ZZ_PIXEL_NAV_FAILED | ZZ_PIXEL_BAD_INPUT},
        {ZZ_PIXEL_BAD_INPUT, ZZ_PIXEL_BAD_INPUT},
        {ZZ_PIXEL_BAD_INPUT, ZZ_PIXEL_BAD_INPUT},
        {ZZ_PIXEL_BAD_INPUT, ZZ_PIXEL_BAD_INPUT},
        {kDegraded, ZZ_PIXEL_BAD_INPUT | kDegraded},
        {kDegraded, ZZ_PIXEL_BAD_INPUT | kDegraded},
        {ZZ_PIXEL_NAV_FAILED | kDegraded, ZZ_PIXEL_NAV_FAILED | kDegraded},
    };
    for (std::size_t l = 0; l < std::size(expected); ++l) {
        for (std::size_t k = 0; k < 2; ++k) {
            SCOPED_TRACE("line " + std::to_string(l) + " pixel " + std::to_string(k));
            const std::size_t at = 2 * l + k;
            EXPECT_EQ(px.flags[at], expected[l][k]);
            const bool no_ground_point = (expected[l][k] & ~kDegraded) != 0;
            for (const auto* v : {&px.lat, &px.lon, &px.senz, &px.sena, &px.solz, &px.sola})
                EXPECT_EQ(std::isnan((*v)[at]), no_ground_point);
        }
    }
    // A degraded line's pixels are those of the same block unflagged.
    const std::size_t poor = 2 * 8;
    EXPECT_EQ(px.lat[poor], px.lat[0]);
    EXPECT_EQ(px.sola[poor], px.sola[0]);
    // Straight down on the equator at longitude 0 with the sun in the east
    // on the horizon.
    EXPECT_NEAR(px.lat[0], 0.0f, 1e-5f);
    EXPECT_NEAR(px.lon[0], 0.0f, 1e-5f);
    EXPECT_NEAR(px.solz[0], 90.0f, 1e-4f);
    EXPECT_NEAR(px.sola[0], 90.0f, 1e-4f);
}

// More scan angles than an int32 counts (here a mapping of zero pages,
// which costs no memory) would be cut short: the C++ face refuses them
// before it sizes a vector.
TEST(Geolocation, MoreScanAnglesThanOneCallTakesAreRefused) {
    const std::size_t count = std::size_t{1} << 31;
    void* pages = ::mmap(nullptr, count * sizeof(float), PROT_READ,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    const std::vector<navblk> blocks = {
        make_block({7078, 0, 0}, {0, 0, 1}, {0, 0, 0}, 0, {0, 1, 0})};
    zuzivurez::Geolocation out;
    out.flags = {7};
    EXPECT_THROW(zuzivurez::geolocate(blocks, {static_cast<const float*>(pages), count}, out),
                 std::invalid_argument);
    EXPECT_EQ(out.flags, std::vector<int32_t>{7});
    EXPECT_TRUE(out.lat.empty());
    ::munmap(pages, count * sizeof(float));
}

}  // namespace
