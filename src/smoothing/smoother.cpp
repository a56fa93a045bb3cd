#include "smoothing/smoother.h"

#include <cmath>

#include "sibling/numeric/vecmat.h"
#include "sibling/text_io/fortran_io.h"
#include "smoothing/flags.h"

namespace zuzivurez::smoothing {

namespace {

// A sample must lie more than this after the last accepted one (seconds)
// to enter the fit; repeated or crowded time tags add nothing but
// ill-conditioning.  The threshold is the single-precision 0.1.
constexpr double kMinSampleSpacing = static_cast<double>(0.1f);
// Spacing assumed before the first sample is accepted: always enough.
constexpr double kNoSpacingYet = 999.0;
// Largest accepted conditioning value span^3 * sqrt((M^-1)(4,4)): the
// sensitivity of the cubic term to the sample distribution.  It does not
// depend on the time scale, only on how the samples spread over the span.
constexpr float kMaxConditioning = 100.0f;
// A window needs this many usable samples in all, and at least
// kMinSamplesPerHalf in each half, to be fitted.
constexpr int32_t kMinWindowSamples = 4;
constexpr int32_t kMinSamplesPerHalf = 2;

}  // namespace

void fit3t(State& state, const float* vec, int32_t nsamp, int32_t nquant, const int32_t* flag,
           int32_t nper, const double* time, const float* toff, float* fitvec,
           int32_t* fitflag) {
    FitWork& w = state.fit;
    const int32_t nout = nsamp * nper;
    for (int32_t k = 0; k < nout; ++k) fitflag[k] = kUnusable;
    if (nsamp < 1) {
        fio::message(" Insufficient samples for smoothing");
        return;
    }

    // Fit in time relative to the window's first output time.
    for (int32_t j = 0; j < nsamp; ++j)
        w.newtim[j] = time[j * nper] + static_cast<double>(toff[j]) - time[0];

    // One pass: select the samples and accumulate the power sums.
    w.nsum = 0;
    for (double& s : w.sumt) s = 0.0;
    for (int32_t q = 0; q < nquant; ++q) w.summ[q] = w.summt[q] = w.summt2[q] = w.summt3[q] = 0.0;
    double tdiff = kNoSpacingYet;
    double t1 = 0.0;
    double tp = 0.0;
    for (int32_t j = 0; j < nsamp; ++j) {
        if (j > 0 && w.nsum > 0) tdiff = w.newtim[j] - tp;
        if (flag[j] != kUsable || !(tdiff > kMinSampleSpacing)) continue;
        const double t = w.newtim[j];
        const double t2 = t * t;
        const double t3 = t2 * t;
        const double t4 = t3 * t;
        const double t5 = t4 * t;
        const double t6 = t5 * t;
        w.sumt[0] += t;
        w.sumt[1] += t2;
        w.sumt[2] += t3;
        w.sumt[3] += t4;
        w.sumt[4] += t5;
        w.sumt[5] += t6;
        for (int32_t q = 0; q < nquant; ++q) {
            const double v = static_cast<double>(vec[q + nquant * j]);
            w.summ[q] += v;
            w.summt[q] += v * t;
            w.summt2[q] += v * t2;
            w.summt3[q] += v * t3;
        }
        if (w.nsum == 0) t1 = t;
        ++w.nsum;
        tp = t;
    }
    if (w.nsum < kMinWindowSamples) {
        fio::message(" Insufficient samples for smoothing");
        return;
    }

    // Normal matrix: element (i, j) is the sum of t^(i + j - 2).
    const double powers[7] = {static_cast<double>(w.nsum), w.sumt[0], w.sumt[1], w.sumt[2],
                              w.sumt[3], w.sumt[4], w.sumt[5]};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) w.m[r + 4 * c] = powers[r + c];

    int iret = 0;
    for (int32_t q = 0; q < nquant; ++q) {
        w.x[0] = w.summ[q];
        w.x[1] = w.summt[q];
        w.x[2] = w.summt2[q];
        w.x[3] = w.summt3[q];
        if (q == 0) {
            // The inverse is kept in m and reused for every further quantity.
            sibling::invert(w.m, w.x, 4, 4, w.a, iret);
            const double span = tp - t1;
            const float conditioning = static_cast<float>(span * span * span * std::sqrt(w.m[15]));
            // A value that is not a number (a negative diagonal from a
            // degenerate inverse) fails the test as well.
            if (!(conditioning <= kMaxConditioning)) iret = -1;
        } else if (iret == 0) {
            sibling::matvec2(w.m, 4, w.x, w.a);
        }
        if (iret != 0) {
            fio::message(" An error occured in the inversion process");
            continue;
        }
        // Evaluate between the first and the last accepted sample only.
        for (int32_t k = 0; k < nout; ++k) {
            const double dt = time[k] - time[0];
            if (!(dt >= t1 && dt <= tp)) continue;
            fitflag[k] = kUsable;
            fitvec[q + nquant * k] =
                static_cast<float>(w.a[0] + w.a[1] * dt + w.a[2] * (dt * dt) + w.a[3] * (dt * dt * dt));
        }
    }
}

