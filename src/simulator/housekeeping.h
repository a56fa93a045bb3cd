// The raw housekeeping bytes of a frame: the spacecraft's state-of-health
// bytes and the instrument's telemetry words of each sample, laid out as
// the housekeeping conversion reads them.  The converted values of a
// frame become what the conversion makes of the bytes (the analog and
// short fields are quantized), so that converting the bytes gives the
// frame exactly.
#pragma once

#include "zuzivurez.h"

namespace zuzivurez::simulator {

constexpr int kSohBytes = 632;  // one frame of state-of-health telemetry
constexpr int kInsBytes = 88;   // one sample: 44 big-endian 16-bit words

// The state-of-health bytes of rec's spacecraft telemetry (GPS solution,
// reported attitude, sun angles and states, scanner phases and widths,
// measurement tags); the fields no navigation reads are zero.  rec's
// scana values 1-38 and scdis items 1-40 are replaced by their
// conversion.  A phase above 180 degrees is sent less 360 (the short
// field spans +-180).
void encode_soh(navinput& rec, unsigned char raw[kSohBytes]);

// The instrument bytes of sample k (0..4) of rec: the two tilt readings
// and the three tilt state bits, other fields zero; rec's insana values
// 1-32 and insdis values 1-22 of the sample are replaced by their
// conversion.
void encode_ins(navinput& rec, int k, unsigned char raw[kInsBytes]);

// A tilt reading is a count of 1.44 units.
constexpr float kTiltReadingStep = 1.44f;

// Moves the two tilt readings to the nearby whole counts whose linkage
// angle is closest to theirs, both inside the plausible range of a moving
// instrument: one count moves the angle by up to 0.35 degree, but some
// pair within eight counts of each reading comes within 0.043 degree.
void quantize_tilt_readings(double& value22, double& value23);

}  // namespace zuzivurez::simulator
