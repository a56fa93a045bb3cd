#include "simulator/truth.h"

#include <erfa.h>
#include <erfam.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "orbit/sgp4.h"
#include "simulator/tle.h"
#include "sibling/earth_time/constants.h"
#include "sibling/earth_time/daynum.h"
#include "sibling/earth_time/earth_frames.h"
#include "sibling/numeric/angles.h"
#include "sibling/orbit_engine/propagator.h"

namespace zuzivurez::simulator {
namespace {

using sibling::kRadiansPerDegree;
constexpr double kDay = sibling::kSecondsPerDay;
constexpr double kAuKm = 149597870.7;
constexpr double kMu = 398600.4418;  // km^3/s^2
constexpr double kJ2 = 1.08263e-3;
constexpr double kRe = sibling::kWgs84EquatorialRadius;  // km
constexpr double kRp = sibling::kWgs84PolarRadius;      // km
// The node of a sun-synchronous orbit turns once per tropical year.
constexpr double kSunSynchronousRate = 2.0 * std::numbers::pi / (365.2421897 * kDay);
// Seconds between the sun ephemeris nodes.
constexpr double kSunNodeInterval = 60.0;

// Truth orbits: the propagator's one-minute states interpolated by a
// Lagrange polynomial through this many of them (micrometre accuracy for
// low orbits).
constexpr double kStateInterval = 60.0;  // s
constexpr int kLagrangePoints = 10;
// High-fidelity force model: full field, sun and moon, drag, 10-s steps.
constexpr int kTruthDegree = 36;
constexpr double kTruthStep = 10.0;
constexpr double kTruthDrag = 1.0;

void tt_julian(double jd1, double jd2, double& tt1, double& tt2) {
    tt1 = jd1;
    tt2 = jd2 + sibling::tt_minus_utc_days(jd1, jd2);
}

// Geocentric geometric sun in the GCRS, km.
void sun_gcrs(double tt1, double tt2, double out[3]) {
    double pvh[2][3], pvb[2][3];
    eraEpv00(tt1, tt2, pvh, pvb);
    for (int k = 0; k < 3; ++k) out[k] = -pvh[0][k] * kAuKm;
}

// Geocentric apparent direction of the sun in the GCRS (unit): the sun's
// barycentric place when its light left it (one light time of the
// geometric distance earlier; the sun moves some 13 m/s about the
// barycentre), seen from the geocentre, then the annual aberration of
// the earth's barycentric velocity (with the term of the sun's potential).
void apparent_sun_gcrs(double tt1, double tt2, double out[3]) {
    double earth_helio[2][3], earth_bary[2][3];
    eraEpv00(tt1, tt2, earth_helio, earth_bary);
    const double light_time_days = eraPm(earth_helio[0]) * ERFA_AULT / kDay;
    double emitted_helio[2][3], emitted_bary[2][3];
    eraEpv00(tt1, tt2 - light_time_days, emitted_helio, emitted_bary);
    double toward_sun[3];
    for (int k = 0; k < 3; ++k)
        toward_sun[k] = (emitted_bary[0][k] - emitted_helio[0][k]) - earth_bary[0][k];
    double distance_au = 0.0, direction[3];
    eraPn(toward_sun, &distance_au, direction);
    double v[3];
    for (int k = 0; k < 3; ++k) v[k] = earth_bary[1][k] / ERFA_DC;
    const double bm1 = std::sqrt(1.0 - eraPdp(v, v));
    eraAb(direction, v, distance_au, bm1, out);
}

// Rotation by angle about z of a frame (vectors of the old frame into the new).
void rot_z(double angle, const double in[3], double out[3]) {
    const double c = std::cos(angle), s = std::sin(angle);
    out[0] = c * in[0] + s * in[1];
    out[1] = -s * in[0] + c * in[1];
    out[2] = in[2];
}

class NumericalOrbit final : public OrbitTruth {
public:
    bool build(const Options& o, int32_t day_number, double t_epoch, double t_end) {
        generated_elements(o, day_number, t_epoch, elem_);
        epoch_day_ = day_number + static_cast<int32_t>(std::floor(t_epoch / kDay));
        day_offset_ = (epoch_day_ - day_number) * kDay;
        sibling::jdate(epoch_day_, year_, doy_);
        const double secinit = t_epoch - day_offset_;
        nstp_ =
            static_cast<int>(std::ceil((t_end - t_epoch) / kStateInterval)) + kLagrangePoints + 2;
        work_ = std::make_unique<sibling::PropagatorWork>();
        tsap_.resize(static_cast<std::size_t>(nstp_));
        asap_.resize(static_cast<std::size_t>(nstp_));
        const sibling::ForceModel model{kTruthDegree, kTruthDegree, kTruthDrag * o.density_factor,
                                        true};
        if (!sibling::propagate_elements(*work_, model, kTruthStep, elem_, year_, doy_, secinit,
                                         nstp_, tsap_.data(),
                                         reinterpret_cast<double(*)[6]>(asap_.data())))
            return false;
        sibling::EpochDay epoch;
        sibling::make_epoch_day(year_, doy_, epoch);
        frames_.build(epoch, tsap_.front(), tsap_.back());
        return true;
    }

