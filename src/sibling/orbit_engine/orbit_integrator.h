// Numerical integration of a satellite's equations of motion in the
// inertial frame of an epoch day (see earth_frames.h).
//
// Forces: the geopotential (gravity_field.h) evaluated in the earth-fixed
// frame, atmospheric drag on the velocity relative to the rotating
// atmosphere (atmosphere.h), and the point-mass attraction of the sun and
// the moon (lunisolar.h).  Integrator: Adams-Bashforth-Moulton in
// predict-evaluate-correct-evaluate form with a fixed step, predictor of
// order 12 and corrector of order 13; its first twelve points come from
// a Runge-Kutta guess refined by fixed-point iteration of the same
// quadrature until they are exact to rounding.
#pragma once

#include <cstdint>

#include "sibling/earth_time/earth_frames.h"
#include "sibling/orbit_engine/gravity_field.h"

namespace zuzivurez::sibling {

struct ForceModel {
    int32_t degree = 21;
    int32_t order = 21;
    double cdrg = 0.0;      // drag scale factor: 1 = the nominal spacecraft, 0 = no drag
    bool lunisolar = true;  // sun and moon attraction
};

constexpr double kOutputInterval = 60.0;  // s between output states
constexpr double kDefaultStep = 30.0;     // s; integration step of the propagator
constexpr double kDecayRadius = 6458.0;   // km, 80 km above the equator: the orbit has decayed

// Adds to acc the drag acceleration (km/s^2) on the inertial state y (km,
// km/s) of a spacecraft of cdrg times the nominal ballistic factor, in the
// atmosphere turning with the earth, at its height above the ellipsoid.
void add_drag(double cdrg, const double y[6], double acc[3]);

// Geocentric sun and moon (km) in the inertial frame of the epoch day at
// t seconds from its 00:00 UTC; tt_offset is TT - UTC of that instant, days.
void sun_and_moon(const EpochDay& epoch, double tt_offset, double t, double sun[3],
                  double moon[3]);

// Integrates the inertial state y0 at t0 (seconds from 00:00 of the
// epoch day) and writes nout states kOutputInterval apart, the first
// being y0: tout[k] = t0 + 60 k.  The step must divide the output
// interval.  frames is rebuilt for the span.  Returns false when the
// trajectory becomes non-finite or falls below kDecayRadius; t_fail is
// then the time reached and the outputs from there on are zero.
bool integrate_orbit(const GravityField& field, FrameTable& frames, const EpochDay& epoch,
                     const ForceModel& model, double step, double t0, const double y0[6], int nout,
                     double* tout, double (*yout)[6], double& t_fail);

}  // namespace zuzivurez::sibling
