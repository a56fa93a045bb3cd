#include "telemetry/housekeeping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "support/record_builder.h"
#include "telemetry/navtlm.h"

// The readers are exact: every expectation is the single- (or double-)
// precision expression the conversion is defined by, compared bit for bit.

namespace zuzivurez::telemetry {
namespace {

// A raw byte string addressed from 1, as the telemetry tables address it.
struct Bytes {
    explicit Bytes(size_t n, uint8_t fill = 0) : b(n, fill) {}
    uint8_t& at(int pos) { return b[pos - 1]; }
    void put_be(int pos, uint64_t v, int n) {
        for (int k = 0; k < n; ++k) at(pos + k) = static_cast<uint8_t>(v >> (8 * (n - 1 - k)));
    }
    void put_float(int pos, float v) { put_be(pos, std::bit_cast<uint32_t>(v), 4); }
    void put_double(int pos, double v) { put_be(pos, std::bit_cast<uint64_t>(v), 8); }
    const uint8_t* data() const { return b.data(); }
    std::vector<uint8_t> b;
};

TEST(FieldReaders, Discrete) {
    struct Case {
        uint8_t byte;
        int first, nbits;
        int8_t value;
    };
    const std::vector<Case> cases = {
        {0xB4, 1, 2, 2}, {0xB4, 3, 4, 13}, {0xB4, 8, 1, 0}, {0xB4, 6, 1, 1},
        {0xB4, 1, 8, static_cast<int8_t>(0xB4)},  // a whole byte keeps its bit pattern
        {0xFF, 1, 8, -1}, {0x03, 7, 2, 3},
    };
    for (const Case& c : cases) {
        Bytes d(4);
        d.at(3) = c.byte;
        const int32_t dis[3] = {3, c.first, c.nbits};
        int8_t v = 99;
        read_discrete(v, dis, d.data());
        EXPECT_EQ(v, c.value) << int(c.byte) << " " << c.first << " " << c.nbits;
    }
}

TEST(FieldReaders, IntegerAndFloatingFields) {
    Bytes d(16);
    const float con[2] = {0.1f, 2.5f};
    float v = 0.0f;
    auto loc = [](int32_t pos, int32_t n) { return std::vector<int32_t>{pos, n}; };

    d.put_be(1, 0x0100, 2);
    read_analog(v, loc(1, 2).data(), con, d.data());
    EXPECT_EQ(v, 256.0f * 0.1f + 2.5f);
    read_analog(v, loc(1, 0).data(), con, d.data());
    EXPECT_EQ(v, 2.5f);  // no bytes: the offset
    read_analog(v, loc(1, -3).data(), con, d.data());
    EXPECT_EQ(v, 2.5f);
    d.put_be(1, 0xFFFFFF, 3);
    read_analog(v, loc(1, 3).data(), con, d.data());
    EXPECT_EQ(v, 16777215.0f * 0.1f + 2.5f);  // unsigned, exact up to three bytes

    d.put_be(5, 0xFFFE, 2);
    read_short(v, loc(5, 2).data(), con, d.data());
    EXPECT_EQ(v, -2.0f * 0.1f + 2.5f);

    d.put_be(5, 0x80000001u, 4);
    read_long(v, loc(5, 4).data(), con, d.data());
    EXPECT_EQ(v, static_cast<float>(-2147483647) * 0.1f + 2.5f);

    d.put_float(9, 1.5f);
    read_float(v, loc(9, 4).data(), con, d.data());
    EXPECT_EQ(v, 1.5f * 0.1f);  // no offset

    // A GPS position in metres, scaled by the single-precision 0.001.
    const double metres = 7089123.4567;
    d.put_double(9, metres);
    const float scale[2] = {0.001f, 99.0f};
    read_double(v, loc(9, 8).data(), scale, d.data());
    EXPECT_EQ(v, static_cast<float>(metres * static_cast<double>(0.001f)));
    EXPECT_NE(v, static_cast<float>(metres * 0.001));  // the scale's precision shows
}

// A state-of-health frame with distinct values in the fields the
// navigation reads.
class SohFrame : public ::testing::Test {
protected:
    void SetUp() override {
        for (int c = 0; c < 3; ++c) soh.put_double(113 + 8 * c, gps_pos_m[c]);
        for (int c = 0; c < 3; ++c) soh.put_double(137 + 8 * c, gps_vel_m[c]);
        soh.put_float(265, 0.5f);    // yaw
        soh.put_float(269, -0.75f);  // pitch
        soh.put_float(273, 1.25f);   // roll
        soh.put_float(201, 11.0f);
        soh.put_float(205, 13.0f);
        soh.put_float(209, 12.0f);
        soh.put_be(553, 10000, 2);   // sun sensor 1 angle 1 counts
        soh.put_be(579, 30000, 2);   // sun sensor 3 angle 2
        soh.put_be(613, 0xC000, 2);  // scanner 1 phase: -16384 counts
        soh.put_be(615, 17000, 2);   // scanner 1 width
        soh.put_be(31, 250000000, 4);  // GPS fractional second in ns
        soh.at(551) = 0xC0;          // sun sensor 1 status 3
        soh.at(563) = 0x80;          // sun sensor 2 status 2
        soh.at(61) = 7;              // satellites
        soh.at(25) = 0x07;           // GPS year 2003, high byte first
        soh.at(26) = 0xD3;
        soh.put_be(557, sun_tag, 4);
        soh.put_be(617, ear_tag, 4);
        soh.at(632) = 0x5A;
    }

