// Windowed cubic smoothing of per-sample series (sun sensors, horizon
// scanners, tilt).  Two-dimensional arrays run quantity fastest: entry
// (q, j) of an nquant x n array is element (q - 1) + nquant (j - 1).
// Output time k of a series belongs to sample (k - 1) / nper + 1; the
// first output time of sample j is its reference time.
#pragma once

#include <cstdint>

#include "smoothing/state.h"

namespace zuzivurez::smoothing {

// Least-squares cubic in time through the usable samples of one window
// (1 <= nsamp <= kMaxFitSamples, 1 <= nquant <= kMaxQuantities), evaluated
// at the output times between the first and the last accepted sample.
// fitflag(k) = 0 where fitvec column k was written, 1 elsewhere; columns
// with flag 1 are left as they were.  A failure shows only in the flags
// and in a message.
void fit3t(State& state, const float* vec, int32_t nsamp, int32_t nquant, const int32_t* flag,
           int32_t nper, const double* time, const float* toff, float* fitvec,
           int32_t* fitflag);

// Smooths a series of nsamp samples with cubics over windows of nfit
// samples advancing by nskip, blending overlapping fits with a linear ramp.
// work is the caller's scratch for one window (nquant * min(nfit, nsamp) *
// nper values).  iret = -1 when the set-up is refused (nothing written),
// else 0 and outflag(k) = 0 exactly where a fitted window evaluated point k.
void runfit3t(State& state, int32_t nfit, int32_t nskip, float* work, const float* vec,
              int32_t nsamp, int32_t nquant, const int32_t* flag, int32_t nper,
              const double* time, const float* toff, float* outvec, int32_t* outflag,
              int32_t& iret);

}  // namespace zuzivurez::smoothing
