#include <gtest/gtest.h>

#include "driver/context.h"

namespace zuzivurez {
namespace {

TEST(Context, ConstantsHoldWgs84ValuesBeforeSetUp) {
    auto ctx = make_context();
    EXPECT_DOUBLE_EQ(ctx->gconst.re, 6378.137);
    EXPECT_GT(ctx->gconst.flatfac, 0.99);
    EXPECT_EQ(&process_context(), &process_context());
}

}  // namespace
}  // namespace zuzivurez
