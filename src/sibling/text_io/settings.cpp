/*
 * Reads three site settings afresh at each call and falls back on a built-in default when a value
 * is empty or fails its check. Values come through site_variable, so the active site's own value
 * goes before the process environment's. The returned views own no text: they point at a default
 * literal or into the variable's storage, and then hold good only until that variable changes.
 */
#include "sibling/text_io/settings.h"

#include <cctype>
#include <charconv>

#include "sibling/text_io/fortran_io.h"
#include "sibling/text_io/site.h"

namespace zuzivurez::sibling {

namespace {

constexpr std::string_view kDefaultTlePrefix = "tle";
constexpr int32_t kDefaultCatalogNumber = 99999;
constexpr int32_t kMaxCatalogNumber = 99999;  // five columns of the element line
constexpr std::string_view kDefaultOperatorUrl = "https://operator.example/elements";

// The variable's value, or an empty view when it is unset or empty.
std::string_view setting(const char* variable) {
    const char* value = site_variable(variable);
    return value ? std::string_view(value) : std::string_view();
}

void report_default(const char* variable) {
    fio::message_list({"SETTINGS: malformed", variable, "- using the default"});
}

}  // namespace

std::string_view tle_prefix() {
    constexpr const char* variable = "ZUZIVUREZ_TLE_PREFIX";
    std::string_view value = setting(variable);
    if (value.empty()) return kDefaultTlePrefix;
    bool valid = value.size() == kDefaultTlePrefix.size();
    // The cast is needed because isalnum is undefined for negative arguments, which a plain char
    // above 127 may give.
    for (char c : value)
        valid = valid && (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_');
    if (!valid) {
        report_default(variable);
        return kDefaultTlePrefix;
    }
    return value;
}

int32_t catalog_number() {
    constexpr const char* variable = "ZUZIVUREZ_CATALOG_NUMBER";
    std::string_view value = setting(variable);
    if (value.empty()) return kDefaultCatalogNumber;
    int32_t number = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    // from_chars stops at the first character it cannot use, so the end test refuses "123x". A
    // leading blank or plus sign fails as well, a number too large for int32_t sets ec, and
    // "00042" gives 42.
    if (ec != std::errc() || end != value.data() + value.size() || number < 0 ||
        number > kMaxCatalogNumber) {
        report_default(variable);
        return kDefaultCatalogNumber;
    }
    return number;
}

std::string_view operator_url() {
    constexpr const char* variable = "ZUZIVUREZ_OPERATOR_URL";
    std::string_view value = setting(variable);
    if (value.empty()) return kDefaultOperatorUrl;
    if (value.size() > kMaxOperatorUrl) {
        report_default(variable);
        return kDefaultOperatorUrl;
    }
    return value;
}

}  // namespace zuzivurez::sibling
