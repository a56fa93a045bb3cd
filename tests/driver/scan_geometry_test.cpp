#include "driver/scan_geometry.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>
#include <numbers>

#include "geometry/rotations.h"
#include "sibling/earth_time/astro.h"

namespace zuzivurez::driver {
namespace {

// Unit vectors built in single precision: a few float ulps.
constexpr float kUnitTol = 3e-7f;
// Node extrapolation runs through single-precision angles of a few tenths
// of a radian over an orbit of 7000 km: about 1e-6 relative, so a few
// milliseconds over several minutes.
constexpr double kNodeTimeTol = 5e-3;
constexpr float kNodeLonTol = 1e-3f;
constexpr double kPi = std::numbers::pi;

using Vec = std::array<float, 3>;

const sibling::GConst kEarth{};

// Row r (0-based) of a column-major 3 x 3 matrix.
Vec row(const float* m, int r) { return {m[r], m[r + 3], m[r + 6]}; }
float dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

struct AxisCase {
    const char* what;
    Vec pos, vel;
    double flatfac;
    Vec nadir;  // expected axis 1, exactly
};

TEST(ScanGeometry, NadirAxisOnTheEquatorAtThePoleAndOnASphere) {
    const float r = 7078.0f;
    const float s = 1.0f / std::sqrt(3.0f);
    const std::vector<AxisCase> cases = {
        {"equator", {r, 0, 0}, {0, 1.0f, 7.4f}, kEarth.flatfac, {-1, 0, 0}},
        {"north pole", {0, 0, r}, {7.5f, 0, 0}, kEarth.flatfac, {0, 0, -1}},
        {"south pole", {0, 0, -r}, {0, 7.5f, 0}, kEarth.flatfac, {0, 0, 1}},
        {"sphere", {6378.137f * s, -6378.137f * s, 6378.137f * s}, {1.0f, 2.0f, 1.0f}, 1.0, {-s, s, -s}},
    };
    for (const auto& c : cases) {
        sibling::GConst g;
        g.flatfac = c.flatfac;
        float attxfm[1][9];
        cmpaxm(g, 1, reinterpret_cast<const float(*)[3]>(c.pos.data()),
               reinterpret_cast<const float(*)[3]>(c.vel.data()), attxfm);
        const Vec x = row(attxfm[0], 0);
        for (int k = 0; k < 3; ++k) {
            if (std::string(c.what) == "sphere")
                EXPECT_NEAR(x[k], c.nadir[k], kUnitTol) << c.what << " " << k;
            else
                EXPECT_EQ(x[k], c.nadir[k]) << c.what << " " << k;
        }
    }
}

TEST(ScanGeometry, OrbitFrameIsRightHandedWithNadirAlongTheEllipsoidNormal) {
    // A point on the mean sphere at 45 degrees latitude, moving north-east.
    const float c45 = std::sqrt(0.5f);
    const float rm = static_cast<float>(kEarth.rmean);
    const float pos[1][3] = {{rm * c45 * 0.6f, rm * c45 * 0.8f, rm * c45}};
    const float vel[1][3] = {{-3.0f, 4.0f, 5.0f}};
    float attxfm[1][9];
    cmpaxm(kEarth, 1, pos, vel, attxfm);
    const Vec x = row(attxfm[0], 0), y = row(attxfm[0], 1), z = row(attxfm[0], 2);
    for (const Vec& a : {x, y, z}) EXPECT_NEAR(dot(a, a), 1.0f, 2 * kUnitTol);
    EXPECT_NEAR(dot(x, y), 0.0f, kUnitTol);
    EXPECT_NEAR(dot(x, z), 0.0f, kUnitTol);
    EXPECT_NEAR(dot(y, z), 0.0f, kUnitTol);
    // z = x cross y (right-handed).  z is the orbit normal along the
    // angular momentum, so y = z cross x lies along the track against the
    // direction of flight.
    EXPECT_NEAR(x[1] * y[2] - x[2] * y[1], z[0], kUnitTol);
    EXPECT_LT(dot(y, {vel[0][0], vel[0][1], vel[0][2]}), 0.0f);
    // At the surface, nadir is the inward ellipsoid normal
    // (flatfac px, flatfac py, pz), not the geocentric direction.
    const float ff = static_cast<float>(kEarth.flatfac);
    Vec normal = {-ff * pos[0][0], -ff * pos[0][1], -pos[0][2]};
    const float len = std::sqrt(dot(normal, normal));
    for (float& v : normal) v /= len;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(x[k], normal[k], 2 * kUnitTol) << k;
}

// ------------------------------------------------------------- get_node

struct CrossingCase {
    const char* what;
    std::vector<float> z;
    int k;     // 1-based line after the crossing
    float f;   // weight of line k
};

TEST(ScanGeometry, NodeInsideTheSegmentIsInterpolated) {
    const std::vector<CrossingCase> cases = {
        {"from +10 to -30 between lines 4 and 5", {40, 30, 20, 10, -30, -40}, 5, 0.25f},
        {"line 3 exactly on the equator", {20, 10, 0, -10}, 3, 1.0f},
    };
    const double timref[3] = {2001, 45, 3600.0};
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.z.size());
        std::vector<float> pos(3 * n), vel(3 * n, 1.0f);
        std::vector<double> time(n);
        for (int j = 0; j < n; ++j) {
            pos[3 * j] = 5000.0f - 10.0f * static_cast<float>(j);
            pos[3 * j + 1] = 4000.0f + 30.0f * static_cast<float>(j);
            pos[3 * j + 2] = c.z[j];
            time[j] = 0.5 + 2.0 * j;
        }
        float xnode = 0;
        double tnode = 0;
        get_node(kEarth, n, timref, time.data(), reinterpret_cast<const float(*)[3]>(pos.data()),
                 reinterpret_cast<const float(*)[3]>(vel.data()), xnode, tnode);
        const int k = c.k - 1;
        const double f = static_cast<double>(c.f);
        EXPECT_DOUBLE_EQ(tnode, f * time[k] + (1 - f) * time[k - 1] + 3600.0) << c.what;
        const double x =
            (1 - f) * static_cast<double>(pos[3 * (k - 1)]) + f * static_cast<double>(pos[3 * k]);
        const double y = (1 - f) * static_cast<double>(pos[3 * (k - 1) + 1]) +
                         f * static_cast<double>(pos[3 * k + 1]);
        EXPECT_NEAR(xnode, std::atan2(y, x) * 180.0 / kPi, 1e-4) << c.what;
    }
}

