// Numerical orbit propagator, mean elements and the GPS least-squares fit
// of the sibling layer.
//
// Elements (six doubles, see docs/elements.md): mean semi-major axis (km),
// eccentricity, inclination, right ascension of the ascending node,
// argument of perigee, mean anomaly (degrees), with a drag coefficient
// cdrg and an epoch (year, day of year, seconds of day, UTC).
// States are inertial (true equator and equinox of the epoch, z along the
// earth's axis) or earth-fixed, km and km/s.
#pragma once

#include <cstdint>

#include "sibling/earth_frames.h"
#include "sibling/gravity_field.h"
#include "sibling/orbit_integrator.h"

namespace zuzivurez::sibling {

constexpr int kMaxSteps = 16000;  // one-minute steps of one propagation
constexpr int kMaxFixes = 16000;  // GPS fixes of one fit

// Working storage of the propagator and the fit, allocated once in the
// navigation context.  Besides scratch arrays it remembers the force
// model of the last asaps call, which pderiv reuses.
struct PropagatorWork {
    GravityField field;
    FrameTable frames;
    ForceModel model;                // of the last asaps call
    double tsap[kMaxSteps] = {};     // pderiv: one perturbed propagation
    double asap[kMaxSteps][6] = {};
    double raised[kMaxFixes][3] = {};  // pderiv: fix positions of the raised element
    double residual[kMaxFixes][3] = {};  // fitgps: GPS minus propagated position
    double distance[kMaxFixes] = {};     // fitgps: length of the residual
    bool used[kMaxFixes] = {};           // fitgps: fixes kept by the editing
};

// The inertial frame of elements whose epoch day is (iyinit, idinit) is
// the true equator and equinox of 00:00 UT of that day; t counts seconds
// from that instant (it may exceed 86400).  These convert a state of that
// frame at t to the earth-fixed frame (polar motion ignored) and back,
// consistently with gha2000.
void inertial_to_earth_fixed(int32_t iyinit, int32_t idinit, double t, const double in[6],
                             double out[6]);
void earth_fixed_to_inertial(int32_t iyinit, int32_t idinit, double t, const double ef[6],
                             double in[6]);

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
// day igyr, igday) in the earth-fixed frame of the fixes.
void asap_rot_int(PropagatorWork& work, int32_t nstp, int32_t iyinit, int32_t idinit,
                  const double* tsap, const double (*asap)[6], int32_t ngps, int32_t igyr,
                  int32_t igday, const double* gpsec, double (*vecs)[6]);

// Every propagated step in the earth-fixed frame.
void asap_rots(int32_t iyinit, int32_t idinit, const double* tsap, const double (*asap)[6],
               int32_t nstp, double (*vecs)[6]);

// Partial derivatives of the earth-fixed fix positions with respect to
// the six elements: driv[n][c][e] = d position c of fix n / d element e,
// element 5 taken with the mean argument of latitude (element 5 + 6)
// held fixed, as the fit applies it.
void pderiv(PropagatorWork& work, int32_t ngps, int32_t igyr, int32_t igday, const double* gpsec,
            const double (*vecs)[6], const double orbupd[6], int32_t iyinit, int32_t idinit,
            double secinit, double (*driv)[3][6]);

// Weighted least-squares correction updorb of the six elements from the
// fixes gpsvec (earth-fixed), the propagated positions vecs and the
// partials driv, with a-priori weights s0 and fix weights from nsig.
// Fixes whose residual exceeds a multiple of the RMS are edited out; the
// residual RMS is written as one message line.
void fitgps(PropagatorWork& work, int32_t ngps, const double (*gpsvec)[6], const int32_t* nsig,
            const double (*vecs)[6], const double (*driv)[3][6], const double s0[6],
            double updorb[6]);

// Mean elements orbend of the inertial state (position, velocity): the
// short-period J2 terms removed consistently with how asaps turns mean
// elements into its initial state.  orbupd is a nearby element set
// (the fit's current estimate).  ier != 0 for a state that is not a bound
// orbit or not finite.
void vec2mean(const double state[6], double ge, double aj2, const double orbupd[6],
              double orbend[6], int32_t& ier);

}  // namespace zuzivurez::sibling
