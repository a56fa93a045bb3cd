#include "telemetry/housekeeping.h"

#include <bit>

namespace zuzivurez::telemetry {
namespace {

// Bit weights of a byte, bit 1 the most significant.
constexpr int16_t kMask[8] = {128, 64, 32, 16, 8, 4, 2, 1};

// Big-endian unsigned integer of n bytes from 1-based position pos.
uint64_t big_endian(const uint8_t* data, int32_t pos, int n) {
    uint64_t v = 0;
    for (int b = 0; b < n; ++b) v = (v << 8) | data[pos - 1 + b];
    return v;
}

enum FieldType : int32_t { kNone = 0, kAnalog = 1, kShort = 2, kLong = 3, kFloat = 4, kDouble = 5 };

struct Field {
    int32_t type;
    int32_t loc[2];  // first byte, byte count
    float con[2];    // scale, offset
};

// Scale and offset of the sun-sensor angle counts.
constexpr float kSunScale = 0.000200225f;
constexpr float kSunOffset = -2.0503f;
// Horizon-scanner angles: 180 degrees per 2^15 counts.
constexpr float kScannerScale = 0.0054931640625f;

// State-of-health values 1..40: GPS position and velocity (m, m/s to km,
// km/s), reported attitude, sun angles, scanner phase and width, GPS
// fractional second and the remaining housekeeping.
constexpr Field kSohFields[40] = {
    {kDouble, {113, 8}, {0.001f, 0.0f}},
    {kDouble, {121, 8}, {0.001f, 0.0f}},
    {kDouble, {129, 8}, {0.001f, 0.0f}},
    {kDouble, {137, 8}, {0.001f, 0.0f}},
    {kDouble, {145, 8}, {0.001f, 0.0f}},
    {kDouble, {153, 8}, {0.001f, 0.0f}},
    // yaw, roll, pitch: roll and pitch are stored in the other order
    {kFloat, {265, 4}, {1.0f, 0.0f}},
    {kFloat, {273, 4}, {1.0f, 0.0f}},
    {kFloat, {269, 4}, {1.0f, 0.0f}},
    {kAnalog, {553, 2}, {kSunScale, kSunOffset}},
    {kAnalog, {555, 2}, {kSunScale, kSunOffset}},
    {kAnalog, {565, 2}, {kSunScale, kSunOffset}},
    {kAnalog, {567, 2}, {kSunScale, kSunOffset}},
    {kAnalog, {577, 2}, {kSunScale, kSunOffset}},
    {kAnalog, {579, 2}, {kSunScale, kSunOffset}},
    {kShort, {613, 2}, {kScannerScale, 0.0f}},
    {kShort, {615, 2}, {kScannerScale, 0.0f}},
    {kShort, {625, 2}, {kScannerScale, 0.0f}},
    {kShort, {627, 2}, {kScannerScale, 0.0f}},
    {kAnalog, {57, 2}, {0.1f, 0.0f}},
    {kLong, {31, 4}, {1e-9f, 0.0f}},
    {kShort, {497, 2}, {0.2f, 0.0f}},
    {kAnalog, {503, 2}, {0.001f, 0.0f}},
    {kShort, {509, 2}, {0.2f, 0.0f}},
    {kAnalog, {515, 2}, {0.001f, 0.0f}},
    {kFloat, {425, 4}, {1.0f, 0.0f}},
    {kFloat, {429, 4}, {1.0f, 0.0f}},
    {kFloat, {433, 4}, {1.0f, 0.0f}},
    {kFloat, {437, 4}, {1.0f, 0.0f}},
    {kFloat, {441, 4}, {1.0f, 0.0f}},
    {kFloat, {445, 4}, {1.0f, 0.0f}},
    {kShort, {585, 2}, {2.0f, 0.0f}},
    {kShort, {587, 2}, {2.0f, 0.0f}},
    {kShort, {589, 2}, {2.0f, 0.0f}},
    {kShort, {591, 2}, {2.0f, 0.0f}},
    // second and third words again stored in the other order
    {kFloat, {201, 4}, {1.0f, 0.0f}},
    {kFloat, {209, 4}, {1.0f, 0.0f}},
    {kFloat, {205, 4}, {1.0f, 0.0f}},
    {kNone, {0, 0}, {0.0f, 0.0f}},
    {kNone, {0, 0}, {0.0f, 0.0f}},
};

// State-of-health discretes 1..40 (byte, first bit, bits): sun-sensor
// status, GPS satellites and solution date and time, then the sun and
// scanner time tags byte by byte.
constexpr int32_t kSohDiscretes[40][3] = {
    {551, 1, 2}, {563, 1, 2}, {575, 1, 2}, {549, 1, 8}, {561, 1, 8},
    {573, 1, 8}, {609, 1, 8}, {612, 1, 8}, {621, 1, 8}, {624, 1, 8},
    {60, 1, 8},  {61, 1, 8},  {111, 1, 8}, {25, 1, 8},  {26, 1, 8},
    {23, 1, 8},  {24, 1, 8},  {27, 1, 8},  {28, 1, 8},  {29, 1, 8},
    {557, 1, 8}, {558, 1, 8}, {559, 1, 8}, {560, 1, 8}, {569, 1, 8},
    {570, 1, 8}, {571, 1, 8}, {572, 1, 8}, {581, 1, 8}, {582, 1, 8},
    {583, 1, 8}, {584, 1, 8}, {617, 1, 8}, {618, 1, 8}, {619, 1, 8},
    {620, 1, 8}, {629, 1, 8}, {630, 1, 8}, {631, 1, 8}, {632, 1, 8},
};

// Instrument analog values 1..32 (scale, offset); each is one low-order
// byte of the instrument words: temperatures, voltages, currents and the
// two tilt readings (22, 23).
constexpr float kInsTemperatureScale = -0.2667f, kInsTemperatureOffset = 66.667f;
constexpr float kInsScaleOffset[32][2] = {
    {kInsTemperatureScale, kInsTemperatureOffset}, {kInsTemperatureScale, kInsTemperatureOffset},
    {kInsTemperatureScale, kInsTemperatureOffset}, {kInsTemperatureScale, kInsTemperatureOffset},
    {kInsTemperatureScale, kInsTemperatureOffset}, {kInsTemperatureScale, kInsTemperatureOffset},
    {kInsTemperatureScale, kInsTemperatureOffset}, {kInsTemperatureScale, kInsTemperatureOffset},
    {0.02f, 0.26f},     {0.02f, 0.26f},     {0.075f, 0.0f},   {-0.075f, 0.0f},
    {0.025f, 0.0f},
    {kInsTemperatureScale, kInsTemperatureOffset}, {kInsTemperatureScale, kInsTemperatureOffset},
    {kInsTemperatureScale, kInsTemperatureOffset},
    {0.15f, 0.0f},      {0.1044f, 0.0f},  {-0.1044f, 0.0f},  {0.025f, 0.0f},
    {8.52f, -377.0f},   {1.44f, 0.0f},    {1.44f, 0.0f},     {0.14f, 0.0f},
    {0.0024f, 0.0f},    {0.0024f, 0.0f},  {0.0024f, 0.0f},   {0.0024f, 0.0f},
    {0.01f, -1.25f},    {0.01f, -1.25f},  {0.016f, 0.0f},    {0.016f, 0.0f},
};
constexpr int kInsWords = 44;
constexpr int kInsAnalogFirstByte = 8;  // analog value i is low byte i + 7
constexpr int kInsFirstBitByte = 5;      // discretes: bits of low bytes 5, 6, 7

}  // namespace

void read_analog(float& value, const int32_t loc[2], const float con[2], const uint8_t* data) {
    float raw = 0.0f;
    for (int b = 0; b < loc[1]; ++b) raw = raw * 256.0f + static_cast<float>(data[loc[0] - 1 + b]);
    value = raw * con[0] + con[1];
}

void read_short(float& value, const int32_t loc[2], const float con[2], const uint8_t* data) {
    const auto raw = static_cast<int16_t>(big_endian(data, loc[0], 2));
    value = static_cast<float>(raw) * con[0] + con[1];
}

void read_long(float& value, const int32_t loc[2], const float con[2], const uint8_t* data) {
    const auto raw = static_cast<int32_t>(big_endian(data, loc[0], 4));
    value = static_cast<float>(raw) * con[0] + con[1];
}

void read_float(float& value, const int32_t loc[2], const float con[2], const uint8_t* data) {
    const auto raw = std::bit_cast<float>(static_cast<uint32_t>(big_endian(data, loc[0], 4)));
    value = raw * con[0];
}

void read_double(float& value, const int32_t loc[2], const float con[2], const uint8_t* data) {
    const auto raw = std::bit_cast<double>(big_endian(data, loc[0], 8));
    value = static_cast<float>(raw * static_cast<double>(con[0]));
}

void read_discrete(int8_t& value, const int32_t dis[3], const uint8_t* data) {
    const int16_t byte = data[dis[0] - 1];
    const int first = dis[1];
    const int nbits = dis[2];
    int16_t selected = 0;
    for (int k = 0; k < nbits; ++k) selected = static_cast<int16_t>(selected + (byte & kMask[first - 1 + k]));
    value = static_cast<int8_t>(selected / kMask[first + nbits - 2]);
}

void conv_soh(const uint8_t* data, float ana[40], int8_t dis[40]) {
    for (int i = 0; i < 40; ++i) {
        const Field& f = kSohFields[i];
        switch (f.type) {
            case kAnalog: read_analog(ana[i], f.loc, f.con, data); break;
            case kShort: read_short(ana[i], f.loc, f.con, data); break;
            case kLong: read_long(ana[i], f.loc, f.con, data); break;
            case kFloat: read_float(ana[i], f.loc, f.con, data); break;
            case kDouble: read_double(ana[i], f.loc, f.con, data); break;
            default: break;
        }
    }
    for (int i = 0; i < 40; ++i) {
        if (kSohDiscretes[i][0] > 0) read_discrete(dis[i], kSohDiscretes[i], data);
    }
}

void conv_ins(const uint8_t* data, float ana[32], int8_t dis[22]) {
    // The housekeeping values sit in the low-order byte of each big-endian word.
    uint8_t ilsb[kInsWords];
    for (int j = 0; j < kInsWords; ++j) ilsb[j] = data[2 * j + 1];

    for (int i = 0; i < 32; ++i) {
        const int32_t loc[2] = {i + kInsAnalogFirstByte, 1};
        read_analog(ana[i], loc, kInsScaleOffset[i], ilsb);
    }
    for (int i = 0; i < 22; ++i) {
        const int32_t bit[3] = {kInsFirstBitByte + i / 8, i % 8 + 1, 1};
        read_discrete(dis[i], bit, ilsb);
    }
}

}  // namespace zuzivurez::telemetry