    Bytes soh{632, 0};
    const double gps_pos_m[3] = {-2104567.125, 6512345.5, 2789012.25};
    const double gps_vel_m[3] = {1234.5, -2345.25, 6789.125};
    const int32_t sun_tag = 43199750;
    const int32_t ear_tag = -2;  // 0xFFFFFFFE: every byte above 127
};

TEST_F(SohFrame, ConvertsEveryRowFromItsOwnBytes) {
    float ana[40];
    int8_t dis[40];
    std::fill(std::begin(ana), std::end(ana), -123.0f);
    ::conv_soh(soh.data(), ana, dis);

    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(ana[c], static_cast<float>(gps_pos_m[c] * static_cast<double>(0.001f)));
        EXPECT_EQ(ana[3 + c], static_cast<float>(gps_vel_m[c] * static_cast<double>(0.001f)));
    }
    // Rows 8 and 9 read bytes 273 and 269: out of byte order.
    EXPECT_EQ(ana[6], 0.5f);
    EXPECT_EQ(ana[7], 1.25f);
    EXPECT_EQ(ana[8], -0.75f);
    EXPECT_EQ(ana[35], 11.0f);
    EXPECT_EQ(ana[36], 12.0f);
    EXPECT_EQ(ana[37], 13.0f);
    EXPECT_EQ(ana[9], 10000.0f * 0.000200225f + -2.0503f);
    EXPECT_EQ(ana[14], 30000.0f * 0.000200225f + -2.0503f);
    EXPECT_EQ(ana[10], -2.0503f);  // zero counts
    EXPECT_EQ(ana[15], -16384.0f * 0.0054931640625f);  // exactly -90 degrees
    EXPECT_EQ(ana[15], -90.0f);
    EXPECT_EQ(ana[16], 17000.0f * 0.0054931640625f);
    EXPECT_EQ(ana[20], 250000000.0f * 1e-9f);
    EXPECT_EQ(ana[38], -123.0f);  // rows without a field are left alone
    EXPECT_EQ(ana[39], -123.0f);

