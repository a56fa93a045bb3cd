// Earth rotation and the sun, through ERFA.  Times are UTC, with the
// time scales and the earth-fixed frame of earth_frames.h (UT1 = UTC,
// polar motion ignored).
#pragma once

#include <cstdint>

namespace zuzivurez::sibling {

// Greenwich apparent sidereal angle, degrees in [0, 360), at year y and
// day of year `day` with its fraction (UT).
void gha2000(int32_t y, double day, double& gha);

// Earth-fixed unit vector to the sun (apparent geocentric) at year y, day
// of year doy and seconds of day sec (UT); rs the distance in km.
void l_sun(int32_t y, int32_t doy, double sec, float sun[3], double& rs);

// The same sun vector for the many nearby times of a segment's scan lines.
// The apparent direction in the true equator and equinox of date and the
// sidereal angle less the earth rotation angle are computed in full at the
// ends of the ten-minute interval that holds the time and interpolated
// linearly (the direction moves 0.04 degree in ten minutes, so the
// interpolation is good to about 1e-7 radian); the earth rotation angle,
// linear in time, is carried from the interval start.  A full computation costs about 100 microseconds, a call within
// the current interval a small fraction of one.
class SunEphemeris {
public:
    void direction(int32_t y, int32_t doy, double sec, float sun[3], double& rs);

private:
    struct Node {
        double true_of_date[3];   // unit vector
        double rotation_angle;    // earth rotation angle, radians
        double sidereal_offset;   // apparent sidereal angle less rotation angle, radians
        double distance_km;
    };
    static void compute_node(int32_t daynum, double sec, Node& node);
    static constexpr double kInterval = 600.0;  // seconds between full computations

    bool valid_ = false;
    int32_t year_ = 0, doy_ = 0;  // date of the last call
    int32_t daynum_ = 0;   // day number of the interval's day
    double start_ = 0.0;   // interval start, seconds of that day
    Node first_{}, last_{};
};

}  // namespace zuzivurez::sibling
