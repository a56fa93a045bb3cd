#include <gtest/gtest.h>

#include "driver/context.h"

namespace zuzivurez {
namespace {

// An entry called before set-up finds the constants that set-up fills,
// never a block of zeros to divide by.
TEST(Context, ConstantsHoldTheirValuesBeforeSetUp) {
    auto ctx = make_context();
    sibling::GConst filled;
    filled.re = 0.0;
    sibling::cdata(filled);
    EXPECT_EQ(ctx->gconst.pi, filled.pi);
    EXPECT_EQ(ctx->gconst.radeg, filled.radeg);
    EXPECT_EQ(ctx->gconst.re, filled.re);
    EXPECT_EQ(ctx->gconst.rmean, filled.rmean);
    EXPECT_EQ(ctx->gconst.f, filled.f);
    EXPECT_EQ(ctx->gconst.flatfac, filled.flatfac);
    EXPECT_EQ(ctx->gconst.rotrate, filled.rotrate);
    EXPECT_EQ(&process_context(), &process_context());
}

}  // namespace
}  // namespace zuzivurez
