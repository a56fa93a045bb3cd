/*
 * Checks three settings that are looked up in environment variables on each call: a missing
 * variable gives the default, a well-formed value is returned, and a malformed one gives the
 * default with a message naming the variable.
 */
#include "sibling/text_io/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_files.h"

namespace zuzivurez::sibling {
namespace {

using zuzivurez::testing::ScopedEnv;

TEST(Settings, DefaultsValuesAndMalformedValues) {
    {
        // The empty optional removes the variable, so the defaults do not depend on the
        // environment the test runs in.
        ScopedEnv a{"ZUZIVUREZ_TLE_PREFIX", std::nullopt};
        ScopedEnv b{"ZUZIVUREZ_CATALOG_NUMBER", std::nullopt};
        ScopedEnv c{"ZUZIVUREZ_OPERATOR_URL", std::nullopt};
        EXPECT_EQ(tle_prefix(), "tle");
        EXPECT_EQ(catalog_number(), 99999);
        EXPECT_EQ(operator_url(), "https://operator.example/elements");
    }
    {
        ScopedEnv a{"ZUZIVUREZ_TLE_PREFIX", "ab1"};
        ScopedEnv b{"ZUZIVUREZ_CATALOG_NUMBER", "25544"};
        ScopedEnv c{"ZUZIVUREZ_OPERATOR_URL", "https://elsewhere.example/"};
        EXPECT_EQ(tle_prefix(), "ab1");
        EXPECT_EQ(catalog_number(), 25544);
        EXPECT_EQ(operator_url(), "https://elsewhere.example/");
    }
    struct Case {
        const char* variable;
        std::string value;
    };
    // The values sit close to what is accepted: four characters for the prefix, 100000 against
    // 99999, and an address one character over its limit.
    const Case malformed[] = {
        {"ZUZIVUREZ_TLE_PREFIX", "tles"},   {"ZUZIVUREZ_TLE_PREFIX", "../"},
        {"ZUZIVUREZ_CATALOG_NUMBER", "12x"}, {"ZUZIVUREZ_CATALOG_NUMBER", "100000"},
        {"ZUZIVUREZ_OPERATOR_URL", std::string(kMaxOperatorUrl + 1, 'w')},
    };
    for (const Case& m : malformed) {
        ScopedEnv v{m.variable, m.value};
        ::testing::internal::CaptureStdout();
        // Evaluated while output is captured, because the message is written during the call
        // itself.
        const bool is_default = tle_prefix() == "tle" && catalog_number() == 99999 &&
                                operator_url() == "https://operator.example/elements";
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_TRUE(is_default) << m.variable << "=" << m.value;
        EXPECT_NE(out.find(m.variable), std::string::npos) << out;
    }
}

}  // namespace
}  // namespace zuzivurez::sibling
