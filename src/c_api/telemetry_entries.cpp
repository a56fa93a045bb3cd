/*
 * Passes raw telemetry bytes to the housekeeping converters, which write to caller-owned arrays;
 * no context is used.
 */
#include "telemetry/housekeeping.h"
#include "zuzivurez.h"

extern "C" ZZ_API void conv_soh(const uint8_t* data, float* ana, int8_t* dis) {
    zuzivurez::telemetry::conv_soh(data, ana, dis);
}

extern "C" ZZ_API void conv_ins(const uint8_t* data, float* ana, int8_t* dis) {
    zuzivurez::telemetry::conv_ins(data, ana, dis);
}
