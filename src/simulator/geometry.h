// The spacecraft's sensor geometry that the simulator assumes and writes
// into "navctl.dat", and the small frame algebra of its forward models
// (double precision, matrices as m[row][column]).
#pragma once

namespace zuzivurez::simulator {

using Mat3 = double[3][3];

struct SensorGeometry {
    // Columns: the sensor axes in body coordinates (axis 1 = boresight).
    double sunmat[3][3][3];  // [sensor][row][column]
    double sunscl[3][2];     // scale of angle k of sensor s
    double sunbias[3][2];
    // Columns: scanner axes in body coordinates (axis 3 = cone axis,
    // axis 1 = phase 0).
    double hsmat[2][3][3];
    double hscone_deg[2];
    double tiltfix_deg[2];  // nominal angles of fixed states 1 and 2
    double tiltaxis[3];     // in the instrument frame
};

// The geometry of the default settings: sun sensors to the zenith, aft
// and ahead, horizon scanners about +pitch and -pitch with 45-degree
// cones, tilt states at +20 (aft) and -20 degrees (fore) about the pitch
// axis.
const SensorGeometry& default_geometry();

void mat_vec(const Mat3 m, const double v[3], double out[3]);
void mat_t_vec(const Mat3 m, const double v[3], double out[3]);  // transpose(m) . v
void mat_mul(const Mat3 a, const Mat3 b, Mat3 c);                // c = a . b
double dot(const double a[3], const double b[3]);
void cross(const double a[3], const double b[3], double c[3]);
double norm(const double a[3]);
void unit(double a[3]);
// Angle between two vectors, degrees (accurate also for small angles).
double angle_deg(const double a[3], const double b[3]);

// Orbit frame of an earth-fixed state: rows x (towards nadir, along the
// ellipsoid normal below the spacecraft scaled back to the geocentric
// direction with height, as the navigation defines it), z (normal to the
// orbit plane: inertial velocity x nadir, the orbital angular momentum),
// y = z x x (along the track).
// Maps earth-fixed vectors into the orbit frame.
void orbit_frame(const double pos[3], const double vel_earth_fixed[3], Mat3 m);

// Attitude matrix of yaw, roll, pitch (degrees): X(yaw) Y(roll) Z(pitch),
// orbit frame to body frame, with the navigation's sign conventions.
void attitude_matrix(const double ypr_deg[3], Mat3 m);

// Frame rotation by ang (degrees) about the unit axis e: maps vectors of
// a frame into the frame turned by +ang about e.
void frame_rotation(const double e[3], double ang_deg, Mat3 m);

}  // namespace zuzivurez::simulator
