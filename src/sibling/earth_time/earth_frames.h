// The inertial frame of an element set and its rotation into the
// earth-fixed frame; the time scales of the sibling layer.
//
// The inertial frame of elements whose epoch day is (year, day of year)
// is the true equator and equinox of 00:00 UTC of that day, z along the
// earth's axis; times count seconds from that instant (they may exceed
// 86400).  States are km and km/s.  The earth-fixed frame at time t
// follows from it by precession-nutation (IAU 2006/2000A) from the
// epoch-day instant to t and the Greenwich apparent sidereal angle at t;
// polar motion is ignored.  Velocities in the earth-fixed frame are
// relative to the rotating earth (kEarthRotationRate about the z axis).
//
// Time scales: the years, days and seconds passed in are UTC.  UT1 is
// taken equal to UTC (the difference, below 0.9 s, moves the sidereal
// angle by less than 0.004 degrees), TT = UTC + (TAI - UTC) (leap
// seconds, from ERFA's table) + 32.184 s, and TDB equal to TT.  gha2000
// and the sun's direction (astro.h) use the same convention, so that
// every conversion agrees with them.
#pragma once

#include <cstdint>

#include "sibling/earth_time/constants.h"
#include "sibling/earth_time/daynum.h"

namespace zuzivurez::sibling {

// TT - UTC (days) at the UTC Julian date jd1 + jd2.  Dates outside ERFA's
// leap-second table (before 1960) take TAI - UTC = 0: the offset only
// moves precession-nutation and the ephemerides, by far less than they
// resolve.
double tt_minus_utc_days(double jd1, double jd2);

// Epoch day of an inertial frame: the Julian date of its 00:00 UTC and
// the precession-nutation matrix (GCRS to true of date) of that instant.
struct EpochDay {
    double jd0 = 0.0;
    double npb0[3][3] = {};
};
void make_epoch_day(int32_t year, int32_t day_of_year, EpochDay& epoch);

// Rotation inertial -> earth-fixed at t seconds from 00:00 of the epoch
// day, computed in full through ERFA (about 30 microseconds).
void earth_rotation(const EpochDay& epoch, double t, double rot[3][3]);

// Applies the rotation rot of time t to a state: positions and
// velocities, with the earth's rotation removed from the velocity
// (forward) or added back (inverse).
void rotate_to_earth_fixed(const double rot[3][3], const double in[6], double out[6]);
// A state of the true equator, mean equinox frame of the UTC Julian date
// jd1 + jd2 (the frame of two-line element sets) in the earth-fixed
// frame: turned by the mean sidereal angle (IAU 2006, UT1 = UTC), so that
// it agrees with the rotation above; velocity relative to the rotating
// earth.
void teme_to_earth_fixed(double jd1, double jd2, const double teme[6], double ef[6]);
void rotate_to_inertial(const double rot[3][3], const double ef[6], double in[6]);

// A state of the inertial frame of epoch day (iyinit, idinit) at t
// seconds from its 00:00 to the earth-fixed frame, and back, rotated in
// full (earth_rotation).
void inertial_to_earth_fixed(int32_t iyinit, int32_t idinit, double t, const double in[6],
                             double out[6]);
void earth_fixed_to_inertial(int32_t iyinit, int32_t idinit, double t, const double ef[6],
                             double in[6]);

// The same rotation for many times of one span: the slowly varying part
// (precession-nutation since the epoch day and the equation of the
// origins) is tabulated on the hours of the epoch day and interpolated
// linearly (errors below 1e-10 rad); the earth rotation angle is exact at
// every time.  A table already covering the span is kept; spans longer
// than the table's capacity widen the node spacing.
class FrameTable {
public:
    static constexpr int kCapacity = 300;  // nodes; 300 hours cover 16000 one-minute steps

    // Tabulates the span [t_first, t_last] of the epoch day's frame (the
    // epoch day's precession-nutation matrix included).
    void build(const EpochDay& epoch, double t_first, double t_last);
    void rotation(double t, double rot[3][3]) const;
    const EpochDay& epoch() const { return epoch_; }

private:
    EpochDay epoch_;
    double t_first_ = 0.0;
    double spacing_ = 3600.0;
    int nodes_ = 0;
    double precession_[kCapacity][3][3] = {};  // NPB(t) NPB(epoch)^T
    double origins_[kCapacity] = {};           // equation of the origins, rad
};

}  // namespace zuzivurez::sibling
