#include <gtest/gtest.h>

#include <vector>

#include "smoothing/flags.h"

namespace zuzivurez::smoothing {
namespace {

TEST(Flags, FndflgFindsNextUsablePosition) {
    // Positions 1..8; 2 and -1 count as unusable just like 1.
    const int32_t flag[8] = {1, 0, 2, -1, 0, 1, 1, 0};
    struct Case {
        int32_t n, istart, expected;
    };
    const Case cases[] = {
        {8, 1, 2},   // first usable at or after the start
        {8, 2, 2},   // the start itself is included
        {8, 3, 5},   // 2 and -1 skipped
        {8, 6, 8},   // istart < n, found at n
        {8, 8, 8},   // istart = n with flag(n) = 0
        {7, 6, -1},  // only unusable entries up to n
        {4, 3, -1},
        {1, 1, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(fndflg(flag, c.n, c.istart), c.expected) << c.n << " " << c.istart;
}

TEST(Flags, FndflgPastTheEndReadsNothing) {
    // A null array: any read would crash.
    EXPECT_EQ(fndflg(nullptr, 5, 6), -1);
    EXPECT_EQ(fndflg(nullptr, 0, 1), -1);
}

TEST(Flags, ActrngGivesOuterBoundsOfUsableSamples) {
    struct Case {
        std::vector<int32_t> flag;
        int32_t first, last;
    };
    std::vector<int32_t> twelve(12, 1);
    twelve[2] = 0;
    twelve[8] = 0;
    const Case cases[] = {
        {twelve, 3, 9},               // unusable 4..8 do not split the range
        {{1, 1, 0, 1}, 3, 3},         // one usable sample
        {{0, 2, -1, 0}, 1, 4},        // first and last positions
        {{1, 2, -1, 5}, -1, -1},      // none usable
    };
    for (const auto& c : cases) {
        int32_t irng[2] = {0, 0};
        actrng(static_cast<int32_t>(c.flag.size()), c.flag.data(), irng);
        EXPECT_EQ(irng[0], c.first);
        EXPECT_EQ(irng[1], c.last);
    }
    int32_t irng[2] = {7, 7};
    actrng(0, nullptr, irng);
    EXPECT_EQ(irng[0], -1);
    EXPECT_EQ(irng[1], -1);
}

}  // namespace
}  // namespace zuzivurez::smoothing
