// Sun-sensor processing: the angles of the three sun sensors, screened,
// smoothed onto the scan-line times and merged into one body-frame sun
// vector per scan line.  Lines and telemetry lines count from 1 in the
// ranges; per-line arrays are indexed [line - 1].
#pragma once

#include <cstdint>

#include "attitude/state.h"
#include "sibling/text_io/fortran_io.h"
#include "smoothing/state.h"
#include "telemetry/tlm.h"
#include "zuzivurez.h"

namespace zuzivurez::attitude {

// The merged sun vector sun_bod and its flag sunbodfl (1 = no sensor
// contributed) for scan lines 1 .. n from the sun-sensor telemetry of tlm
// (whose angle flags the screens update).  measlcl is the smoother's
// scratch; unit67, when open, receives every sensor's vector per line.
void suncomp(SunWork& w, smoothing::State& smoother, float* measlcl, telemetry::Tlm& tlm,
             const double* time, int32_t n, int32_t gaclac, const navqc& qc, const navctl& ctl,
             float (*sun_bod)[3], int32_t* sunbodfl, fio::RecordWriter& unit67);

// Limit screen of the angles over each sensor's active range.
void suntol(telemetry::SensorBlock* sun, const navqc& qc, const int32_t (*sunrng)[2]);

// Consistency screen between neighbouring reports; narrows each sensor's
// range to its consistent pairs, or drops the sensor (-1) with a message.
void suncnst(int32_t gaclac, const navqc& qc, int32_t (*sunrng)[2], telemetry::SensorBlock* sun);

// Smoothed angles to body-frame unit vectors, where smoothed values exist.
void sunvec(const SunWork& w, const navctl& ctl, float (*sun_bod3)[kSunSensors][3]);

// Weighted mean of the sensors' unit vectors per line; the weight falls
// with the sun's offset from a sensor's boresight.
void sunwgt(const SunWork& w, int32_t n, float (*sun_bod)[3], int32_t* sunbodfl);

}  // namespace zuzivurez::attitude