// A circular orbit of radius 7078 km at 7.5 km/s and inclination 98.7
// degrees, with argument u counted from its descending node at longitude
// lon (the earth does not rotate in the extrapolation).
struct CircularOrbit {
    double lon, inc = 98.7 * kPi / 180.0, radius = 7078.0, speed = 7.5;
    double rate() const { return speed / radius; }
    void at(double u, float p[3], float v[3]) const {
        const double c = std::cos(lon), s = std::sin(lon);
        const double north[3] = {c, s, 0.0};  // node direction
        const double south[3] = {-s * std::cos(inc), c * std::cos(inc), -std::sin(inc)};
        for (int k = 0; k < 3; ++k) {
            p[k] = static_cast<float>(radius * (std::cos(u) * north[k] + std::sin(u) * south[k]));
            v[k] = static_cast<float>(speed * (-std::sin(u) * north[k] + std::cos(u) * south[k]));
        }
    }
};

struct ExtrapolationCase {
    const char* what;
    double lon_deg, u_first, u_last;
    int n;
    double node_u;  // argument of the node the result must find
};

TEST(ScanGeometry, NodeOutsideTheSegmentIsFoundAlongTheOrbit) {
    const std::vector<ExtrapolationCase> cases = {
        {"wholly north: node after the segment", -63.0, -0.5, -0.3, 10, 0.0},
        {"wholly south: node before the segment", 120.0, 0.4, 0.6, 10, 0.0},
        {"crossing northwards: the next descending node", 10.0, 2.9, 3.4, 10, 2 * kPi},
        // The cosine of the angle to the node rounds to just above 1 here.
        {"single line on the node", 0.5, 0.0, 0.0, 1, 0.0},
    };
    const double timref[3] = {2001, 45, 3600.0};
    for (const auto& c : cases) {
        const CircularOrbit orbit{c.lon_deg * kPi / 180.0};
        std::vector<float> pos(3 * c.n), vel(3 * c.n);
        std::vector<double> time(c.n);
        for (int j = 0; j < c.n; ++j) {
            const double u = c.n == 1 ? c.u_first : c.u_first + (c.u_last - c.u_first) * j / (c.n - 1);
            orbit.at(u, &pos[3 * j], &vel[3 * j]);
            time[j] = 100.0 + (u - c.u_first) / orbit.rate();
        }
        float xnode = 0;
        double tnode = 0;
        get_node(kEarth, c.n, timref, time.data(), reinterpret_cast<const float(*)[3]>(pos.data()),
                 reinterpret_cast<const float(*)[3]>(vel.data()), xnode, tnode);
        const double truth = 3600.0 + 100.0 + (c.node_u - c.u_first) / orbit.rate();
        EXPECT_NEAR(tnode, truth, kNodeTimeTol) << c.what;
        EXPECT_NEAR(xnode, c.lon_deg, kNodeLonTol) << c.what;
    }
}

