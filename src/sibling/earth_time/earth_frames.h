// The inertial frame of an element set and its rotation into the
// earth-fixed frame.
//
// The inertial frame of elements whose epoch day is (year, day of year)
// is the true equator and equinox of 00:00 UTC of that day; times count
// seconds from that instant.  The earth-fixed frame at time t follows
// from it by precession-nutation (IAU 2006/2000A) from the epoch-day
// instant to t and the Greenwich apparent sidereal angle at t, taking
// UT1 = UTC and TT = UTC + (TAI - UTC) + 32.184 s, as gha2000 does;
// polar motion is ignored.  Velocities in the earth-fixed frame are
// relative to the rotating earth (the rotation rate of the constants
// block, about the z axis).
#pragma once

#include <cstdint>

namespace zuzivurez::sibling {

constexpr double kEarthRotationRate = 7.2921158553e-5;  // rad/s
constexpr double kSecondsPerDay = 86400.0;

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
void rotate_to_inertial(const double rot[3][3], const double ef[6], double in[6]);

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
