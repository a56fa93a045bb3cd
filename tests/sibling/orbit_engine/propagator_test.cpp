// The orbit propagator against independent truth: Kepler's solution, the
// analytic J2 node rate, ERFA's own celestial-to-terrestrial matrix, and
// the mean elements' round trip.
#include <gtest/gtest.h>
#include <erfa.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "sibling/earth_time/daynum.h"
#include "sibling/orbit_engine/gravity_field.h"
#include "sibling/orbit_engine/mean_elements.h"
#include "sibling/orbit_engine/orbit_integrator.h"
#include "sibling/orbit_engine/propagator.h"

namespace zuzivurez::sibling {
namespace {

constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kGe = 398600.5;                 // what orbit determination hands to vec2mean
constexpr double kAj2 = 0.0010826269863173366;

// A sun-synchronous orbit near 700 km, as the scanner flies.
constexpr double kElements[6] = {7077.7, 0.0011, 98.2, 100.0, 90.0, 30.0};
constexpr int32_t kYear = 2024, kDay = 100;
constexpr double kSecinit = 3600.0;
// One-minute outputs over a day, both ends included.
constexpr int kDayMinutes = 1441;
// Normalised J2 of JGM-3, -sqrt(5) C(2,0).
const double kJ2 = std::sqrt(5.0) * 4.84165374886470e-04;

struct Trajectory {
    std::vector<double> t;
    std::vector<std::array<double, 6>> y;
    explicit Trajectory(int n) : t(n), y(n) {}
    double (*states())[6] { return reinterpret_cast<double (*)[6]>(y.data()); }
};

double distance(const double* a, const double* b) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// Kepler's solution written out here, apart from the library's element
// conversions: state after dt of the ellipse (a, e, i, node, w, M0).
void kepler_state(const double k[6], double gm, double dt, double s[6]) {
    const double n = std::sqrt(gm / (k[0] * k[0] * k[0]));
    const double m = k[5] * kDeg + n * dt;
    double ea = m;
    for (int it = 0; it < 30; ++it) ea -= (ea - k[1] * std::sin(ea) - m) / (1 - k[1] * std::cos(ea));
    const double b = k[0] * std::sqrt(1 - k[1] * k[1]);
    const double xp = k[0] * (std::cos(ea) - k[1]), yp = b * std::sin(ea);
    const double rate = n / (1 - k[1] * std::cos(ea));
    const double vxp = -k[0] * std::sin(ea) * rate, vyp = b * std::cos(ea) * rate;
    // Rz(-node) Rx(-i) Rz(-w) applied to the perifocal vectors.
    const auto place = [&](double x, double y, double* out) {
        const double cw = std::cos(k[4] * kDeg), sw = std::sin(k[4] * kDeg);
        const double x1 = cw * x - sw * y, y1 = sw * x + cw * y;
        const double ci = std::cos(k[2] * kDeg), si = std::sin(k[2] * kDeg);
        const double y2 = ci * y1, z2 = si * y1;
        const double cn = std::cos(k[3] * kDeg), sn = std::sin(k[3] * kDeg);
        out[0] = cn * x1 - sn * y2;
        out[1] = sn * x1 + cn * y2;
        out[2] = z2;
    };
    place(xp, yp, s);
    place(vxp, vyp, s + 3);
}

struct Term {
    int n, m;
    double c, s;
};
constexpr Term kJgm3[] = {
#include "sibling/orbit_engine/jgm3_coefficients.inc"
};

class PropagatorTest : public testing::Test {
protected:
    // Integrates the state y0 at kSecinit of the epoch day under the force
    // model, one output a minute.
    bool integrate_from(const double y0[6], const ForceModel& model, Trajectory& out) {
        EpochDay epoch;
        make_epoch_day(kYear, kDay, epoch);
        double t_fail = 0.0;
        return integrate_orbit(work.field, work.frames, epoch, model, kDefaultStep, kSecinit, y0,
                               static_cast<int>(out.t.size()), out.t.data(), out.states(), t_fail);
    }
    // The same from the Kepler state of kElements under the central term gm.
    bool integrate_kepler(double gm, const ForceModel& model, Trajectory& out) {
        double y0[6];
        kepler_state(kElements, gm, 0.0, y0);
        return integrate_from(y0, model, out);
    }

