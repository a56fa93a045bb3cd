// Horizon-scanner processing: the widths and phases of the two scanners,
// screened and smoothed onto the scan-line times for the horizon model.
#pragma once

#include <cstdint>

#include "attitude/state.h"
#include "smoothing/state.h"
#include "telemetry/tlm.h"
#include "zuzivurez.h"

namespace zuzivurez::attitude {

// Smoothed (width, phase) widphse[s][line - 1] and flags widphfl (1 =
// none) for scan lines 1 .. n and both scanners, from the scanner
// telemetry of tlm (whose measurement flags the screens update).
void earcomp(EarthWork& w, smoothing::State& smoother, float* measlcl, telemetry::Tlm& tlm,
             const double* time, int32_t n, int32_t gaclac, const navqc& qc, const navctl& ctl,
             float (*widphse)[ZZ_MAX_LINES][2], int32_t (*widphfl)[ZZ_MAX_LINES]);

// Limit screen of width and phase over each scanner's active range.
void eartol(telemetry::SensorBlock* ear, const navqc& qc, const int32_t (*earrng)[2]);

// Consistency screen between neighbouring reports; narrows each scanner's
// range to its consistent pairs, or drops the scanner (-1) with a message.
void earcnst(int32_t gaclac, const navqc& qc, int32_t (*earrng)[2], telemetry::SensorBlock* ear);

}  // namespace zuzivurez::attitude
