#include "simulator/housekeeping.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "simulator/sensors.h"
#include "telemetry/housekeeping.h"

namespace zuzivurez::simulator {
namespace {

// Byte positions (from 1) of the state-of-health fields the navigation
// reads, and their scales: raw = value / scale (less the offset first).
constexpr int kGpsByte = 113;                       // six big-endian doubles: position, velocity
constexpr float kGpsScale = 0.001f;                 // km per raw unit (the raw values are metres)
constexpr int kAttitudeBytes[3] = {265, 273, 269};  // yaw, roll, pitch: big-endian floats
constexpr int kSunBytes[3] = {553, 565, 577};       // two 16-bit counts per sensor
constexpr float kSunScale = 0.000200225f, kSunOffset = -2.0503f;
constexpr int kScannerBytes[2] = {613, 625};       // phase, width: signed 16-bit
constexpr float kScannerScale = 0.0054931640625f;  // 180 / 32768 degree
constexpr int kFractionByte = 31;                  // GPS sub-second: signed 32-bit nanoseconds
constexpr float kFractionScale = 1e-9f;
constexpr int kSunStatusBytes[3] = {551, 563, 575};  // in the two top bits
constexpr int kSatellitesByte = 61;
constexpr int kGpsYearByte = 25;  // high byte, then low
constexpr int kGpsMonthByte = 23, kGpsDayByte = 24;
constexpr int kGpsHourByte = 27, kGpsMinuteByte = 28, kGpsSecondByte = 29;
constexpr int kSunTagBytes[3] = {557, 569, 581};  // 32-bit millisecond tags
constexpr int kScannerTagBytes[2] = {617, 629};
constexpr int kAnalogCountMax = 65535;

// Instrument words: the low byte of word j is byte 2j; the tilt readings
// are low bytes 29 and 30 (analog values 22 and 23), the three state bits
// the last bit of low byte 6 and the first two of low byte 7.
constexpr int kTiltReadingBytes[2] = {58, 60};
constexpr int kTiltBitByte16 = 12, kTiltBitByte1718 = 14;
// Counts searched on either side of a reading for the pair nearest its
// angle, and the plausible range of readings of a moving instrument.
constexpr long kTiltSearchCounts = 8;
constexpr double kTiltPlausible[2] = {48.0, 225.0};

void put_be(unsigned char* raw, int byte, uint64_t v, int n) {
    for (int b = 0; b < n; ++b)
        raw[byte - 1 + b] = static_cast<unsigned char>(v >> (8 * (n - 1 - b)));
}

template <class T>
T clamp_round(double v, double lo, double hi) {
    return static_cast<T>(std::lround(std::fmin(std::fmax(v, lo), hi)));
}

}  // namespace

void encode_soh(navinput& rec, unsigned char raw[kSohBytes]) {
    std::memset(raw, 0, kSohBytes);
    for (int c = 0; c < 6; ++c) {
        const double v =
            static_cast<double>(rec.scana[ZZ_SCANA_GPSPOS + c]) / static_cast<double>(kGpsScale);
        put_be(raw, kGpsByte + 8 * c, std::bit_cast<uint64_t>(v), 8);
    }
    for (int c = 0; c < 3; ++c)
        put_be(raw, kAttitudeBytes[c], std::bit_cast<uint32_t>(rec.scana[ZZ_SCANA_SCATT + c]), 4);
    for (int s = 0; s < 3; ++s) {
        for (int k = 0; k < 2; ++k) {
            const double v = static_cast<double>(rec.scana[ZZ_SCANA_SUNANG + 2 * s + k]);
            const auto count = clamp_round<uint16_t>(
                (v - static_cast<double>(kSunOffset)) / static_cast<double>(kSunScale), 0.0,
                kAnalogCountMax);
            put_be(raw, kSunBytes[s] + 2 * k, count, 2);
        }
        put_be(raw, kSunStatusBytes[s],
               static_cast<uint64_t>((rec.scdis[ZZ_SCDIS_SUNSTAT + s] & 3) << 6), 1);
        for (int b = 0; b < 4; ++b)
            raw[kSunTagBytes[s] - 1 + b] =
                static_cast<unsigned char>(rec.scdis[ZZ_SCDIS_SUNTAG + 4 * s + b]);
    }
    for (int s = 0; s < 2; ++s) {
        for (int k = 0; k < 2; ++k) {
            double v = static_cast<double>(rec.scana[ZZ_SCANA_EARWP + 2 * s + k]);
            if (k == 0 && v > 180.0) v -= 360.0;
            const auto count =
                clamp_round<int16_t>(v / static_cast<double>(kScannerScale), -32768.0, 32767.0);
            put_be(raw, kScannerBytes[s] + 2 * k, static_cast<uint16_t>(count), 2);
        }
        for (int b = 0; b < 4; ++b)
            raw[kScannerTagBytes[s] - 1 + b] =
                static_cast<unsigned char>(rec.scdis[ZZ_SCDIS_EARTAG + 4 * s + b]);
    }
    const auto nanos = clamp_round<int32_t>(
        static_cast<double>(rec.scana[ZZ_SCANA_GPSFSEC]) / static_cast<double>(kFractionScale),
        -2147483648.0, 2147483647.0);
    put_be(raw, kFractionByte, static_cast<uint32_t>(nanos), 4);
    auto byte_of = [&](int item) { return static_cast<unsigned char>(rec.scdis[item]); };
    raw[kSatellitesByte - 1] = byte_of(ZZ_SCDIS_GPSNSAT);
    raw[kGpsYearByte - 1] = byte_of(ZZ_SCDIS_GPSYEAR);
    raw[kGpsYearByte] = byte_of(ZZ_SCDIS_GPSYEAR + 1);
    raw[kGpsMonthByte - 1] = byte_of(ZZ_SCDIS_GPSMON);
    raw[kGpsDayByte - 1] = byte_of(ZZ_SCDIS_GPSDOM);
    raw[kGpsHourByte - 1] = byte_of(ZZ_SCDIS_GPSHOUR);
    raw[kGpsMinuteByte - 1] = byte_of(ZZ_SCDIS_GPSMIN);
    raw[kGpsSecondByte - 1] = byte_of(ZZ_SCDIS_GPSSEC);
    // The frame as a Level-1 program builds it: the conversion of the bytes.
    telemetry::conv_soh(raw, rec.scana, rec.scdis);
}

void quantize_tilt_readings(double& value22, double& value23) {
    const double step = static_cast<double>(kTiltReadingStep);
    const double wanted = linkage_angle(value22, value23);
    const long c22 = std::lround(value22 / step), c23 = std::lround(value23 / step);
    double best = 1e30;
    for (long a = c22 - kTiltSearchCounts; a <= c22 + kTiltSearchCounts; ++a) {
        for (long b = c23 - kTiltSearchCounts; b <= c23 + kTiltSearchCounts; ++b) {
            const double v22 = static_cast<double>(a) * step, v23 = static_cast<double>(b) * step;
            if (!(v22 > kTiltPlausible[0] && v22 < kTiltPlausible[1] && v23 > kTiltPlausible[0] &&
                  v23 < kTiltPlausible[1]))
                continue;
            const double miss = std::fabs(linkage_angle(v22, v23) - wanted);
            if (miss < best) {
                best = miss;
                value22 = v22;
                value23 = v23;
            }
        }
    }
}

void encode_ins(navinput& rec, int k, unsigned char raw[kInsBytes]) {
    std::memset(raw, 0, kInsBytes);
    const float readings[2] = {rec.insana[k][ZZ_INSANA_TILT1], rec.insana[k][ZZ_INSANA_TILT2]};
    for (int r = 0; r < 2; ++r)
        raw[kTiltReadingBytes[r] - 1] = clamp_round<uint8_t>(
            static_cast<double>(readings[r]) / static_cast<double>(kTiltReadingStep), 0.0, 255.0);
    const int8_t* bits = rec.insdis[k] + ZZ_INSDIS_TILTSTATE;
    raw[kTiltBitByte16 - 1] = static_cast<unsigned char>(bits[0] & 1);
    raw[kTiltBitByte1718 - 1] =
        static_cast<unsigned char>(((bits[1] & 1) << 7) | ((bits[2] & 1) << 6));
    telemetry::conv_ins(raw, rec.insana[k], rec.insdis[k]);
}

}  // namespace zuzivurez::simulator
