// Lines of a two-line element set: 69 columns, the last one a check digit
// over the 68 before it.
#pragma once

#include <cstddef>
#include <string_view>

namespace zuzivurez::sibling {

constexpr std::size_t kElementLineColumns = 69;

// Modulo-10 sum of the digits of columns 1 .. 68, a minus sign counting 1.
int element_line_checksum(std::string_view line);

// Whether the line reaches column 69 and that column holds its checksum.
bool element_line_checked(std::string_view line);

}  // namespace zuzivurez::sibling
