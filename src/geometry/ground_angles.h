// The view and sun angles at a ground point, as the pixels of the geoid's
// march and of an elevation model give them.
#pragma once

#include <cmath>

#include "geometry/folded_atan2.h"

namespace zuzivurez::geometry {

// The zenith angles and azimuths (clockwise from north) of the
// spacecraft and the sun, degrees.
struct GroundAngles {
    float senz, sena, solz, sola;
};

// At a point whose normal has the latitude and longitude of these sines
// and cosines, seen along d (unit, from the spacecraft) with the sun at
// s (unit).  Inlined, so that pixel loops stay vector code.
[[gnu::always_inline]] inline GroundAngles ground_angles(double sin_lat, double cos_lat,
                                                         double sin_lon, double cos_lon,
                                                         const double d[3], const double s[3],
                                                         double radeg) {
    const double ve = d[0] * sin_lon - d[1] * cos_lon;
    const double vn = d[0] * sin_lat * cos_lon + d[1] * sin_lat * sin_lon - d[2] * cos_lat;
    const double vu = -(d[0] * cos_lat * cos_lon + d[1] * cos_lat * sin_lon + d[2] * sin_lat);
    const double se = -s[0] * sin_lon + s[1] * cos_lon;
    const double sn = -s[0] * sin_lat * cos_lon - s[1] * sin_lat * sin_lon + s[2] * cos_lat;
    const double su = s[0] * cos_lat * cos_lon + s[1] * cos_lat * sin_lon + s[2] * sin_lat;
    return {static_cast<float>(atan2_folded(std::sqrt(ve * ve + vn * vn), vu) * radeg),
            static_cast<float>(atan2_folded(ve, vn) * radeg),
            static_cast<float>(atan2_folded(std::sqrt(se * se + sn * sn), su) * radeg),
            static_cast<float>(atan2_folded(se, sn) * radeg)};
}

}  // namespace zuzivurez::geometry