    EXPECT_EQ(dis[0], 3);
    EXPECT_EQ(dis[1], 2);
    EXPECT_EQ(dis[11], 7);
    EXPECT_EQ(testing::be16(dis + 13), 2003);
    EXPECT_EQ(testing::be32(dis + 20), sun_tag);
    EXPECT_EQ(testing::be32(dis + 32), ear_tag);
    EXPECT_EQ(dis[39], 0x5A);
}

TEST(ConvIns, LowBytesGiveValuesAndBits) {
    Bytes ins(88, 0xEE);  // high-order bytes are never read
    for (int j = 1; j <= 44; ++j) ins.at(2 * j) = 0;
    ins.at(2 * 29) = 100;  // analog item 22
    ins.at(2 * 8) = 200;   // analog item 1
    ins.at(2 * 39) = 255;  // analog item 32
    ins.at(2 * 5) = 0x81;  // discrete items 1 and 8
    ins.at(2 * 6) = 0x01;  // item 16
    ins.at(2 * 7) = 0xFC;  // items 17..22; bits 7, 8 belong to no item
    float ana[32];
    int8_t dis[22];
    ::conv_ins(ins.data(), ana, dis);

    EXPECT_EQ(ana[21], 144.0f);
    EXPECT_EQ(ana[0], 200.0f * -0.2667f + 66.667f);
    EXPECT_EQ(ana[31], 255.0f * 0.016f);
    EXPECT_EQ(ana[20], -377.0f);  // zero counts: the offset
    const std::vector<int> ones = {1, 8, 16, 17, 18, 19, 20, 21, 22};
    for (int i = 1; i <= 22; ++i) {
        EXPECT_EQ(dis[i - 1], std::find(ones.begin(), ones.end(), i) != ones.end() ? 1 : 0) << i;
    }
}

// The record layout as the instrument and spacecraft documents give it,
// typed in row by row: every row of every conversion table is checked
// against it by building each field's bytes from this description, over
// a frame of noise, and decoding.  A shifted byte, a wrong width, type,
// scale or offset in any row fails here.
enum class Kind { none, analog, shorts, longs, single, dual };
struct SohRow {
    Kind kind;
    int first, bytes;
    float scale, offset;
};
const SohRow kSohLayout[40] = {
    {Kind::dual, 113, 8, 0.001f, 0.0f},   {Kind::dual, 121, 8, 0.001f, 0.0f},
    {Kind::dual, 129, 8, 0.001f, 0.0f},   {Kind::dual, 137, 8, 0.001f, 0.0f},
    {Kind::dual, 145, 8, 0.001f, 0.0f},   {Kind::dual, 153, 8, 0.001f, 0.0f},
    {Kind::single, 265, 4, 1.0f, 0.0f},   {Kind::single, 273, 4, 1.0f, 0.0f},
    {Kind::single, 269, 4, 1.0f, 0.0f},
    {Kind::analog, 553, 2, 0.000200225f, -2.0503f}, {Kind::analog, 555, 2, 0.000200225f, -2.0503f},
    {Kind::analog, 565, 2, 0.000200225f, -2.0503f}, {Kind::analog, 567, 2, 0.000200225f, -2.0503f},
    {Kind::analog, 577, 2, 0.000200225f, -2.0503f}, {Kind::analog, 579, 2, 0.000200225f, -2.0503f},
    {Kind::shorts, 613, 2, 180.0f / 32768.0f, 0.0f}, {Kind::shorts, 615, 2, 180.0f / 32768.0f, 0.0f},
    {Kind::shorts, 625, 2, 180.0f / 32768.0f, 0.0f}, {Kind::shorts, 627, 2, 180.0f / 32768.0f, 0.0f},
    {Kind::analog, 57, 2, 0.1f, 0.0f},    {Kind::longs, 31, 4, 1e-9f, 0.0f},
    {Kind::shorts, 497, 2, 0.2f, 0.0f},   {Kind::analog, 503, 2, 0.001f, 0.0f},
    {Kind::shorts, 509, 2, 0.2f, 0.0f},   {Kind::analog, 515, 2, 0.001f, 0.0f},
    {Kind::single, 425, 4, 1.0f, 0.0f},   {Kind::single, 429, 4, 1.0f, 0.0f},
    {Kind::single, 433, 4, 1.0f, 0.0f},   {Kind::single, 437, 4, 1.0f, 0.0f},
    {Kind::single, 441, 4, 1.0f, 0.0f},   {Kind::single, 445, 4, 1.0f, 0.0f},
    {Kind::shorts, 585, 2, 2.0f, 0.0f},   {Kind::shorts, 587, 2, 2.0f, 0.0f},
    {Kind::shorts, 589, 2, 2.0f, 0.0f},   {Kind::shorts, 591, 2, 2.0f, 0.0f},
    {Kind::single, 201, 4, 1.0f, 0.0f},   {Kind::single, 209, 4, 1.0f, 0.0f},
    {Kind::single, 205, 4, 1.0f, 0.0f},
    {Kind::none, 0, 0, 0.0f, 0.0f},       {Kind::none, 0, 0, 0.0f, 0.0f},
};
// Discrete items: byte, first bit (1 the most significant), bits.
struct BitField {
    int byte, first, bits;
};
const BitField kSohBits[40] = {
    {551, 1, 2}, {563, 1, 2}, {575, 1, 2}, {549, 1, 8}, {561, 1, 8}, {573, 1, 8}, {609, 1, 8},
    {612, 1, 8}, {621, 1, 8}, {624, 1, 8}, {60, 1, 8},  {61, 1, 8},  {111, 1, 8}, {25, 1, 8},
    {26, 1, 8},  {23, 1, 8},  {24, 1, 8},  {27, 1, 8},  {28, 1, 8},  {29, 1, 8},  {557, 1, 8},
    {558, 1, 8}, {559, 1, 8}, {560, 1, 8}, {569, 1, 8}, {570, 1, 8}, {571, 1, 8}, {572, 1, 8},
    {581, 1, 8}, {582, 1, 8}, {583, 1, 8}, {584, 1, 8}, {617, 1, 8}, {618, 1, 8}, {619, 1, 8},
    {620, 1, 8}, {629, 1, 8}, {630, 1, 8}, {631, 1, 8}, {632, 1, 8},
};
// Instrument analog items 1..32: scale and offset, grouped as documented.
struct InsGroup {
    int from, to;
    float scale, offset;
};
const InsGroup kInsLayout[] = {
    {1, 8, -0.2667f, 66.667f}, {9, 10, 0.02f, 0.26f}, {11, 11, 0.075f, 0.0f},
    {12, 12, -0.075f, 0.0f},   {13, 13, 0.025f, 0.0f}, {14, 16, -0.2667f, 66.667f},
    {17, 17, 0.15f, 0.0f},     {18, 18, 0.1044f, 0.0f}, {19, 19, -0.1044f, 0.0f},
    {20, 20, 0.025f, 0.0f},    {21, 21, 8.52f, -377.0f}, {22, 23, 1.44f, 0.0f},
    {24, 24, 0.14f, 0.0f},     {25, 28, 0.0024f, 0.0f}, {29, 30, 0.01f, -1.25f},
    {31, 32, 0.016f, 0.0f},
};

// Bits of a byte by position: an independent reading of the discrete rule.
int8_t bits_of(uint8_t byte, int first, int bits) {
    const int shift = 8 - (first + bits - 1);
    return static_cast<int8_t>(static_cast<uint8_t>((byte >> shift) & ((1u << bits) - 1u)));
}

TEST(HousekeepingTables, EveryRowDecodesItsDocumentedField) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 noise(seed);
        Bytes soh(632);
        for (uint8_t& b : soh.b) b = static_cast<uint8_t>(noise());
        // Each row's own value in its documented place: analog and integer
        // fields keep the noise (every count is exact), floating fields get
        // a finite value distinct per row.
        float expected[40];
        for (int i = 0; i < 40; ++i) {
            const SohRow& r = kSohLayout[i];
            const float row = static_cast<float>(i + 1);
            switch (r.kind) {
                case Kind::analog:
                    expected[i] = static_cast<float>(soh.at(r.first) * 256 + soh.at(r.first + 1)) *
                                      r.scale + r.offset;
                    break;
                case Kind::shorts:
                    expected[i] = static_cast<float>(static_cast<int16_t>(
                                      soh.at(r.first) << 8 | soh.at(r.first + 1))) * r.scale + r.offset;
                    break;
                case Kind::longs: {
                    const uint32_t u = static_cast<uint32_t>(soh.at(r.first)) << 24 |
                                       static_cast<uint32_t>(soh.at(r.first + 1)) << 16 |
                                       static_cast<uint32_t>(soh.at(r.first + 2)) << 8 |
                                       soh.at(r.first + 3);
                    expected[i] = static_cast<float>(static_cast<int32_t>(u)) * r.scale + r.offset;
                    break;
                }
                case Kind::single:
                    soh.put_float(r.first, row * 1.25f * static_cast<float>(seed));
                    expected[i] = row * 1.25f * static_cast<float>(seed) * r.scale;
                    break;
                case Kind::dual: {
                    const double metres = 6378137.0 * static_cast<double>(row) + 0.125 * seed;
                    soh.put_double(r.first, metres);
                    expected[i] = static_cast<float>(metres * static_cast<double>(r.scale));
                    break;
                }
                case Kind::none: expected[i] = -123.0f; break;
            }
        }
        float ana[40];
        int8_t dis[40];
        std::fill(std::begin(ana), std::end(ana), -123.0f);
        ::conv_soh(soh.data(), ana, dis);
        for (int i = 0; i < 40; ++i) {
            EXPECT_EQ(ana[i], expected[i]) << "state-of-health value " << i + 1;
            const BitField& d = kSohBits[i];
            EXPECT_EQ(dis[i], bits_of(soh.at(d.byte), d.first, d.bits))
                << "state-of-health discrete " << i + 1;
        }

