// Attitude of every scan line from the attitude that the spacecraft's
// control system reports: screened, then expanded to the output lines
// with gaps bridged linearly.
#pragma once

#include <cstdint>

#include "telemetry/tlm.h"
#include "zuzivurez.h"

namespace zuzivurez::attitude {

// Screens the reported yaw, roll and pitch of tlm (limits, then the change
// between neighbouring usable reports, flagging failures in
// tlm.scatt.flag) and fills att_ang and attangfl for the ntim * nper
// output lines (nper = 5 when gaclac = 1, else 1).  On failure (fewer
// than two usable reports) iret = -1, a message is written and the outputs
// are untouched; on success iret is left as it was.
void sc_att(int32_t gaclac, telemetry::Tlm& tlm, const navqc& qc, float (*att_ang)[3],
            int32_t* attangfl, int32_t& iret);

// Expands n samples of nq quantities (vals, nq x n, nq <= 20) to n * nper
// output positions (sample i at position (i - 1) nper + 1) in out and
// outfl, and fills the positions around and between usable samples by
// linear interpolation, or extrapolation with the slope of the first or
// last pair.  Needs two usable samples: false, with nothing written,
// when there are fewer.
bool fitrng(const float* vals, int32_t n, int32_t nq, const int32_t* flags, int32_t nper,
            float* out, int32_t* outfl);

}  // namespace zuzivurez::attitude