// ---------------------------------------------------------------- scpar

struct FlagCase {
    int32_t attangfl, tiltfl;
    int32_t flag1_in, flag5_in;
    int32_t flag1, flag5, flag7;
};

class Scpar : public testing::Test {
protected:
    navctl ctl{};
    float pos[1][3] = {{3000.0f, 4000.0f, 5200.0f}};
    float vel[1][3] = {{-1.0f, -4.0f, 6.0f}};
    float attxfm[1][9];
    float att[1][3] = {{0.3f, -0.2f, 0.1f}};
    float tilt[1] = {19.9f};
    // The line lies 20 s after 23:59:50 of 31 December 1999.
    const double timref[3] = {1999.0, 365.0, 86390.0};
    const double time[1] = {20.0};
    navblk block{};

    Scpar() {
        for (int i = 0; i < 3; ++i) ctl.algnmat[i][i] = 1.0f;
        ctl.tiltaxis[2] = 1.0f;
        cmpaxm(kEarth, 1, pos, vel, attxfm);
    }
    void run(int32_t attangfl, int32_t tiltfl) {
        sibling::SunEphemeris sun;
        scpar(kEarth, sun, 1, attxfm, att, &attangfl, timref, time, pos, tilt, &tiltfl, ctl, &block);
    }
};

TEST_F(Scpar, FillsGeometryWordsOfTheLine) {
    for (float& w : block.scpos) w = -1.0f;
    for (int k = 0; k < 8; ++k) block.navflg[k] = 10 + k;
    run(0, 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(block.scpos[k], -1.0f);  // words 1-3 belong to the driver
        EXPECT_EQ(block.nadvec[k], attxfm[0][3 * k]);
        EXPECT_EQ(block.att[k], att[0][k]);
    }
    float sun[3];
    double rs;
    sibling::l_sun(2000, 1, 10.0, sun, rs);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(block.sundir[k], sun[k]) << k;
    float smat[9], coef[6];
    geometry::ellxfm(kEarth, attxfm[0], att[0], tilt[0], pos[0], ctl, smat, coef);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(block.smat[k], smat[k]) << k;
    for (int k = 0; k < 6; ++k) EXPECT_EQ(block.coef[k], coef[k]) << k;
    // Only flags 5 and 7 are overwritten; flag 1 keeps its input.
    EXPECT_EQ(block.navflg[0], 10);
    EXPECT_EQ(block.navflg[4], 0);
    EXPECT_EQ(block.navflg[6], 0);
    for (int k : {1, 2, 3, 5, 7}) EXPECT_EQ(block.navflg[k], 10 + k) << k;
}

TEST_F(Scpar, AttitudeAndTiltFlagsMapToFlagWords) {
    const std::vector<FlagCase> cases = {
        {0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 1, 1, 0}, {0, 1, 0, 0, 1, 0, 1},
        {2, 0, 0, 0, 0, 2, 0}, {0, 2, 0, 0, 0, 0, 2}, {0, 0, 1, 1, 1, 0, 0},
    };
    for (const auto& c : cases) {
        block.navflg[0] = c.flag1_in;
        block.navflg[4] = c.flag5_in;
        run(c.attangfl, c.tiltfl);
        EXPECT_EQ(block.navflg[0], c.flag1) << c.attangfl << " " << c.tiltfl;
        EXPECT_EQ(block.navflg[4], c.flag5) << c.attangfl << " " << c.tiltfl;
        EXPECT_EQ(block.navflg[6], c.flag7) << c.attangfl << " " << c.tiltfl;
    }
}

TEST_F(Scpar, LineWithoutFiniteGeometryIsUnusable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    att[0][1] = nan;
    run(0, 0);
    EXPECT_EQ(block.navflg[0], 1);

    // A line inside the segment without orbit has no orbit frame.
    att[0][1] = 0.0f;
    block.navflg[0] = 0;
    const float nowhere[1][3] = {{0, 0, 0}};
    cmpaxm(kEarth, 1, nowhere, vel, attxfm);
    run(0, 0);
    EXPECT_EQ(block.navflg[0], 1);

    cmpaxm(kEarth, 1, pos, vel, attxfm);
    tilt[0] = nan;
    block.navflg[0] = 0;
    run(0, 0);
    EXPECT_EQ(block.navflg[0], 1);
}

}  // namespace
}  // namespace zuzivurez::driver
