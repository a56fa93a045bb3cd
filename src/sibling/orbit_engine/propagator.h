// Numerical orbit propagator, mean elements and the GPS least-squares fit
// of the sibling layer.
//
// Elements (six doubles, see docs/elements.md): mean semi-major axis (km),
// eccentricity, inclination, right ascension of the ascending node,
// argument of perigee, mean anomaly (degrees), with a drag coefficient
// cdrg and an epoch (year, day of year, seconds of day, UTC).
// States are inertial (the frame of the epoch day, earth_frames.h) or
// earth-fixed, km and km/s.
#pragma once

#include <cstdint>

#include "sibling/earth_time/earth_frames.h"
#include "sibling/orbit_engine/element_uncertainty.h"
#include "sibling/orbit_engine/gravity_field.h"
#include "sibling/orbit_engine/orbit_integrator.h"

namespace zuzivurez::sibling {

constexpr int kMaxSteps = 16000;  // one-minute steps of one propagation
constexpr int kMaxFixes = 16000;  // GPS fixes of one fit

// Working storage of the propagator and the fit, allocated once in the
// navigation context.  Besides scratch arrays it remembers the force
// model of the last asaps call, which pderiv reuses, and what the fit
// knows: its starting elements (set by get_elements and add_elements),
// the estimate pderiv last linearised about and the covariance of the
// last correction (for put_elements).
struct PropagatorWork {
    GravityField field;
    FrameTable frames;
    ForceModel model;                // of the last asaps call
    ElementsPrior prior;
    FitEstimate estimate;
    double tsap[kMaxSteps] = {};     // pderiv: one perturbed propagation
    double asap[kMaxSteps][6] = {};
    double raised[kMaxFixes][6] = {};  // pderiv: fix states of the raised element
    // pderiv: partials of the fix velocities, as driv holds those of the
    // positions (km/s per unit of the element).
    double velocity_partials[kMaxFixes][3][6] = {};
    double residual[kMaxFixes][6] = {};  // fitgps: GPS minus propagated state
    double distance[kMaxFixes] = {};     // fitgps: length of the position residual
    double speed_error[kMaxFixes] = {};  // fitgps: length of the velocity residual
    bool used[kMaxFixes] = {};           // fitgps: fixes kept by the editing
    bool velocity_used[kMaxFixes] = {};  // fitgps: their velocities kept too
};

// Propagates the mean elements orbupd from their epoch over nstp
// one-minute steps with the geopotential to degree li and order mi
// (limited to 0 .. kFieldDegree, mi to at most li), drag scaled by cdrg
// and sun and moon attraction.  tsap[k] = secinit + 60 k (seconds from
// 00:00 of the epoch day), asap[k] the inertial state (km, km/s); the
// first state is the osculating state of the mean elements.  iplt (a
// plot switch of the callers) is accepted and has no effect.
// ier = 1 (after one message) for non-finite input, e outside [0, 1),
// a not above the earth's radius, nstp outside 1 .. kMaxSteps or a
// failing integration (the orbit decays into the earth); the states not
// reached are then zero.
void asaps(PropagatorWork& work, int32_t li, int32_t mi, int32_t iplt, const double orbupd[6],
           int32_t iyinit, int32_t idinit, double secinit, int32_t nstp, double cdrg,
           double* tsap, double (*asap)[6], int32_t& ier);

// The propagation of asaps for valid input with an explicit force model
// and integration step (seconds, dividing 60), e.g. for reference orbits
// of higher fidelity.  False when the integration fails.
bool propagate_elements(PropagatorWork& work, const ForceModel& model, double step,
                        const double elem[6], int32_t iyinit, int32_t idinit, double secinit,
                        int32_t nstp, double* tsap, double (*asap)[6]);

// The propagated orbit at the GPS fix times gpsec (seconds from 00:00 of
// day igyr, igday) in the earth-fixed frame of the fixes: the one-minute
// inertial states interpolated by a Lagrange polynomial of degree 9
// (micrometres), then rotated.  Fix times outside the propagation are
// extrapolated from its end points.
void asap_rot_int(PropagatorWork& work, int32_t nstp, int32_t iyinit, int32_t idinit,
                  const double* tsap, const double (*asap)[6], int32_t ngps, int32_t igyr,
                  int32_t igday, const double* gpsec, double (*vecs)[6]);

// Every propagated step in the earth-fixed frame.
void asap_rots(int32_t iyinit, int32_t idinit, const double* tsap, const double (*asap)[6],
               int32_t nstp, double (*vecs)[6]);

// Partial derivatives of the earth-fixed fix positions with respect to
// the six elements: driv[n][c][e] = d position c of fix n / d element e
// (km per km, per unit of e, per degree), element 5 taken with the mean
// argument of latitude (element 5 + 6) held fixed, element 6 as that
// argument, as the fit applies them.  Central differences of two
// propagations per element from the epoch to the last fix, with the
// force model of the last asaps call but the field cut to degree and
// order 4 and without sun and moon; e is never lowered below 0.  vecs is
// not needed.  An element whose propagation fails gets zero partials.
// orbupd and its epoch become the estimate the next fitgps corrects.
void pderiv(PropagatorWork& work, int32_t ngps, int32_t igyr, int32_t igday, const double* gpsec,
            const double (*vecs)[6], const double orbupd[6], int32_t iyinit, int32_t idinit,
            double secinit, double (*driv)[3][6]);

// Weighted least-squares correction updorb of the six elements from the
// fixes gpsvec (earth-fixed positions and velocities), the propagated
// states vecs and the partials driv (with work.velocity_partials), with
// the starting elements as prior: normal equations sum A^T W A + P^-1,
// right side sum A^T W r + P^-1 (start - estimate), so that the iteration
// converges on the best combination of the stored elements and the fixes
// (P in the fit's coordinates, element 6 the argument of latitude; the
// estimate is the one pderiv linearised about).  P is the uncertainty the
// starting elements' record carries, carried to their epoch, plus what the
// prediction over their age adds (element_uncertainty.h); without starting
// elements from get_elements there is no prior.  s0, the a-priori weights
// of the orbit namelist, is accepted and not needed: the records' own
// uncertainty stands in their place (docs/elements.md).  A fix's position
// sigma falls from 30 m with four satellites or fewer (nsig) by 4 m per
// satellite to 10 m from nine on; its velocity is taken as good to 1e-3
// of that per second.  Fixes whose position residual exceeds three times
// the RMS residual are edited out, twice over, never leaving fewer than
// six (work.used marks the fixes kept), and so are the velocities of the
// kept fixes by their own residuals (work.velocity_used); fixes with
// non-finite residuals or partials are never used, nor velocities 50 m/s
// or more off the orbit (a solution without one).  Writes " FITGPS: rms
// residual (km) = <rms> fixes used <n>" (the RMS of the 3-D position
// residuals of the fixes used, before the correction).  A singular system
// (no weights at all) gives a zero correction after " FITGPS: normal
// equations singular, no correction".  The covariance of the corrected
// estimate, widened when the residuals exceed their sigmas, is kept in
// work.estimate.  Returns the number of fixes used.
int fitgps(PropagatorWork& work, int32_t ngps, const double (*gpsvec)[6], const int32_t* nsig,
           const double (*vecs)[6], const double (*driv)[3][6], const double s0[6],
           double updorb[6]);

// Mean elements orbend of the inertial state (position, velocity) with
// gravitational parameter ge and J2 aj2: the first-order short-period J2
// terms removed exactly as asaps adds them to form its initial state
// (mean_elements.h), so that elements -> asaps -> vec2mean returns the
// elements.  orbupd (the fit's current estimate) is accepted and not
// needed.  ier = 1 and orbend zero for a state that is not finite or not
// a bound orbit.
void vec2mean(const double state[6], double ge, double aj2, const double orbupd[6],
              double orbend[6], int32_t& ier);

}  // namespace zuzivurez::sibling
