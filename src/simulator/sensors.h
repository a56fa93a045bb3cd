// Forward models of the attitude sensors and the tilt telemetry: what
// each instrument reports for a known geometry.
#pragma once

#include "simulator/geometry.h"
#include "simulator/options.h"

namespace zuzivurez::simulator {

// The value a sun sensor reports for both angles when it does not see the
// sun: outside every accepted limit.
constexpr float kSunNotSeen = 99.0f;

// Sun sensor s (0..2): the two angles as telemetered for the body-frame
// sun direction sun_body, or false when the sun lies outside the sensor's
// field of view (the boresight component not positive, or a tangent
// beyond fov_tangent) or the spacecraft is in the earth's shadow.
bool sun_angles(const SensorGeometry& g, int s, const double sun_body[3], bool sunlit,
                double fov_tangent, double angles[2]);

// The surface whose horizon the scanners see, in the earth-fixed frame:
// an ellipsoid of revolution with equatorial radius a, polar radius b,
// centred on the polar axis at height zc.
struct HorizonEllipsoid {
    double a, b, zc;
};
// The navigation's oblate horizon surface for the polar component sunz of
// the earth-fixed sun direction, or WGS84 raised by height_km.
HorizonEllipsoid horizon_surface(HorizonSurface kind, double sunz, double height_km);

// Horizon scanner s (0..1): width and phase (degrees, phase in [0, 360))
// of the arc of its scan cone that sees the surface, from the
// geometric tangency of the cone with it, found by root finding in the
// cone's azimuth.  body maps earth-fixed vectors into the body frame.
// False when the cone does not cross the horizon twice.
bool horizon_width_phase(const SensorGeometry& g, int s, const double pos[3], const Mat3 body,
                         const HorizonEllipsoid& surface, double& width, double& phase);

// The tilt linkage: angle (degrees) of the raw readings value22 and
// value23, and the readings for an angle.  The readings follow one path
// through the readings plane on which the angle rises monotonically from
// about -20.07 to +19.90 degrees; angles beyond reach get the path's end.
double linkage_angle(double value22, double value23);
void tilt_readings(double angle, double& value22, double& value23);

}  // namespace zuzivurez::simulator
