// Site settings of the library, taken from the environment (or the running
// navigator's own values, site.h) at each use so that a calling program
// may change them between calls.  A value that is
// unset keeps the default; one that is malformed keeps the default after
// one message naming the variable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zuzivurez::sibling {

// Three-character prefix of the two-line element file names
// (ZUZIVUREZ_TLE_PREFIX, letters, digits or "_"; default "tle").
std::string_view tle_prefix();

// Catalogue number of the spacecraft in two-line element sets
// (ZUZIVUREZ_CATALOG_NUMBER, 0 .. 99999; default 99999).
int32_t catalog_number();

// Web address of the satellite operator, named in the advisory on
// outdated orbital elements (ZUZIVUREZ_OPERATOR_URL, at most
// kMaxOperatorUrl characters).
constexpr std::size_t kMaxOperatorUrl = 200;
std::string_view operator_url();

}  // namespace zuzivurez::sibling