    std::unique_ptr<PropagatorWork> work_storage = std::make_unique<PropagatorWork>();
    PropagatorWork& work = *work_storage;
};

TEST_F(PropagatorTest, TwoBodyFollowsKeplerOverADay) {
    Trajectory out(kDayMinutes);
    ASSERT_TRUE(integrate_kepler(kFieldGM, ForceModel{0, 0, 0.0, false}, out));
    double worst = 0.0;
    for (int k = 0; k < kDayMinutes; k += 7) {
        double truth[6];
        kepler_state(kElements, kFieldGM, 60.0 * k, truth);
        worst = std::max(worst, distance(out.y[k].data(), truth));
        EXPECT_DOUBLE_EQ(out.t[k], kSecinit + 60.0 * k);
    }
    EXPECT_LT(worst, 1e-6);  // 1 mm
}

TEST_F(PropagatorTest, FieldMatchesTheClosedFormJ2Acceleration) {
    const double r[3] = {3000.0, -4000.0, 5000.0};
    double a[3];
    work.field.acceleration(2, 0, r, a);
    const double rr = std::hypot(r[0], r[1], r[2]);
    const double zr2 = r[2] * r[2] / (rr * rr);
    const double k = 1.5 * kJ2 * kFieldGM * kFieldRadius * kFieldRadius / std::pow(rr, 5);
    const double expected[3] = {-kFieldGM * r[0] / std::pow(rr, 3) - k * r[0] * (1 - 5 * zr2),
                                -kFieldGM * r[1] / std::pow(rr, 3) - k * r[1] * (1 - 5 * zr2),
                                -kFieldGM * r[2] / std::pow(rr, 3) - k * r[2] * (3 - 5 * zr2)};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], expected[i], 1e-15);
}

// Full-field acceleration against the numerical gradient of the potential
// summed here from normalised Legendre functions by the standard
// column recursion (independent of the field's V/W recursion).
TEST_F(PropagatorTest, FieldIsTheGradientOfTheJgm3Potential) {
    constexpr int kDegree = 36;
    const auto potential = [&](const double r[3]) {
        const double rr = std::hypot(r[0], r[1], r[2]);
        const double t = r[2] / rr, u = std::sqrt(1 - t * t);
        const double lon = std::atan2(r[1], r[0]);
        double p[kDegree + 1][kDegree + 1] = {};
        p[0][0] = 1.0;
        for (int m = 1; m <= kDegree; ++m) {
            p[m][m] = u * std::sqrt((2.0 * m + 1) / (2.0 * m) * (m == 1 ? 2.0 : 1.0)) * p[m - 1][m - 1];
        }
        for (int m = 0; m <= kDegree; ++m) {
            if (m + 1 <= kDegree) p[m + 1][m] = std::sqrt(2.0 * m + 3) * t * p[m][m];
            for (int n = m + 2; n <= kDegree; ++n) {
                const double a = std::sqrt((2.0 * n - 1) * (2.0 * n + 1) / ((n - m) * (n + m)));
                const double b = std::sqrt((2.0 * n + 1) * (n + m - 1) * (n - m - 1) /
                                           ((n - m) * (n + m) * (2.0 * n - 3)));
                p[n][m] = a * t * p[n - 1][m] - b * p[n - 2][m];
            }
        }
        double sum = 0.0;  // without the central term, which dominates rounding
        for (const Term& k : kJgm3) {
            sum += std::pow(kFieldRadius / rr, k.n) * p[k.n][k.m] *
                   (k.c * std::cos(k.m * lon) + k.s * std::sin(k.m * lon));
        }
        return kFieldGM / rr * sum;
    };
    const double points[][3] = {{7000.0, 0.0, 0.0}, {1200.0, -3500.0, 6000.0}, {-4000.0, 2500.0, -5200.0}};
    for (const auto& r : points) {
        double a[3], central[3];
        work.field.acceleration(kDegree, kDegree, r, a);
        work.field.acceleration(0, 0, r, central);
        for (int i = 0; i < 3; ++i) {
            constexpr double h = 0.03;  // km; differences good to 1e-15 km/s^2 here
            double rp[3] = {r[0], r[1], r[2]}, rm[3] = {r[0], r[1], r[2]};
            rp[i] += h;
            rm[i] -= h;
            // The degree-36 terms alone reach 1e-11 km/s^2.
            EXPECT_NEAR(a[i] - central[i], (potential(rp) - potential(rm)) / (2 * h), 1e-14) << i;
        }
    }
}

