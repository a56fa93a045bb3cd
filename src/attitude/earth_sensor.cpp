/*
 * Turns the earth scanners' telemetry into smoothed width and phase values for every scan line
 * within each scanner's usable range. For each scanner, earcomp finds the active range of
 * telemetry lines, lets eartol screen it against limits and earcnst against its neighbours, and
 * then fits what remains at the scan line times. The ranges in earrng tie the steps together: they
 * are 1-based and inclusive, and a first element of -1 marks a scanner with nothing usable, which
 * later steps skip.
 */
#include "attitude/earth_sensor.h"

#include "attitude/screens.h"
#include "sibling/text_io/fortran_io.h"
#include "smoothing/flags.h"
#include "smoothing/smoother.h"

namespace zuzivurez::attitude {

namespace {

using smoothing::kUnusable;
// Ranges that start within the first three or end within the last three
// telemetry lines are stretched to the segment's ends.
constexpr int32_t kStretchLines = 3;

}  // namespace

// The range is read-only here, so this step can change only the sensor block and cannot narrow or
// disable a scanner.
void eartol(telemetry::SensorBlock* ear, const navqc& qc, const int32_t (*earrng)[2]) {
    for (int s = 0; s < kScanners; ++s) screen_limits(ear[s], earrng[s], qc.hslim);
}

void earcnst(int32_t gaclac, const navqc& qc, int32_t (*earrng)[2], telemetry::SensorBlock* ear) {
    const int32_t nper = lines_per_report(gaclac);
    for (int s = 0; s < kScanners; ++s) {
        if (earrng[s][0] == -1) continue;
        switch (screen_pairs(ear[s], earrng[s], qc.hsdel, nper, true)) {
        case PairScreen::none_usable:
            fio::message_format("(' EARCNST: no unflagged earth angle values found',/,"
                                "' for sensor:',i7)",
                                {s + 1});
            // Only the first element is set; the second keeps its old value and means nothing from
            // here on.
            earrng[s][0] = -1;
            break;
        case PairScreen::no_pair:
            fio::message_format("(' EARCNST: no consistent pairs of earth sensor',/,"
                                "' width, phase were found for sensor:',i7)",
                                {s + 1});
            earrng[s][0] = -1;
            break;
        case PairScreen::narrowed:
            break;
        }
    }
}

void earcomp(EarthWork& w, smoothing::State& smoother, float* measlcl, telemetry::Tlm& tlm,
             const double* time, int32_t n, int32_t gaclac, const navqc& qc, const navctl& ctl,
             float (*widphse)[ZZ_MAX_LINES][2], int32_t (*widphfl)[ZZ_MAX_LINES]) {
    const int32_t nlin = tlm.ntim;
    for (int s = 0; s < kScanners; ++s) {
        // Every line starts as unusable because lines outside a scanner's range, and all lines of
        // a skipped scanner, are not reached by the smoother below.
        for (int32_t i = 0; i < n; ++i) widphfl[s][i] = kUnusable;
        smoothing::actrng(nlin, tlm.ear[s].stat, w.earrng[s]);
    }
    // The limits run before the pair check, so that the latter sees the block as the limits left
    // it.
    eartol(tlm.ear, qc, w.earrng);
    earcnst(gaclac, qc, w.earrng, tlm.ear);

    const int32_t nper = lines_per_report(gaclac);
    const int32_t window = smoothing_span(ctl.nfpear, nper);
    const int32_t step = smoothing_span(ctl.nskear, nper);
    for (int s = 0; s < kScanners; ++s) {
        int32_t* rng = w.earrng[s];
        if (rng[0] == -1) {
            w.procrng[s][0] = -1;
            continue;
        }
        // With nlin = 100, a range 3 .. 97 becomes 1 .. 100, while 4 .. 96 stays as it is.
        if (rng[0] <= kStretchLines) rng[0] = 1;
        if (rng[1] >= nlin - kStretchLines) rng[1] = nlin;
        const int32_t f = rng[0], l = rng[1];
        w.procrng[s][0] = (f - 1) * nper + 1;
        w.procrng[s][1] = l * nper;
        const int32_t first = w.procrng[s][0] - 1;
        const telemetry::SensorBlock& b = tlm.ear[s];
        int32_t iret = 0;
        smoothing::runfit3t(smoother, window, step, measlcl, &b.val[f - 1][0], l - f + 1, 2,
                            &b.flag[f - 1], nper, time + first, &b.toff[f - 1],
                            &widphse[s][first][0], &widphfl[s][first], iret);
    }
}

}  // namespace zuzivurez::attitude