    void state(double t, double ef[6]) override {
        const double te = t - day_offset_;  // seconds of the epoch day
        int first = static_cast<int>(std::floor((te - tsap_[0]) / kStateInterval)) -
                    kLagrangePoints / 2 + 1;
        first = std::clamp(first, 0, nstp_ - kLagrangePoints);
        double in[6] = {0, 0, 0, 0, 0, 0};
        for (int j = 0; j < kLagrangePoints; ++j) {
            double w = 1.0;
            for (int m = 0; m < kLagrangePoints; ++m)
                if (m != j) w *= (te - tsap_[first + m]) / (tsap_[first + j] - tsap_[first + m]);
            for (int c = 0; c < 6; ++c) in[c] += w * asap_[static_cast<std::size_t>(first + j)][c];
        }
        double rot[3][3];
        frames_.rotation(te, rot);
        sibling::rotate_to_earth_fixed(rot, in, ef);
    }

    const char* model() const override {
        return "numerical propagator: geopotential degree and order 36, sun and moon, drag "
               "(drag coefficient 1), 10-s steps";
    }

private:
    double elem_[6] = {};
    int32_t epoch_day_ = 0, year_ = 0, doy_ = 0;
    double day_offset_ = 0.0;
    int nstp_ = 0;
    std::unique_ptr<sibling::PropagatorWork> work_;
    std::vector<double> tsap_;
    std::vector<std::array<double, 6>> asap_;
    sibling::FrameTable frames_;
};

// SGP4 states are in the true equator, mean equinox frame of date; the
// earth-fixed frame follows by the mean sidereal angle.
class Sgp4Orbit final : public OrbitTruth {
public:
    bool build(const Options& o, int32_t day_number, double t_first, double t_last,
               std::string& error) {
        day_number_ = day_number;
        if (!sgp4_.init(o.tle_line1, o.tle_line2, error)) return false;
        // The model must hold over the whole span, checked minute by minute.
        for (double t = t_first; t < t_last + 60.0; t += 60.0) {
            double jd1, jd2, r[3], v[3];
            utc_julian(day_number_, std::min(t, t_last), jd1, jd2);
            if (sgp4_.propagate(minutes_from_epoch(jd1, jd2), r, v) != orbit::Sgp4::ok) {
                error = "the element set's orbit decays or breaks down during the pass";
                return false;
            }
        }
        return true;
    }

    void state(double t, double ef[6]) override {
        double jd1, jd2;
        utc_julian(day_number_, t, jd1, jd2);
        double teme[6] = {0, 0, 0, 0, 0, 0};
        sgp4_.propagate(minutes_from_epoch(jd1, jd2), teme, teme + 3);
        sibling::teme_to_earth_fixed(jd1, jd2, teme, ef);
    }

    const char* model() const override { return "SGP4 of the two-line element set"; }

private:
    double minutes_from_epoch(double jd1, double jd2) const {
        return ((jd1 - sgp4_.epoch_jd1()) + (jd2 - sgp4_.epoch_jd2())) * sibling::kMinutesPerDay;
    }