TEST_F(PropagatorTest, J2NodeDriftMatchesTheAnalyticRate) {
    Trajectory out(kDayMinutes);
    ASSERT_TRUE(integrate_kepler(kGe, ForceModel{2, 0, 0.0, false}, out));
    double start[6], end[6];
    int32_t ier = 0;
    vec2mean(out.y[0].data(), kFieldGM, kJ2, kElements, start, ier);
    ASSERT_EQ(ier, 0);
    vec2mean(out.y[kDayMinutes - 1].data(), kFieldGM, kJ2, kElements, end, ier);
    ASSERT_EQ(ier, 0);
    // Node rate -3/2 n J2 (R/p)^2 cos i with n the rate of the mean
    // anomaly, measured over the day: the Keplerian mean motion of the
    // mean a differs from it by a term of J2's order (6e-4 here).  The
    // rest is second order in J2 (2e-4 here).
    const double day = 86400.0;
    const double a = start[0], e = start[1], p = a * (1 - e * e);
    const double kepler_turn = std::sqrt(kFieldGM / (a * a * a)) * day / kDeg;
    const double turn = kepler_turn + std::remainder(end[5] - start[5] -
                                                         kepler_turn, 360.0);
    const double n = turn * kDeg / day;
    const double rate = -1.5 * n * kJ2 * std::pow(kFieldRadius / p, 2) * std::cos(start[2] * kDeg);
    const double drift = std::remainder(end[3] - start[3], 360.0) * kDeg / day;
    EXPECT_NEAR(drift / rate, 1.0, 1e-3);
}

TEST_F(PropagatorTest, FramesAgreeWithErfaCelestialToTerrestrial) {
    EpochDay epoch;
    make_epoch_day(kYear, kDay, epoch);
    const double g[3] = {0.3, -0.5, 0.81};  // a GCRS direction
    double in[6] = {}, ef[6];
    for (int i = 0; i < 3; ++i) {
        in[i] = epoch.npb0[i][0] * g[0] + epoch.npb0[i][1] * g[1] + epoch.npb0[i][2] * g[2];
    }
    const double jd0 = jd(kYear, 1, kDay) - 0.5;
    for (double t : {0.0, 43210.5, 86400.0 * 3 + 100.0}) {
        inertial_to_earth_fixed(kYear, kDay, t, in, ef);
        double rc2t[3][3], dat = 0.0;
        int iy, im, id;
        double fd;
        eraJd2cal(jd0, t / 86400.0, &iy, &im, &id, &fd);
        eraDat(iy, im, id, fd, &dat);
        eraC2t06a(jd0, t / 86400.0 + (dat + 32.184) / 86400.0, jd0, t / 86400.0, 0.0, 0.0, rc2t);
        for (int i = 0; i < 3; ++i) {
            const double expected = rc2t[i][0] * g[0] + rc2t[i][1] * g[1] + rc2t[i][2] * g[2];
            EXPECT_NEAR(ef[i], expected, 1e-9) << t;  // equinox- and CIO-based routes agree to 1e-9
        }
    }
}

