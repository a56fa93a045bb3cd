/*
 * Turns the angle pairs of the sun sensors into one body-frame sun direction per scan line.
 * suncomp drives the stages in a fixed order: active ranges, limit screen, pair screen, smoothing
 * onto scan-line times, conversion to vectors, weighted merge. The stages communicate through
 * SunWork and through the flags of the telemetry blocks, so a value rejected early stays out of
 * the later ones. A range start of -1 drops a sensor, and its scan-line flags, preset to unusable,
 * then keep it out of the merge.
 */
#include "attitude/sun.h"

#include <cmath>

#include "attitude/screens.h"
#include "geometry/rotations.h"
#include "smoothing/flags.h"
#include "smoothing/smoother.h"

namespace zuzivurez::attitude {

namespace {

using smoothing::kUnusable;
// A range that starts within the first three telemetry lines is processed
// from line 1, so that the smoother covers the segment's start.
constexpr int32_t kStretchLines = 3;
// Weight of a sensor: this constant less the sun's offset from its
// boresight in the raw angles.
constexpr float kWeightBase = 1.9f;

}  // namespace

// Has to run before suncnst: an out-of-limit value left unflagged would be paired with a good
// neighbour and could get that neighbour flagged too.
void suntol(telemetry::SensorBlock* sun, const navqc& qc, const int32_t (*sunrng)[2]) {
    for (int s = 0; s < kSunSensors; ++s) screen_limits(sun[s], sunrng[s], qc.sunlim);
}

// Passing false leaves a last usable line without a consistent neighbour unflagged; the narrowed
// range ends before it, so it is not smoothed anyway.
void suncnst(int32_t gaclac, const navqc& qc, int32_t (*sunrng)[2], telemetry::SensorBlock* sun) {
    const int32_t nper = lines_per_report(gaclac);
    for (int s = 0; s < kSunSensors; ++s) {
        if (sunrng[s][0] == -1) continue;
        switch (screen_pairs(sun[s], sunrng[s], qc.sundel, nper, false)) {
        case PairScreen::none_usable:
            fio::message_format("(' SUNCNST: no unflagged sun angle values found',/,"
                                "' for sensor:',i7)",
                                {s + 1});
            // screen_pairs leaves the range untouched in this case, so the sensor has to be
            // dropped here for suncomp to skip it.
            sunrng[s][0] = -1;
            break;
        case PairScreen::no_pair:
            fio::message_format("(' SUNCNST: no consistent pairs of sun sensor',/,"
                                "' angles were found for sensor:',i7)",
                                {s + 1});
            sunrng[s][0] = -1;
            break;
        case PairScreen::narrowed:
            break;
        }
    }
}

void sunvec(const SunWork& w, const navctl& ctl, float (*sun_bod3)[kSunSensors][3]) {
    for (int s = 0; s < kSunSensors; ++s) {
        if (w.procrng[s][0] < 1) continue;
        const float* mat = &ctl.sunmat[s][0][0];
        for (int32_t i = w.procrng[s][0]; i <= w.procrng[s][1]; ++i) {
            if (w.flag[s][i - 1] != 0) continue;
            const float a = w.ang[s][i - 1][0] * ctl.sunscl[s][0] - ctl.sunbias[s][0];
            const float b = w.ang[s][i - 1][1] * ctl.sunscl[s][1] - ctl.sunbias[s][1];
            // The scaled angles act as tangents against a boresight component of 1, and c brings
            // the vector to unit length: a = 0.75, b = 0 gives c = 0.8 and v = (0.8, 0.6, 0).
            const float c = 1.0f / std::sqrt(a * a + b * b + 1.0f);
            const float v[3] = {c, a * c, b * c};
            geometry::matvec(mat, v, sun_bod3[i - 1][s]);
        }
    }
}

void sunwgt(const SunWork& w, int32_t n, float (*sun_bod)[3], int32_t* sunbodfl) {
    for (int32_t i = 0; i < n; ++i) {
        float* out = sun_bod[i];
        sunbodfl[i] = 0;
        out[0] = out[1] = out[2] = 0.0f;
        float sum = 0.0f;
        for (int s = 0; s < kSunSensors; ++s) {
            if (w.flag[s][i] != 0) continue;
            const float a1 = w.ang[s][i][0];
            const float a2 = w.ang[s][i][1];
            // Uses the smoothed angles before scale and bias: angles of 0.3 and 0.4 give an offset
            // of 0.5 and a weight of 1.4.
            const float wt = kWeightBase - std::sqrt(a2 * a2 + a1 * a1);
            for (int c = 0; c < 3; ++c) out[c] += wt * w.sun_bod3[i][s][c];
            sum += wt;
        }
        // The sum stays 0 when no sensor contributed, which would make the division invalid. The
        // mean is not renormalised, so its length drops below 1 where sensors disagree.
        if (sum > 0.0f) {
            for (int c = 0; c < 3; ++c) out[c] /= sum;
        } else {
            sunbodfl[i] = kUnusable;
        }
    }
}

void suncomp(SunWork& w, smoothing::State& smoother, float* measlcl, telemetry::Tlm& tlm,
             const double* time, int32_t n, int32_t gaclac, const navqc& qc, const navctl& ctl,
             float (*sun_bod)[3], int32_t* sunbodfl, fio::RecordWriter& unit67) {
    const int32_t nlin = tlm.ntim;
    for (int s = 0; s < kSunSensors; ++s) {
        for (int32_t i = 0; i < n; ++i) w.flag[s][i] = kUnusable;
        smoothing::actrng(nlin, tlm.sun[s].stat, w.sunrng[s]);
    }
    suntol(tlm.sun, qc, w.sunrng);
    suncnst(gaclac, qc, w.sunrng, tlm.sun);

    const int32_t nper = lines_per_report(gaclac);
    const int32_t window = smoothing_span(ctl.nfpsun, nper);
    const int32_t step = smoothing_span(ctl.nsksun, nper);
    for (int s = 0; s < kSunSensors; ++s) {
        int32_t* rng = w.sunrng[s];
        if (rng[0] <= 0) {
            w.procrng[s][0] = -1;
            continue;
        }
        if (rng[0] <= kStretchLines) rng[0] = 1;
        const int32_t f = rng[0], l = rng[1];
        w.procrng[s][0] = (f - 1) * nper + 1;
        w.procrng[s][1] = l * nper;
        const int32_t first = w.procrng[s][0] - 1;
        const telemetry::SensorBlock& b = tlm.sun[s];
        int32_t iret = 0;
        smoothing::runfit3t(smoother, window, step, measlcl, &b.val[f - 1][0], l - f + 1, 2,
                            &b.flag[f - 1], nper, time + first, &b.toff[f - 1],
                            &w.ang[s][first][0], &w.flag[s][first], iret);
    }

    sunvec(w, ctl, w.sun_bod3);
    if (unit67.is_open()) {
        for (int32_t i = 0; i < n; ++i) {
            for (int s = 0; s < kSunSensors; ++s) {
                const float* v = w.sun_bod3[i][s];
                unit67.write_list({i + 1, v[0], v[1], v[2]});
            }
        }
    }
    sunwgt(w, n, sun_bod, sunbodfl);
}

}  // namespace zuzivurez::attitude
