// The true state of the simulated spacecraft at any time of the pass:
// orbit, attitude, instrument tilt, the sun.  Times are seconds from
// 00:00 UTC of the pass's start day (they pass 86400 after midnight).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "simulator/geometry.h"
#include "simulator/options.h"

namespace zuzivurez::simulator {

// Directions of the sun in the earth-fixed frame, through ERFA: the
// geocentric sun of the barycentric ephemeris, geometric (the line the
// earth's shadow lies along) and apparent (light time and annual
// aberration: what a sun sensor sees), rotated into the intermediate
// frame of date (IAU 2006/2000A) at nodes one minute apart and
// interpolated, then by the exact earth rotation angle into the
// earth-fixed frame (UT1 = UTC, polar motion ignored, as the navigation
// takes them).  Both unit vectors.
class SunModel {
public:
    explicit SunModel(int32_t day_number) : day_number_(day_number) {}
    void directions(double t, double geometric_ef[3], double apparent_ef[3]);

private:
    struct Node {
        double geometric_cirs[3];  // unit vectors
        double apparent_cirs[3];
    };
    const Node& node(int64_t k);
    int32_t day_number_;
    std::map<int64_t, Node> nodes_;
};

// UTC Julian date of t as two parts.
void utc_julian(int32_t day_number, double t, double& jd1, double& jd2);

// Orbit truth, earth-fixed position (km) and velocity relative to the
// rotating earth (km/s).
class OrbitTruth {
public:
    virtual ~OrbitTruth() = default;
    virtual void state(double t, double ef[6]) = 0;
    virtual const char* model() const = 0;
};

// The orbit of the options: SGP4 of the two-line element set, or the
// numerical propagator at high fidelity from mean elements built from
// altitude, inclination, eccentricity and node time.  Null with a reason
// in `error` when it cannot be built.
std::unique_ptr<OrbitTruth> make_orbit(const Options& o, int32_t day_number, std::string& error);

// The mean elements of a generated orbit at the epoch t_epoch (degrees,
// km; the propagator's element order), for truth.json.
void generated_elements(const Options& o, int32_t day_number, double t_epoch, double elem[6]);

// Sun-synchronous inclination (degrees) of a near-circular orbit of
// semi-major axis a (km) and eccentricity e.
double sun_synchronous_inclination(double a, double e);

// Attitude (yaw, roll, pitch, degrees) at t.
void attitude_at(const Options& o, double t_from_start, double ypr[3]);

// Tilt of the instrument at t: its angle and state (0 nadir, 1 aft,
// 2 fore, 3 moving).
struct Tilt {
    double angle_deg = 0.0;
    int state = 0;
};
Tilt tilt_at(const Options& o, const SensorGeometry& g, double t_from_start);

// Everything of one instant the truth table and the sensors need.
struct Instant {
    double ef[6];      // earth-fixed state
    double ypr[3];     // degrees
    Mat3 body;         // earth-fixed -> body
    double sun_ef[3];  // apparent, unit
    double sun_body[3];
    double nadir_body[3];  // geocentric nadir
    bool sunlit;
};

// The instant t of the pass.
void instant_at(OrbitTruth& orbit, SunModel& sun, const Options& o, double t_start, double t,
                Instant& out);

// Whether the straight line from pos towards the unit vector dir meets
// the WGS84 ellipsoid in front of pos.
bool meets_ellipsoid(const double pos[3], const double dir[3], double a, double b);

// Geodetic latitude and longitude (degrees) of the point where the look
// direction (earth-fixed unit vector) from pos meets the WGS84
// ellipsoid; false when it misses.
bool look_point(const double pos[3], const double look[3], double& lat, double& lon);

}  // namespace zuzivurez::simulator
