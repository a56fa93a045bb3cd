/*
 * Computes the modulo-10 check digit of an element line and compares it with the digit the line
 * carries.
 */
#include "sibling/orbit_engine/element_lines.h"

namespace zuzivurez::sibling {

int element_line_checksum(std::string_view line) {
    int sum = 0;
    // The bound stops at index 67, so the check digit at index 68 never enters its own sum.
    for (std::size_t k = 0; k + 1 < kElementLineColumns && k < line.size(); ++k) {
        const char c = line[k];
        if (c >= '0' && c <= '9') sum += c - '0';
        if (c == '-') ++sum;
    }
    return sum % 10;
}

bool element_line_checked(std::string_view line) {
    if (line.size() < kElementLineColumns) return false;
    const char check = line[kElementLineColumns - 1];
    return check >= '0' && check <= '9' && check - '0' == element_line_checksum(line);
}

}  // namespace zuzivurez::sibling
