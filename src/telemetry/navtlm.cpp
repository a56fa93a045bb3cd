#include "telemetry/navtlm.h"

#include <bit>
#include <cmath>

#include "sibling/earth_time/daynum.h"
#include "sibling/text_io/fortran_io.h"

namespace zuzivurez::telemetry {
namespace {

constexpr int kMinorFrameWord = 128;   // mfword / 128 is the minor-frame number
constexpr int kNavMinorFrame = 1;      // only this minor frame carries attitude and sensor data
constexpr int kUnknown = -1;           // tilt_flags code of an undetermined line
constexpr int kSunUsableStatus = 3;
// A measurement may be up to this old (seconds) and never newer than the frame tag.
constexpr float kMaxMeasurementAge = 10.0f;
// A fixed tilt state counts only when the measured angle agrees this well (degrees).
constexpr float kFixedStateAgreement = 0.25f;
// Raw tilt readings of a moving instrument lie strictly inside this range.
constexpr float kMovingReadingLow = 48.0f;
constexpr float kMovingReadingHigh = 225.0f;

// Tilt state bits m = 4*bit16 + 2*bit17 + bit18 of a resting or moving instrument.
constexpr int kBitsNadir = 3;
constexpr int kBitsFixed1 = 6;
constexpr int kBitsFixed2 = 5;
constexpr int kBitsMoving = 7;
constexpr int kStateMoving = 3;

// Measurement time tags of the sensors are 32-bit signed integers, most
// significant byte first.
int32_t tag_msec(const int8_t* p) {
    uint32_t u = 0;
    for (int b = 0; b < 4; ++b) u = (u << 8) | static_cast<uint8_t>(p[b]);
    return static_cast<int32_t>(u);
}

// Age of a measurement relative to the frame tag, seconds.
float measurement_age(const int8_t* tag, int32_t frame_msec) {
    const double age = (static_cast<double>(tag_msec(tag) % sibling::kMsecPerDay) -
                        static_cast<double>(frame_msec)) /
                       1000.0;
    return static_cast<float>(age);
}

int32_t age_flag(float toff) { return (toff > 0.0f || toff < -kMaxMeasurementAge) ? 1 : 0; }

bool plausible_moving_reading(float v) { return v > kMovingReadingLow && v < kMovingReadingHigh; }

void clear_sensor(SensorBlock& b, int i) {
    b.stat[i] = 1;
    b.flag[i] = 1;
    b.val[i][0] = 0.0f;
    b.val[i][1] = 0.0f;
    b.toff[i] = 0.0f;
}

// The tilt angle of a pair of raw readings, reusing the last result when
// the readings repeat.
float tilt_angle(const sibling::GConst& g, TiltAngleMemo& memo, float a, float b) {
    const uint32_t a_bits = std::bit_cast<uint32_t>(a), b_bits = std::bit_cast<uint32_t>(b);
    if (!memo.valid || a_bits != memo.a_bits || b_bits != memo.b_bits) {
        conv_tilt(g, a, b, memo.ttilt);
        memo.valid = true;
        memo.a_bits = a_bits;
        memo.b_bits = b_bits;
    }
    return memo.ttilt;
}

// Tilt flag, angle and line state of one sample from its telemetry.
void decode_tilt_sample(const sibling::GConst& g, TiltAngleMemo& memo, const navinput& r, int k,
                        const navctl& ctl, int32_t& flag, float& angle, int32_t& state) {
    const float a = r.insana[k][ZZ_INSANA_TILT2];
    const float b = r.insana[k][ZZ_INSANA_TILT1];
    const float ttilt = tilt_angle(g, memo, a, b);

    const int8_t* bits = r.insdis[k] + ZZ_INSDIS_TILTSTATE;
    const int m = 4 * bits[0] + 2 * bits[1] + bits[2];
    flag = 1;
    angle = 0.0f;
    state = kUnknown;
    switch (m) {
        case kBitsNadir: flag = 0; angle = 0.0f; state = 0; break;
        case kBitsFixed1: flag = 0; angle = ctl.tiltfix[0]; state = 1; break;
        case kBitsFixed2: flag = 0; angle = ctl.tiltfix[1]; state = 2; break;
        case kBitsMoving:
            if (plausible_moving_reading(a) && plausible_moving_reading(b)) {
                flag = 2;
                angle = ttilt;
                state = kStateMoving;
            }
            break;
        default: break;
    }
    if (std::fabs(ttilt - angle) > kFixedStateAgreement) {
        flag = 1;
        angle = 0.0f;
        state = kUnknown;
    }
}

// Fills the frame's reported attitude and sensor blocks.
void decode_spacecraft(const navinput& r, int i, bool usable, Tlm& tlm) {
    if (!usable) {
        for (float& a : tlm.scatt.ang[i]) a = 0.0f;
        tlm.scatt.flag[i] = 1;
        for (SensorBlock& s : tlm.sun) clear_sensor(s, i);
        for (SensorBlock& s : tlm.ear) clear_sensor(s, i);
        return;
    }
    for (int c = 0; c < 3; ++c) tlm.scatt.ang[i][c] = r.scana[ZZ_SCANA_SCATT + c];
    tlm.scatt.flag[i] = 0;

    for (int s = 0; s < 3; ++s) {
        SensorBlock& b = tlm.sun[s];
        b.stat[i] = r.scdis[ZZ_SCDIS_SUNSTAT + s] != kSunUsableStatus ? 1 : 0;
        b.toff[i] = measurement_age(r.scdis + ZZ_SCDIS_SUNTAG + 4 * s, r.msec);
        b.flag[i] = age_flag(b.toff[i]);
        b.val[i][0] = r.scana[ZZ_SCANA_SUNANG + 2 * s];
        b.val[i][1] = r.scana[ZZ_SCANA_SUNANG + 2 * s + 1];
    }
    for (int s = 0; s < 2; ++s) {
        SensorBlock& b = tlm.ear[s];
        b.stat[i] = 0;
        b.toff[i] = measurement_age(r.scdis + ZZ_SCDIS_EARTAG + 4 * s, r.msec);
        b.flag[i] = age_flag(b.toff[i]);
        const float phase = r.scana[ZZ_SCANA_EARWP + 2 * s];
        b.val[i][0] = r.scana[ZZ_SCANA_EARWP + 2 * s + 1];
        // Phases are telemetered 0..360; the stages work in -180..180.
        b.val[i][1] = phase > 180.0f ? phase - 360.0f : phase;
    }
}

// Index of the first line at or after `from` (0-based) with a known state,
// or nlines when there is none.
int next_known(const int32_t* states, int from, int nlines) {
    int j = from;
    while (j < nlines && states[j] == kUnknown) ++j;
    return j;
}

// Discards states seen on a single line between other known states (or on
// the only known line): such lines are telemetry glitches, not tilt changes.
void remove_isolated_states(int32_t* states, int nlines, int nper, Tlm& tlm) {
    auto discard = [&](int line) {
        states[line] = kUnknown;
        tlm.tilt.flag[line / nper][line % nper] = 1;
    };
    int ip = next_known(states, 0, nlines);
    if (ip == nlines) return;
    bool gottwo = false;
    for (int j = next_known(states, ip + 1, nlines); j < nlines; j = next_known(states, j + 1, nlines)) {
        if (states[j] == states[ip]) {
            gottwo = true;
        } else {
            if (!gottwo) discard(ip);
            gottwo = false;
        }
        ip = j;
    }
    if (!gottwo) discard(ip);
}

// Gives every undetermined line a state: leading and trailing lines take
// their neighbour's, inner gaps the larger of the two bounding states (a
// gap next to motion counts as motion).
void fill_gaps(int32_t* states, int nlines) {
    int ip = next_known(states, 0, nlines);
    if (ip == nlines) return;  // nothing known: the segment stays undetermined
    for (int j = 0; j < ip; ++j) states[j] = states[ip];
    for (int j = next_known(states, ip + 1, nlines); j < nlines; j = next_known(states, j + 1, nlines)) {
        const int32_t fill = states[ip] > states[j] ? states[ip] : states[j];
        for (int l = ip + 1; l < j; ++l) states[l] = fill;
        ip = j;
    }
    for (int l = ip + 1; l < nlines; ++l) states[l] = states[ip];
}

// Ranges of constant tilt state, at most ZZ_MAX_TILT_RANGES; the last range
// absorbs any further changes.
void tilt_ranges(const int32_t* states, int nlines, tiltblk& tilt) {
    int r = 0;
    tilt.tltrange[0][0] = 1;
    tilt.tltstate[0] = static_cast<int16_t>(states[0]);
    for (int j = 1; j < nlines; ++j) {
        if (states[j] == states[j - 1]) continue;
        tilt.tltrange[r][1] = static_cast<int16_t>(j);
        if (r + 1 == ZZ_MAX_TILT_RANGES) {
            fio::message_list({});
            fio::message_list({"navtlm: Error: excessive tilt changes."});
            fio::message_list({});
            break;
        }
        ++r;
        tilt.tltrange[r][0] = static_cast<int16_t>(j + 1);
        tilt.tltstate[r] = static_cast<int16_t>(states[j]);
    }
    tilt.tltrange[r][1] = static_cast<int16_t>(nlines);
    tilt.ntlts = r + 1;
}

}  // namespace

void conv_tilt(const sibling::GConst& g, float a, float b, float& ttilt) {
    // Linkage of the tilt mechanism: crank radius r, r^2 + l1^2, 2 r l1,
    // r^2 + l2^2, 2 r l2 and c^2 for arms l1, l2 and coupler c.
    constexpr float r = 1.025f;
    constexpr float A1 = 51.290367126464844f;
    constexpr float B1 = 14.530399322509766f;
    constexpr float A2 = 37.05062484741211f;
    constexpr float B2 = 12.299999237060547f;
    constexpr float C = 16.56490135192871f;
    constexpr float kCrank1Offset = 80.0f, kReading1Zero = 1.5f;
    constexpr float kCrank2Gain = 0.964f, kCrank2Zero = 0.0f, kCrank2Offset = 235.0f;
    constexpr float kNadirAngle = 35.068f;  // linkage angle of the untilted instrument
    const double d = g.radeg;

    const float theta1_deg = (a - kReading1Zero) + kCrank1Offset;
    const double theta1 = static_cast<double>(theta1_deg) / d;
    const float e = static_cast<float>(
        std::sqrt(static_cast<double>(A1) - static_cast<double>(B1) * std::cos(theta1)));

    const float theta2_deg = (kCrank2Gain * b + kCrank2Zero) + kCrank2Offset;
    const double theta2 = static_cast<double>(theta2_deg) / d;
    const float f = static_cast<float>(
        std::sqrt(static_cast<double>(A2) - static_cast<double>(B2) * std::cos(theta2)));

    const float gamma = std::acos((e * e + f * f - C) / ((e + e) * f));
    const float lambda = static_cast<float>(
        std::asin(static_cast<double>(r) * std::sin(theta1) / static_cast<double>(e)));
    const float mu = static_cast<float>(
        std::asin(static_cast<double>(r) * std::sin(theta2) / static_cast<double>(f)));

    const float linkage = gamma - lambda - mu;
    ttilt = static_cast<float>(static_cast<double>(linkage) * d - static_cast<double>(kNadirAngle));
}

void navtlm(State& work, const sibling::GConst& g, const navinput* records, int32_t nrec,
            const navctl& ctl, int32_t& gaclac, Tlm& tlm, tiltblk& tilt) {
    const bool gac = records[0].dtype == ZZ_DTYPE_GAC;
    gaclac = gac ? 1 : 0;
    const int nper = gac ? ZZ_GAC_LINES_PER_FRAME : 1;
    tlm.ntim = nrec;
    const int nlines = nrec * nper;
    int32_t* states = work.tilt_flags;
    for (int l = 0; l < nlines; ++l) states[l] = kUnknown;
    work.tilt_angle.valid = false;

    for (int i = 0; i < nrec; ++i) {
        const navinput& r = records[i];
        const int mf = r.mfword / kMinorFrameWord;
        for (int k = 0; k < nper; ++k) {
            int32_t& flag = tlm.tilt.flag[i][k];
            float& angle = tlm.tilt.angle[i][k];
            // One sample in three carries no tilt telemetry; which one
            // depends on the minor frame.
            const int sample = k + 1;
            const bool carries_tilt = (sample + mf - 1) % 3 != 2;
            if (r.recflag != 0 || !carries_tilt) {
                flag = 1;
                angle = 0.0f;
                continue;
            }
            decode_tilt_sample(g, work.tilt_angle, r, k, ctl, flag, angle, states[i * nper + k]);
        }
        decode_spacecraft(r, i, r.recflag == 0 && mf == kNavMinorFrame, tlm);
    }

    remove_isolated_states(states, nlines, nper, tlm);
    fill_gaps(states, nlines);
    tilt_ranges(states, nlines, tilt);
}

}  // namespace zuzivurez::telemetry