TEST_F(PropagatorTest, FrameConversionsInvertAndRemoveTheEarthsRotation) {
    const double ef[6] = {7000.0, 100.0, -50.0, 0.001, 0.002, 7.5};
    double in[6], back[6];
    earth_fixed_to_inertial(kYear, kDay, 5000.0, ef, in);
    inertial_to_earth_fixed(kYear, kDay, 5000.0, in, back);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(back[i], ef[i], 1e-11);
    // A point at rest on the earth moves eastward at w r in inertial space.
    const double rest[6] = {6378.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    earth_fixed_to_inertial(kYear, kDay, 0.0, rest, in);
    EXPECT_NEAR(std::hypot(in[3], in[4], in[5]), kEarthRotationRate * 6378.0, 1e-12);
}

TEST_F(PropagatorTest, MeanElementsRoundTrip) {
    struct Case { double elem[6]; };
    const Case cases[] = {
        {{7077.7, 0.0011, 98.2, 100.0, 90.0, 30.0}},
        {{7077.7, 0.0, 98.2, 359.9, 0.0, 0.0}},      // circular
        {{6878.0, 0.02, 51.6, 10.0, 250.0, 181.0}},
        {{26560.0, 0.2, 55.0, 300.0, 30.0, 300.0}},
    };
    for (const Case& c : cases) {
        double osc[6], state[6], mean[6];
        mean_to_osculating(c.elem, kElementConstants, osc);
        elements_to_state(osc, kElementConstants.gm, state);
        int32_t ier = 1;
        vec2mean(state, kGe, kAj2, c.elem, mean, ier);
        ASSERT_EQ(ier, 0);
        EXPECT_NEAR(mean[0], c.elem[0], 1e-8);
        EXPECT_NEAR(mean[1], c.elem[1], 1e-11);
        EXPECT_NEAR(mean[2], c.elem[2], 1e-9);
        // Angles through the position they place: u and the node.
        EXPECT_NEAR(std::remainder(mean[3] - c.elem[3], 360.0), 0.0, 1e-9);
        EXPECT_NEAR(std::remainder(mean[4] + mean[5] - c.elem[4] - c.elem[5], 360.0), 0.0, 1e-9);
        // The short-period terms are of J2's size: about 10 km in a.
        EXPECT_GT(std::fabs(osc[0] - c.elem[0]), 0.1);
    }
}

// A state turned into mean elements and propagated by asaps arrives where
// the state itself, integrated directly, arrives a day later.
TEST_F(PropagatorTest, MeanElementsOfAStatePropagateLikeTheState) {
    double state[6];
    kepler_state(kElements, kGe, 0.0, state);
    double mean[6];
    int32_t ier = 1;
    vec2mean(state, kGe, kAj2, kElements, mean, ier);
    ASSERT_EQ(ier, 0);
    Trajectory by_elements(kDayMinutes), direct(kDayMinutes);
    asaps(work, 21, 21, 0, mean, kYear, kDay, kSecinit, kDayMinutes, 1.0, by_elements.t.data(),
          by_elements.states(), ier);
    ASSERT_EQ(ier, 0);
    ASSERT_TRUE(integrate_from(state, ForceModel{21, 21, 1.0, true}, direct));
    EXPECT_LT(distance(by_elements.y[0].data(), state), 1e-7);
    const int last = kDayMinutes - 1;
    EXPECT_LT(distance(by_elements.y[last].data(), direct.y[last].data()), 0.010);
}

// The one-minute output against a run with half the step and the field to
// degree 36: the integration and the truncation of the field at 21 cost
// metres at most over a day.
TEST_F(PropagatorTest, AsapsAgreesWithAFinerRun) {
    Trajectory coarse(kDayMinutes), fine(kDayMinutes);
    int32_t ier = 1;
    asaps(work, 21, 21, 0, kElements, kYear, kDay, kSecinit, kDayMinutes, 1.0, coarse.t.data(),
          coarse.states(), ier);
    ASSERT_EQ(ier, 0);
    ASSERT_TRUE(propagate_elements(work, ForceModel{36, 36, 1.0, true}, 15.0, kElements, kYear,
                                   kDay, kSecinit, kDayMinutes, fine.t.data(), fine.states()));
    double worst = 0.0;
    for (int k = 0; k < kDayMinutes; ++k)
        worst = std::max(worst, distance(coarse.y[k].data(), fine.y[k].data()));
    EXPECT_LT(worst, 0.050);
    EXPECT_GT(worst, 1e-6);  // the higher degrees do act
}


// asap_rot_int between the minutes of a Kepler orbit, on the time base of
// the next day, against Kepler's solution turned earth-fixed in full;
// asap_rots at the minutes likewise.
TEST_F(PropagatorTest, EarthFixedOrbitBetweenAndAtTheMinutes) {
    Trajectory grid(kDayMinutes);
    ASSERT_TRUE(integrate_kepler(kFieldGM, ForceModel{0, 0, 0.0, false}, grid));
    // Fixes of the next day, the grid running from 01:00 of the epoch day
    // to 01:00 of the next: on its first minute, between minutes, and in
    // its last minute.
    std::vector<double> gpsec = {kSecinit - 86400.0, 3599.9};
    for (double t = kSecinit + 3.7 - 86400.0; t < 3600.0; t += 997.3) gpsec.push_back(t);
    Trajectory fixes(static_cast<int>(gpsec.size()));
    asap_rot_int(work, kDayMinutes, kYear, kDay, grid.t.data(), grid.states(),
                 static_cast<int32_t>(gpsec.size()), kYear, kDay + 1, gpsec.data(), fixes.states());
    for (size_t n = 0; n < gpsec.size(); ++n) {
        const double t = gpsec[n] + 86400.0;
        double truth[6], ef[6];
        kepler_state(kElements, kFieldGM, t - kSecinit, truth);
        inertial_to_earth_fixed(kYear, kDay, t, truth, ef);
        EXPECT_LT(distance(fixes.y[n].data(), ef), 2e-6) << t;             // 2 mm
        EXPECT_LT(distance(fixes.y[n].data() + 3, ef + 3), 1e-9) << t;     // um/s
    }
    Trajectory rotated(kDayMinutes);
    asap_rots(kYear, kDay, grid.t.data(), grid.states(), kDayMinutes, rotated.states());
    for (int k = 0; k < kDayMinutes; k += 97) {
        double ef[6];
        inertial_to_earth_fixed(kYear, kDay, grid.t[k], grid.y[k].data(), ef);
        // The tabulated precession-nutation agrees with ERFA's to 3e-11 rad.
        EXPECT_LT(distance(rotated.y[k].data(), ef), 1e-6) << k;
        EXPECT_LT(distance(rotated.y[k].data() + 3, ef + 3), 1e-9) << k;
    }
}

// Along a day in the J2 field the mean semi-major axis holds still where
// the osculating one swings by J2's 9 km twice a revolution: what remains
// (30 m) is of second order in J2.  The other harmonics of the full field
// add about 200 m of their own.
TEST_F(PropagatorTest, MeanElementsHoldStillAlongTheOrbit) {
    Trajectory out(kDayMinutes);
    ASSERT_TRUE(propagate_elements(work, ForceModel{2, 0, 0.0, false}, kDefaultStep, kElements,
                                   kYear, kDay, kSecinit, kDayMinutes, out.t.data(), out.states()));
    int32_t ier = 1;
    double lo = 1e9, hi = 0.0, osc_lo = 1e9, osc_hi = 0.0;
    for (int k = 0; k < kDayMinutes; k += 3) {
        double mean[6], osc[6];
        vec2mean(out.y[k].data(), kGe, kAj2, kElements, mean, ier);
        ASSERT_EQ(ier, 0);
        ASSERT_TRUE(state_to_elements(out.y[k].data(), kGe, osc));
        lo = std::min(lo, mean[0]);
        hi = std::max(hi, mean[0]);
        osc_lo = std::min(osc_lo, osc[0]);
        osc_hi = std::max(osc_hi, osc[0]);
    }
    EXPECT_GT(osc_hi - osc_lo, 15.0);
    EXPECT_LT(hi - lo, 0.05);
}

}  // namespace
}  // namespace zuzivurez::sibling
