#include "sibling/orbit_engine/lunisolar.h"

#include <erfa.h>
#include <erfam.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

// The analytic series against ERFA's ephemerides (the earth of VSOP87 and
// the moon of Meeus's full series), every 13.3 days from 1995 to 2030 so
// that every phase of the moon, its perigee and its node is met, at the
// accuracy the series are known for.

namespace zuzivurez::sibling {
namespace {

constexpr double kKmPerAu = ERFA_DAU / 1000.0;
constexpr double kJ2000 = 2451545.0;
constexpr double kObliquity = 23.43929111 * ERFA_DD2R;
// The sun's series holds the longitude of perihelion fixed; against the
// fixed equinox of J2000 it advances 0.3225 degree a century, so the
// series' sun falls behind by that much (12 arcseconds a year).
constexpr double kPerihelionAdvance = 0.3225 * ERFA_DD2R;  // rad per century

struct Worst {
    double longitude_arcmin = 0.0;
    double latitude_arcmin = 0.0;
    double direction_arcmin = 0.0;
    double distance_rel = 0.0;
};

// Ecliptic longitude and latitude of an equatorial J2000 vector.
void ecliptic(double r[3], double& lon, double& lat) {
    double rm[3][3], e[3];
    eraIr(rm);
    eraRx(kObliquity, rm);
    eraRxp(rm, r, e);
    eraC2s(e, &lon, &lat);
}

template <class Series, class Reference>
Worst compare(Series series, Reference reference, double drift) {
    Worst w;
    for (double day = -1826.0; day < 11000.0; day += 13.3) {
        const double t = day / 36525.0;
        double r[3], truth[3];
        series(t, r);
        reference(day, truth);
        double lon, lat, tlon, tlat;
        ecliptic(r, lon, lat);
        ecliptic(truth, tlon, tlat);
        const double dlon = std::fabs(eraAnpm(lon - tlon + drift * t)) * ERFA_DR2D * 60.0;
        w.longitude_arcmin = std::max(w.longitude_arcmin, dlon);
        w.latitude_arcmin = std::max(w.latitude_arcmin, std::fabs(lat - tlat) * ERFA_DR2D * 60.0);
        w.direction_arcmin = std::max(w.direction_arcmin, eraSepp(r, truth) * ERFA_DR2D * 60.0);
        w.distance_rel = std::max(w.distance_rel, std::fabs(eraPm(r) / eraPm(truth) - 1.0));
    }
    return w;
}

TEST(Lunisolar, SunWithinAnArcminuteBesideThePerihelionAdvance) {
    const Worst w = compare(
        sun_position,
        [](double day, double truth[3]) {
            double pvh[2][3], pvb[2][3];
            eraEpv00(kJ2000, day, pvh, pvb);
            for (int i = 0; i < 3; ++i) truth[i] = -pvh[0][i] * kKmPerAu;
        },
        kPerihelionAdvance);
    EXPECT_LT(w.longitude_arcmin, 1.0);
    EXPECT_LT(w.latitude_arcmin, 0.5);  // on the ecliptic of J2000, which the true one leaves slowly
    EXPECT_LT(w.distance_rel, 1e-3);
}

TEST(Lunisolar, MoonWithinAFewArcminutes) {
    const Worst w = compare(
        moon_position,
        [](double day, double truth[3]) {
            double pv[2][3];
            eraMoon98(kJ2000, day, pv);
            for (int i = 0; i < 3; ++i) truth[i] = pv[0][i] * kKmPerAu;
        },
        0.0);
    EXPECT_LT(w.longitude_arcmin, 5.0);
    EXPECT_LT(w.latitude_arcmin, 1.0);  // measured 0.86
    EXPECT_LT(w.direction_arcmin, 5.0);
    EXPECT_LT(w.distance_rel, 1.5e-3);  // about 600 km
}

}  // namespace
}  // namespace zuzivurez::sibling