void runfit3t(State& state, int32_t nfit, int32_t nskip, float* work, const float* vec,
              int32_t nsamp, int32_t nquant, const int32_t* flag, int32_t nper,
              const double* time, const float* toff, float* outvec, int32_t* outflag,
              int32_t& iret) {
    const int32_t nfp = nsamp < nfit ? nsamp : nfit;
    const int32_t nskp = nskip;
    iret = 0;
    if (nfp < kMinWindowSamples) {
        fio::message(" Error in setup of runfit3t: # fit points must be > 3");
        iret = -1;
        return;
    }
    // A step read as 0 from a parameter file would divide by zero below.
    if (nskp < 1) {
        fio::message(" Error in setup of runfit3t: # points to skip must be > 0");
        iret = -1;
        return;
    }
    // One window must fit the fit's working storage.
    if (nquant < 1 || nquant > kMaxQuantities || nfp * nper > kMaxFitSamples) {
        fio::message(" Error in setup of runfit3t: window exceeds the working storage");
        iret = -1;
        return;
    }

    for (int32_t k = 0; k < nsamp * nper; ++k) outflag[k] = kUnusable;

    // Regular windows, plus one aligned to the end when they stop short.
    int32_t nfits = (nsamp - nfp) / nskp + 1;
    bool do_end = false;
    if (nfp + nskp * (nfits - 1) < nsamp) {
        ++nfits;
        do_end = true;
    }

    const int32_t last_of_first_part = (nfp - 1) / 2;  // offset within the window
    bool lastdone = false;
    int32_t ovrlap = nfp - nskp;
    for (int32_t ifits = 1; ifits <= nfits; ++ifits) {
        int32_t istfit;
        if (ifits == nfits && do_end) {
            istfit = nsamp - nfp + 1;
            ovrlap = (ifits - 2) * nskp + nfp - istfit;
        } else {
            istfit = (ifits - 1) * nskp + 1;
        }
        const int32_t isttim = (istfit - 1) * nper + 1;

        // Support: enough usable samples, spread over both halves.
        int32_t ngood1 = 0;
        int32_t ngood2 = 0;
        for (int32_t p = 0; p < nfp; ++p) {
            if (flag[istfit - 1 + p] != kUsable) continue;
            if (p <= last_of_first_part)
                ++ngood1;
            else
                ++ngood2;
        }
        if (ngood1 + ngood2 < kMinWindowSamples || ngood1 < kMinSamplesPerHalf ||
            ngood2 < kMinSamplesPerHalf) {
            lastdone = false;
            continue;
        }

        fit3t(state, vec + nquant * (istfit - 1), nfp, nquant, flag + (istfit - 1), nper,
              time + (isttim - 1), toff + (istfit - 1), work, state.flglcl);

        // Over the overlap the new fit's weight rises linearly from 1/P to 1.
        int32_t istfill = 1;
        if (lastdone && ovrlap >= 1) {
            const int32_t npts = ovrlap * nper;
            const float r = 1.0f / static_cast<float>(npts);
            for (int32_t j = 1; j <= npts; ++j) {
                if (state.flglcl[j - 1] != kUsable) continue;
                const int32_t k = isttim - 1 + j;
                float* out = outvec + nquant * (k - 1);
                const float* fit = work + nquant * (j - 1);
                const float jf = static_cast<float>(j);
                if (outflag[k - 1] == kUsable) {
                    for (int32_t q = 0; q < nquant; ++q)
                        out[q] = fit[q] * r * jf + out[q] * (1.0f - r * jf);
                } else {
                    for (int32_t q = 0; q < nquant; ++q) out[q] = fit[q];
                }
                outflag[k - 1] = kUsable;
            }
            istfill = npts + 1;
        }

        for (int32_t j = istfill; j <= nfp * nper; ++j) {
            if (state.flglcl[j - 1] != kUsable) continue;
            const int32_t k = isttim - 1 + j;
            for (int32_t q = 0; q < nquant; ++q)
                outvec[q + nquant * (k - 1)] = work[q + nquant * (j - 1)];
            outflag[k - 1] = kUsable;
        }
        lastdone = true;
    }
}

}  // namespace zuzivurez::smoothing
