#include "attitude/reported.h"

#include <cmath>

#include "sibling/text_io/fortran_io.h"
#include "smoothing/flags.h"

namespace zuzivurez::attitude {

namespace {

constexpr int32_t kMaxQuantities = 20;
using smoothing::kUnusable;
using smoothing::kUsable;
// GAC reports stand for five scan lines, and their changes are allowed
// four times the per-line tolerance (the reports are coarser there).
constexpr int32_t kGacLinesPerReport = 5;
constexpr float kGacToleranceFactor = 4.0f;

constexpr const char* kNoPairsMessage =
    " SC_ATT: no consistent pairs of S/C based attitude were        found";

}  // namespace

bool fitrng(const float* vals, int32_t n, int32_t nq, const int32_t* flags, int32_t nper,
            float* out, int32_t* outfl) {
    int32_t i1 = smoothing::fndflg(flags, n, 1);
    int32_t i2 = i1 == -1 ? -1 : smoothing::fndflg(flags, n, i1 + 1);
    if (i2 == -1) return false;

    auto val = [&](int32_t q, int32_t i) { return vals[q + nq * (i - 1)]; };
    auto at = [&](int32_t q, int32_t m) -> float& { return out[q + nq * (m - 1)]; };
    float del[kMaxQuantities];
    auto slope = [&](int32_t a, int32_t b) {
        const float gap = static_cast<float>((b - a) * nper);
        for (int32_t q = 0; q < nq; ++q) del[q] = (val(q, b) - val(q, a)) / gap;
    };

    for (int32_t m = 1; m <= n * nper; ++m) outfl[m - 1] = kUnusable;
    for (int32_t i = 1; i <= n; ++i) {
        const int32_t m = (i - 1) * nper + 1;
        outfl[m - 1] = flags[i - 1];
        for (int32_t q = 0; q < nq; ++q) at(q, m) = val(q, i);
    }

    // Before the first usable sample: backwards with the first pair's slope.
    if (flags[0] == kUnusable) {
        const int32_t u = (i1 - 1) * nper;
        slope(i1, i2);
        for (int32_t m = 1; m <= u; ++m) {
            outfl[m - 1] = kUsable;
            for (int32_t q = 0; q < nq; ++q)
                at(q, m) = val(q, i1) - static_cast<float>(u + 1 - m) * del[q];
        }
    }

    // Between usable samples, over flagged ones and the lines in between.
    while (i2 != -1) {
        const int32_t u = (i2 - i1) * nper;
        slope(i1, i2);
        for (int32_t l = 1; l < u; ++l) {
            const int32_t m = (i1 - 1) * nper + 1 + l;
            outfl[m - 1] = kUsable;
            for (int32_t q = 0; q < nq; ++q) at(q, m) = val(q, i1) + static_cast<float>(l) * del[q];
        }
        i1 = i2;
        i2 = smoothing::fndflg(flags, n, i1 + 1);
    }

    // After the last usable sample (with GAC data also the lines that
    // follow the last report): forwards with the last pair's slope.
    if (flags[n - 1] == kUnusable || nper != 1) {
        const int32_t base = (i1 - 1) * nper;
        for (int32_t m = base + 2; m <= n * nper; ++m) {
            outfl[m - 1] = kUsable;
            for (int32_t q = 0; q < nq; ++q)
                at(q, m) = val(q, i1) + static_cast<float>(m - base - 1) * del[q];
        }
    }
    return true;
}

void sc_att(int32_t gaclac, telemetry::Tlm& tlm, const navqc& qc, float (*att_ang)[3],
            int32_t* attangfl, int32_t& iret) {
    const int32_t nlin = tlm.ntim;
    int32_t nper = 1;
    float tolmult = 1.0f;
    if (gaclac == 1) {
        nper = kGacLinesPerReport;
        tolmult = kGacToleranceFactor;
    }
    int32_t* flag = tlm.scatt.flag;

    // Limits of yaw, roll and pitch.
    for (int32_t i = 0; i < nlin; ++i) {
        if (flag[i] != kUsable) continue;
        for (int k = 0; k < 3; ++k) {
            const float angle = tlm.scatt.ang[i][k];
            if (angle < qc.attlim[k][0] || angle > qc.attlim[k][1]) {
                flag[i] = kUnusable;
                break;
            }
        }
    }

    int32_t i1 = smoothing::fndflg(flag, nlin, 1);
    if (i1 == -1) {
        iret = -1;
        fio::message(" SC_ATT: no unflagged S/C based attitude values found");
        return;
    }

    // Changes between neighbouring usable reports: a pair that changes too
    // fast condemns both of its reports.
    bool pair_found = false;
    for (int32_t i2 = smoothing::fndflg(flag, nlin, i1 + 1); i2 != -1;
         i2 = smoothing::fndflg(flag, nlin, i1 + 1)) {
        pair_found = true;
        bool consistent = true;
        for (int k = 0; k < 3; ++k) {
            const float diff = tlm.scatt.ang[i2 - 1][k] - tlm.scatt.ang[i1 - 1][k];
            const float toldif = qc.attdel[k] * static_cast<float>(i2 - i1) *
                                 static_cast<float>(nper) * tolmult;
            if (std::fabs(diff) > toldif) consistent = false;
        }
        if (!consistent) flag[i1 - 1] = flag[i2 - 1] = kUnusable;
        i1 = i2;
    }
    if (!pair_found) {
        iret = -1;
        fio::message(kNoPairsMessage);
        return;
    }

    // The screen may have condemned so many reports that fewer than two
    // remain to interpolate between; that is a failure as well.
    if (!fitrng(&tlm.scatt.ang[0][0], nlin, 3, flag, nper, att_ang[0], attangfl)) {
        iret = -1;
        fio::message(kNoPairsMessage);
    }
}

}  // namespace zuzivurez::attitude