    int32_t day_number_ = 0;
    orbit::Sgp4 sgp4_;
};

}  // namespace

void utc_julian(int32_t day_number, double t, double& jd1, double& jd2) {
    const double whole = std::floor(t / kDay);
    jd1 = static_cast<double>(day_number) - 0.5 + whole;
    jd2 = (t - whole * kDay) / kDay;
}

const SunModel::Node& SunModel::node(int64_t k) {
    auto it = nodes_.find(k);
    if (it != nodes_.end()) return it->second;
    double jd1, jd2, tt1, tt2;
    utc_julian(day_number_, static_cast<double>(k) * kSunNodeInterval, jd1, jd2);
    tt_julian(jd1, jd2, tt1, tt2);
    double geometric[3], apparent[3], rnpb[3][3], x, y, rc2i[3][3];
    sun_gcrs(tt1, tt2, geometric);
    apparent_sun_gcrs(tt1, tt2, apparent);
    eraPnm06a(tt1, tt2, rnpb);
    eraBpn2xy(rnpb, &x, &y);
    eraC2ixys(x, y, eraS06(tt1, tt2, x, y), rc2i);
    Node n{};
    eraRxp(rc2i, geometric, n.geometric_cirs);
    eraRxp(rc2i, apparent, n.apparent_cirs);
    unit(n.geometric_cirs);
    unit(n.apparent_cirs);
    return nodes_.emplace(k, n).first->second;
}

void SunModel::directions(double t, double geometric_ef[3], double apparent_ef[3]) {
    const auto k = static_cast<int64_t>(std::floor(t / kSunNodeInterval));
    const Node& a = node(k);
    const Node& b = node(k + 1);
    const double f = t / kSunNodeInterval - static_cast<double>(k);
    double jd1, jd2;
    utc_julian(day_number_, t, jd1, jd2);
    const double rotation_angle = eraEra00(jd1, jd2);
    const auto to_earth_fixed = [&](const double(&from)[3], const double(&to)[3], double ef[3]) {
        double cirs[3];
        for (int c = 0; c < 3; ++c) cirs[c] = from[c] + f * (to[c] - from[c]);
        unit(cirs);
        rot_z(rotation_angle, cirs, ef);
    };
    to_earth_fixed(a.geometric_cirs, b.geometric_cirs, geometric_ef);
    to_earth_fixed(a.apparent_cirs, b.apparent_cirs, apparent_ef);
}

double sun_synchronous_inclination(double a, double e) {
    const double p = a * (1.0 - e * e);
    const double n = std::sqrt(kMu / (a * a * a));
    const double c = -kSunSynchronousRate / (1.5 * n * kJ2 * (kRe / p) * (kRe / p));
    return std::acos(std::clamp(c, -1.0, 1.0)) / kRadiansPerDegree;
}

void generated_elements(const Options& o, int32_t day_number, double t_epoch, double elem[6]) {
    const double a = kRe + o.altitude_km;
    const double incl = o.inclination_deg > 0.0 ? o.inclination_deg
                                                : sun_synchronous_inclination(a, o.eccentricity);
    // The node lies node_local_time_h hours of solar time from the sun's
    // right ascension in the true equator and equinox of the epoch.
    double jd1, jd2, tt1, tt2, gcrs[3], rnpb[3][3], tod[3];
    utc_julian(day_number, t_epoch, jd1, jd2);
    tt_julian(jd1, jd2, tt1, tt2);
    sun_gcrs(tt1, tt2, gcrs);
    eraPnm06a(tt1, tt2, rnpb);
    for (int r = 0; r < 3; ++r)
        tod[r] = rnpb[r][0] * gcrs[0] + rnpb[r][1] * gcrs[1] + rnpb[r][2] * gcrs[2];
    const double sun_ra = std::atan2(tod[1], tod[0]) / kRadiansPerDegree;
    const double node = sun_ra + (o.node_local_time_h - 12.0) * 15.0;
    // Frozen perigee at 90 degrees; the argument of latitude is the one
    // given at the orbit epoch, or, without one, the one given at the
    // start carried back to the epoch at its secular rate: the mean motion
    // and the J2 rates of mean anomaly and perigee (together 0.1 per cent
    // off the mean motion, 44 degrees over a week).
    const double perigee = 90.0;
    const double lead = o.orbit_epoch ? 0.0 : o.element_epoch_lead_s;
    const double n = std::sqrt(kMu / (a * a * a));
    const double p = a * (1.0 - o.eccentricity * o.eccentricity);
    const double j2_factor = 1.5 * kJ2 * (kRe / p) * (kRe / p);
    const double sin2_incl =
        std::sin(incl * kRadiansPerDegree) * std::sin(incl * kRadiansPerDegree);
    const double anomaly_rate =
        n * (1.0 + j2_factor * std::sqrt(1.0 - o.eccentricity * o.eccentricity) *
                       (1.0 - 1.5 * sin2_incl));
    const double perigee_rate = n * j2_factor * (2.0 - 2.5 * sin2_incl);
    const double u_epoch =
        o.latitude_argument_deg - (anomaly_rate + perigee_rate) * lead / kRadiansPerDegree;
    auto wrap = [](double d) { return d - 360.0 * std::floor(d / 360.0); };
    elem[0] = a;
    elem[1] = o.eccentricity;
    elem[2] = incl;
    elem[3] = wrap(node);
    elem[4] = perigee;
    elem[5] = wrap(u_epoch - perigee);
}

std::unique_ptr<OrbitTruth> make_orbit(const Options& o, int32_t day_number, std::string& error) {
    // The sensors measure up to 10 s before a frame; GPS solutions lie
    // before the tags: the truth starts at the element epoch and runs
    // two minutes past the last line.  A generated orbit starts at its
    // orbit epoch and runs on over the day after the element epoch, to
    // which the element set is fitted.
    const double pass_end = o.start_sec + o.duration + 120.0;
    if (!o.tle_line1.empty()) {
        auto orbit = std::make_unique<Sgp4Orbit>();
        if (!orbit->build(o, day_number, element_epoch(o), pass_end, error)) return nullptr;
        return orbit;
    }
    auto orbit = std::make_unique<NumericalOrbit>();
    if (!orbit->build(o, day_number, orbit_epoch(o),
                      std::max(pass_end, element_epoch(o) + kTleFitSpan))) {
        error = "the numerical propagation of the orbit failed (the orbit decays)";
        return nullptr;
    }
    return orbit;
}

void attitude_at(const Options& o, double t_from_start, double ypr[3]) {
    for (int k = 0; k < 3; ++k)
        ypr[k] = o.attitude_bias_deg[k] +
                 o.attitude_amplitude_deg[k] *
                     std::sin(2.0 * std::numbers::pi * t_from_start / o.attitude_period_s[k]);
}

Tilt tilt_at(const Options& o, const SensorGeometry& g, double t) {
    // A positive tilt turns the sensor toward the orbit frame's second
    // axis, which points against the flight: fixed state 1 (+20 degrees)
    // looks aft, state 2 (-20 degrees) looks ahead.
    auto code = [](TiltState s) { return s == TiltState::nadir ? 0 : s == TiltState::aft ? 1 : 2; };
    auto nominal = [&](TiltState s) {
        const int c = code(s);
        return c == 0 ? 0.0 : g.tiltfix_deg[c - 1];
    };
    // Walk the moves; a move begun before the last one ended starts where
    // the instrument then is.
    double angle = nominal(o.tilt_initial);
    int state = code(o.tilt_initial);
    for (std::size_t m = 0; m < o.tilt_moves.size(); ++m) {
        const TiltStep& step = o.tilt_moves[m];
        if (t < step.at) break;
        const double target = nominal(step.target);
        const double span = std::fabs(target - angle) / o.tilt_rate_deg_s;
        const double until = m + 1 < o.tilt_moves.size() ? std::min(t, o.tilt_moves[m + 1].at) : t;
        const double moved = until - step.at;
        if (moved < span) {
            angle += std::copysign(o.tilt_rate_deg_s * moved, target - angle);
            state = 3;
        } else {
            angle = target;
            state = code(step.target);
        }
    }
    return {angle, state};
}

bool meets_ellipsoid(const double pos[3], const double dir[3], double a, double b) {
    const double p[3] = {pos[0] / a, pos[1] / a, pos[2] / b};
    const double d[3] = {dir[0] / a, dir[1] / a, dir[2] / b};
    const double pd = dot(p, d), dd = dot(d, d), pp = dot(p, p);
    return pd < 0.0 && pd * pd - dd * (pp - 1.0) > 0.0;
}

bool look_point(const double pos[3], const double look[3], double& lat, double& lon) {
    const double p[3] = {pos[0] / kRe, pos[1] / kRe, pos[2] / kRp};
    const double d[3] = {look[0] / kRe, look[1] / kRe, look[2] / kRp};
    const double pd = dot(p, d), dd = dot(d, d), pp = dot(p, p);
    const double disc = pd * pd - dd * (pp - 1.0);
    if (pd >= 0.0 || disc <= 0.0) return false;
    const double s = (-pd - std::sqrt(disc)) / dd;
    // ERFA's geodetic conversion works in metres.
    double x_m[3];
    for (int k = 0; k < 3; ++k) x_m[k] = 1000.0 * (pos[k] + s * look[k]);
    double elong, phi, height;
    if (eraGc2gd(ERFA_WGS84, x_m, &elong, &phi, &height) != 0) return false;
    lat = phi / kRadiansPerDegree;
    lon = elong / kRadiansPerDegree;
    return true;
}

void instant_at(OrbitTruth& orbit, SunModel& sun, const Options& o, double t_start, double t,
                Instant& out) {
    orbit.state(t, out.ef);
    attitude_at(o, t - t_start, out.ypr);
    Mat3 orb, att;
    orbit_frame(out.ef, out.ef + 3, orb);
    attitude_matrix(out.ypr, att);
    mat_mul(att, orb, out.body);
    double geometric_sun[3];
    sun.directions(t, geometric_sun, out.sun_ef);
    mat_vec(out.body, out.sun_ef, out.sun_body);
    double down[3] = {-out.ef[0], -out.ef[1], -out.ef[2]};
    unit(down);
    mat_vec(out.body, down, out.nadir_body);
    // The earth's shadow is cast along the geometric line to the sun.
    out.sunlit = !meets_ellipsoid(out.ef, geometric_sun, kRe, kRp);
}

}  // namespace zuzivurez::simulator
