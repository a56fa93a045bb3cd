// Conversion of spacecraft state-of-health and instrument housekeeping
// telemetry to engineering values.  Raw bytes are addressed from 1 and
// multi-byte fields are big-endian.
#pragma once

#include <cstdint>

namespace zuzivurez::telemetry {

// Field readers.  loc = (first byte, byte count), con = (scale, offset).
// Unsigned integer of loc[1] bytes (none when loc[1] <= 0): raw * scale + offset.
void read_analog(float& value, const int32_t loc[2], const float con[2], const uint8_t* data);
// Signed 16-bit integer: raw * scale + offset.
void read_short(float& value, const int32_t loc[2], const float con[2], const uint8_t* data);
// Signed 32-bit integer: raw * scale + offset.
void read_long(float& value, const int32_t loc[2], const float con[2], const uint8_t* data);
// IEEE single: raw * scale.
void read_float(float& value, const int32_t loc[2], const float con[2], const uint8_t* data);
// IEEE double: raw * scale in double precision.
void read_double(float& value, const int32_t loc[2], const float con[2], const uint8_t* data);
// dis = (byte, first bit, number of bits), bit 1 the most significant: the
// selected bits shifted down so that the last becomes bit 0.
void read_discrete(int8_t& value, const int32_t dis[3], const uint8_t* data);

// One frame of state-of-health bytes (at least 632) to 40 values and 40
// discretes; values 39 and 40 are not written.
void conv_soh(const uint8_t* data, float ana[40], int8_t dis[40]);
// One scan line of instrument bytes (at least 88) to 32 values and 22 bits.
void conv_ins(const uint8_t* data, float ana[32], int8_t dis[22]);

}  // namespace zuzivurez::telemetry
