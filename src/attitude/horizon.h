// The horizon-scanner model: from the smoothed widths and phases of the
// two scanners to the nadir direction in the spacecraft body frame,
// through the calibration table of "hs_cal.dat" and an oblate horizon
// surface that varies with the season (the polar component of the sun).
#pragma once

#include <cstdint>

#include "attitude/state.h"
#include "sibling/earth_time/constants.h"
#include "sibling/text_io/fortran_io.h"
#include "zuzivurez.h"

namespace zuzivurez::attitude {

// Reads "$NAVCTL/hs_cal.dat" into cal on the first call of the process
// (cal.hsload = 1); a table that is missing, short or malformed leaves
// cal.usable false after one message, and is not read again.
void load_calibration(Calibration& cal);

// Calibrated crossing angles xang (degrees) of the four channels from the
// measured ones xang1 (a negative angle is replaced by the angle + 360 in
// xang1): a four-point cubic through the table around the bracketing
// grid interval.  The table must be usable.
void earcal(const Calibration& cal, float xang1[kCalChannels], float xang[kCalChannels]);

// Angle between the geocentric nadir and the horizon at azimuth psi
// (radians, from north) for a spacecraft at distance r (km) and geocentric
// latitude sin sphi, cos cphi, on the horizon surface of the season sunz.
// False when the geometry has no horizon there.
struct HorizonSurface {
    double q, delta, p1, p2;
    bool angle(float psi, float& rho) const;
};
HorizonSurface horizon_surface(const sibling::GConst& g, float r, float pz, float sphi,
                               float cphi, float sunz);

// Nadir (unit vector, body frame) of one scan line from the scanners'
// (width, phase) wp1, wp2 (degrees) and flags fl1, fl2 (0 = usable), the
// yaw estimate (degrees), the spacecraft's earth-fixed pos (km) and vel
// (km/s) and sunz, the polar component of the earth-fixed sun vector.
// nadfl = 1 and a zero nadir when no scanner is usable, when the
// calibration table is not usable, or when the measurements admit no
// nadir.  unit68, when open, receives the horizon vectors and angles.
void earth(const sibling::GConst& g, Calibration& cal, const float pos[3], const float vel[3],
           const float wp1[2], int32_t fl1, const float wp2[2], int32_t fl2, float yaw,
           const navctl& ctl, float nadir[3], int32_t& nadfl, float sunz,
           fio::RecordWriter& unit68);

}  // namespace zuzivurez::attitude