        // Instrument words: 44 big-endian words, the items in their low bytes.
        Bytes ins(88);
        for (uint8_t& b : ins.b) b = static_cast<uint8_t>(noise());
        float iana[32];
        int8_t idis[22];
        ::conv_ins(ins.data(), iana, idis);
        int covered = 0;
        for (const InsGroup& g : kInsLayout) {
            for (int i = g.from; i <= g.to; ++i, ++covered) {
                const uint8_t low = ins.at(2 * (i + 7));
                EXPECT_EQ(iana[i - 1], static_cast<float>(low) * g.scale + g.offset)
                    << "instrument value " << i;
            }
        }
        EXPECT_EQ(covered, 32);
        for (int i = 1; i <= 22; ++i) {
            const uint8_t low = ins.at(2 * (5 + (i - 1) / 8));
            EXPECT_EQ(idis[i - 1], bits_of(low, (i - 1) % 8 + 1, 1)) << "instrument discrete " << i;
        }
    }
}

// Converted housekeeping dropped into a navinput frame is what the
// telemetry extraction reads: sun tags, scanner phase and the tilt state.
TEST_F(SohFrame, ConvertedBlocksFeedTheTelemetryExtraction) {
    auto state = std::make_unique<State>();
    const sibling::GConst g;
    navinput rec = testing::RecordBuilder().lac().time(2003, 45, 43200000);
    ::conv_soh(soh.data(), rec.scana, rec.scdis);

    float v22 = 0.0f, v23 = 0.0f;
    ASSERT_TRUE(testing::tilt_readings_for(g, 0.0f, v22, v23));
    // Instrument counts of the tilt readings: 1.44 degrees of linkage per count.
    const uint8_t count22 = static_cast<uint8_t>(std::lround(v22 / 1.44f));
    const uint8_t count23 = static_cast<uint8_t>(std::lround(v23 / 1.44f));
    Bytes ins(88);
    ins.at(2 * 29) = count22;
    ins.at(2 * 30) = count23;
    ins.at(2 * 6) = 0x00;  // bits 16, 17, 18 = 0, 1, 1: at nadir
    ins.at(2 * 7) = 0xC0;
    ::conv_ins(ins.data(), rec.insana[0], rec.insdis[0]);
    EXPECT_EQ(rec.insana[0][ZZ_INSANA_TILT1], count22 * 1.44f);

    navctl ctl{};
    auto tlm = std::make_unique<Tlm>();
    tiltblk tilt{};
    int32_t gaclac = -1;
    const navinput frames[2] = {rec, rec};
    navtlm(*state, g, frames, 2, ctl, gaclac, *tlm, tilt);

    EXPECT_EQ(tlm->scatt.ang[0][1], 1.25f);
    EXPECT_EQ(tlm->sun[0].stat[0], 0);
    EXPECT_EQ(tlm->sun[1].stat[0], 1);
    EXPECT_EQ(tlm->sun[0].toff[0], -0.25f);
    EXPECT_EQ(tlm->ear[0].val[0][1], -90.0f);
    EXPECT_EQ(tlm->ear[0].val[0][0], 17000.0f * 0.0054931640625f);
    // Whole counts move the readings a little; the nadir state still agrees
    // within a quarter degree.
    float ttilt = 0.0f;
    conv_tilt(g, rec.insana[0][ZZ_INSANA_TILT2], rec.insana[0][ZZ_INSANA_TILT1], ttilt);
    ASSERT_LT(std::fabs(ttilt), 0.25f);
    EXPECT_EQ(tlm->tilt.flag[0][0], 0);
    EXPECT_EQ(tilt.ntlts, 1);
    EXPECT_EQ(tilt.tltstate[0], 0);
}

}  // namespace
}  // namespace zuzivurez::telemetry
