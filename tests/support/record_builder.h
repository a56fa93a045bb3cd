// Builds navinput telemetry frames field by field for tests, benchmarks
// and the simulator.
//
//   using zuzivurez::testing::RecordBuilder;
//   navinput r = RecordBuilder()
//                    .time(2003, 45, 43200000)        // year, day of year, msec
//                    .gac()                           // dtype 15 (lac() for 1 line)
//                    .minor_frame(1)                  // mfword = 128
//                    .gps_position(-2000.0f, 6000.0f, 2800.0f)
//                    .gps_velocity(1.0f, -2.5f, 6.9f)
//                    .gps_date(2003, 2, 14)           // year stored high byte first
//                    .gps_time(12, 0, 5, 0.25f)       // hour, minute, second, fraction
//                    .gps_satellites(6)
//                    .attitude(0.1f, -0.2f, 0.05f)    // yaw, roll, pitch, degrees
//                    .sun(1, 30.0f, -12.0f, 3, 43199500)      // sensor, angles, status, tag msec
//                    .scanner(1, 95.0f, 170.0f, 43199800)     // scanner, width, phase, tag msec
//                    .tilt_state(1, kTiltNadir)       // sample, three-bit state code
//                    .tilt_readings(1, 120.0f, 60.0f) // sample, raw value 22, raw value 23
//                    .navflg(1, 0)
//                    .build();
//
// A fresh builder holds an all-zero frame except mfword = 128: a usable
// LAC frame of minor frame 1 with nothing measured.  Sensors, scanners,
// samples and flag words count from 1 as in the telemetry tables.  Every
// setter writes exactly the bytes it names, so frames can be derived from
// one another: RecordBuilder(r).time(...).build().
//
// Multi-byte tags (sun and scanner measurement times, the GPS year) are
// stored most significant byte first, as the spacecraft delivers them;
// be32() and be16() read them back.
//
// tilt_readings_for() finds raw tilt readings for which the instrument's
// linkage model yields a wanted tilt angle (within 0.001 degree), so a
// test can build a frame "at fixed state 1, tilted 20 degrees".
//
// Note: inside namespace zuzivurez, GoogleTest's namespace must be written
// ::testing (this helper lives in zuzivurez::testing).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "sibling/earth_time/constants.h"
#include "telemetry/navtlm.h"
#include "zuzivurez.h"

namespace zuzivurez::testing {

// Three-bit tilt state codes of the instrument (bits 16, 17, 18).
constexpr int kTiltNadir = 3;
constexpr int kTiltFixed1 = 6;
constexpr int kTiltFixed2 = 5;
constexpr int kTiltMoving = 7;

constexpr int16_t kDataTypeLac = 1;

// Big-endian fields of scdis.
inline void put_be32(int8_t* p, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int b = 0; b < 4; ++b) p[b] = static_cast<int8_t>(u >> (24 - 8 * b));
}
inline int32_t be32(const int8_t* p) {
    uint32_t u = 0;
    for (int b = 0; b < 4; ++b) u = (u << 8) | static_cast<uint8_t>(p[b]);
    return static_cast<int32_t>(u);
}
inline void put_be16(int8_t* p, int v) {
    p[0] = static_cast<int8_t>(static_cast<uint16_t>(v) >> 8);
    p[1] = static_cast<int8_t>(v);
}
inline int be16(const int8_t* p) {
    return (static_cast<uint8_t>(p[0]) << 8) | static_cast<uint8_t>(p[1]);
}

class RecordBuilder {
public:
    RecordBuilder() {
        std::memset(&rec_, 0, sizeof rec_);
        rec_.mfword = 128;
    }
    explicit RecordBuilder(const navinput& from) : rec_(from) {}

    // Frame header.
    RecordBuilder& recflag(int32_t v) { rec_.recflag = v; return *this; }
    RecordBuilder& mfword(int16_t v) { rec_.mfword = v; return *this; }
    RecordBuilder& minor_frame(int mf) { rec_.mfword = static_cast<int16_t>(mf * 128); return *this; }
    RecordBuilder& dtype(int16_t v) { rec_.dtype = v; return *this; }
    RecordBuilder& gac() { return dtype(ZZ_DTYPE_GAC); }
    RecordBuilder& lac() { return dtype(kDataTypeLac); }
    RecordBuilder& time(int year, int day, int32_t msec) {
        rec_.iyear = static_cast<int16_t>(year);
        rec_.iday = static_cast<int16_t>(day);
        rec_.msec = msec;
        return *this;
    }

    // GPS navigation solution.
    RecordBuilder& gps_position(float x, float y, float z) {
        set3(rec_.scana + ZZ_SCANA_GPSPOS, x, y, z);
        return *this;
    }
    RecordBuilder& gps_velocity(float x, float y, float z) {
        set3(rec_.scana + ZZ_SCANA_GPSVEL, x, y, z);
        return *this;
    }
    RecordBuilder& gps_date(int year, int month, int day_of_month) {
        put_be16(rec_.scdis + ZZ_SCDIS_GPSYEAR, year);
        rec_.scdis[ZZ_SCDIS_GPSMON] = static_cast<int8_t>(month);
        rec_.scdis[ZZ_SCDIS_GPSDOM] = static_cast<int8_t>(day_of_month);
        return *this;
    }
    RecordBuilder& gps_time(int hour, int minute, int second, float fraction) {
        rec_.scdis[ZZ_SCDIS_GPSHOUR] = static_cast<int8_t>(hour);
        rec_.scdis[ZZ_SCDIS_GPSMIN] = static_cast<int8_t>(minute);
        rec_.scdis[ZZ_SCDIS_GPSSEC] = static_cast<int8_t>(second);
        rec_.scana[ZZ_SCANA_GPSFSEC] = fraction;
        return *this;
    }
    // Solution time as seconds of day (0 <= sec < 86400), split into
    // hour, minute, whole second and fraction.
    RecordBuilder& gps_time_of_day(double sec) {
        const int whole = static_cast<int>(std::floor(sec));
        return gps_time(whole / 3600, whole / 60 % 60, whole % 60,
                        static_cast<float>(sec - whole));
    }
    RecordBuilder& gps_satellites(int n) {
        rec_.scdis[ZZ_SCDIS_GPSNSAT] = static_cast<int8_t>(n);
        return *this;
    }

    // Spacecraft-reported yaw, roll, pitch, degrees.
    RecordBuilder& attitude(float yaw, float roll, float pitch) {
        set3(rec_.scana + ZZ_SCANA_SCATT, yaw, roll, pitch);
        return *this;
    }

    // Sun sensor s = 1..3: angles as telemetered, status (3 = usable) and
    // measurement time tag (millisecond of day).
    RecordBuilder& sun(int s, float angle1, float angle2, int status, int32_t tag_msec) {
        return sun_angles(s, angle1, angle2).sun_status(s, status).sun_tag(s, tag_msec);
    }
    RecordBuilder& sun_angles(int s, float angle1, float angle2) {
        rec_.scana[ZZ_SCANA_SUNANG + 2 * (s - 1)] = angle1;
        rec_.scana[ZZ_SCANA_SUNANG + 2 * (s - 1) + 1] = angle2;
        return *this;
    }
    RecordBuilder& sun_status(int s, int status) {
        rec_.scdis[ZZ_SCDIS_SUNSTAT + s - 1] = static_cast<int8_t>(status);
        return *this;
    }
    RecordBuilder& sun_tag(int s, int32_t tag_msec) {
        put_be32(rec_.scdis + ZZ_SCDIS_SUNTAG + 4 * (s - 1), tag_msec);
        return *this;
    }

    // Horizon scanner s = 1, 2: width and phase (degrees) and tag.
    RecordBuilder& scanner(int s, float width, float phase, int32_t tag_msec) {
        return scanner_wp(s, width, phase).scanner_tag(s, tag_msec);
    }
    RecordBuilder& scanner_wp(int s, float width, float phase) {
        rec_.scana[ZZ_SCANA_EARWP + 2 * (s - 1)] = phase;
        rec_.scana[ZZ_SCANA_EARWP + 2 * (s - 1) + 1] = width;
        return *this;
    }
    RecordBuilder& scanner_tag(int s, int32_t tag_msec) {
        put_be32(rec_.scdis + ZZ_SCDIS_EARTAG + 4 * (s - 1), tag_msec);
        return *this;
    }

    // Instrument tilt of sample k = 1..5: state code (kTilt*), or the three
    // bits directly, and the raw readings (insana values 22 and 23).
    RecordBuilder& tilt_state(int k, int code) {
        return tilt_bits(k, (code >> 2) & 1, (code >> 1) & 1, code & 1);
    }
    RecordBuilder& tilt_bits(int k, int bit16, int bit17, int bit18) {
        int8_t* bits = rec_.insdis[k - 1] + ZZ_INSDIS_TILTSTATE;
        bits[0] = static_cast<int8_t>(bit16);
        bits[1] = static_cast<int8_t>(bit17);
        bits[2] = static_cast<int8_t>(bit18);
        return *this;
    }
    RecordBuilder& tilt_readings(int k, float value22, float value23) {
        rec_.insana[k - 1][ZZ_INSANA_TILT1] = value22;
        rec_.insana[k - 1][ZZ_INSANA_TILT2] = value23;
        return *this;
    }
    // The same tilt state and readings for every sample 1..5.
    RecordBuilder& tilt_all(int code, float value22, float value23) {
        for (int k = 1; k <= 5; ++k) tilt_state(k, code).tilt_readings(k, value22, value23);
        return *this;
    }

    // Navigation flag word w = 1..8.
    RecordBuilder& navflg(int w, int32_t v) { rec_.navflg[w - 1] = v; return *this; }

    const navinput& build() const { return rec_; }
    operator const navinput&() const { return rec_; }

private:
    static void set3(float* p, float a, float b, float c) {
        p[0] = a;
        p[1] = b;
        p[2] = c;
    }

    navinput rec_;
};

// Raw tilt readings (value22, value23), both inside the plausible range of
// a moving instrument, for which conv_tilt gives `angle` within 0.001
// degree.  Returns false when no such pair exists (|angle| beyond about
// 19.9 degrees).
inline bool tilt_readings_for(const sibling::GConst& g, float angle, float& value22,
                              float& value23) {
    constexpr float lo = 49.0f, hi = 224.0f, step = 1.0f, tolerance = 0.001f;
    auto miss = [&](float v22, float v23) {
        float t = 0.0f;
        telemetry::conv_tilt(g, v23, v22, t);
        return t - angle;
    };
    for (float v22 = lo; v22 <= hi; v22 += step) {
        for (float a = lo; a + step <= hi; a += step) {
            float m0 = miss(v22, a), m1 = miss(v22, a + step);
            if ((m0 > 0.0f) == (m1 > 0.0f)) continue;
            float x0 = a, x1 = a + step;
            for (int it = 0; it < 60; ++it) {
                const float mid = 0.5f * (x0 + x1);
                const float mm = miss(v22, mid);
                if ((mm > 0.0f) == (m0 > 0.0f)) { x0 = mid; m0 = mm; } else { x1 = mid; }
            }
            if (std::fabs(miss(v22, x0)) <= tolerance) {
                value22 = v22;
                value23 = x0;
                return true;
            }
        }
    }
    return false;
}

}  // namespace zuzivurez::testing
