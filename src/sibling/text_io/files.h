// File names and blank-padded text.
#pragma once

#include <cstddef>
#include <string_view>

namespace zuzivurez::sibling {

// Expands the environment variable at the head of a blank-padded file
// name of the form "$NAME/rest", as the running navigator's site sees it
// (site.h), into out (same length len, blank padded;
// out may be in).  Nothing else of the name is interpreted and nothing is
// run.  When NAME is unset the name is left unexpanded and one line
// naming the variable is written, so that the caller's open fails with
// its own message.
void filenv(const char* in, char* out, std::size_t len);

// The file name "$NAME/rest" expanded as filenv expands it in a
// blank-padded name of len characters, as a C string: path holds len + 1
// characters.
void expand_file_name(std::string_view name, char* path, std::size_t len);

// The longest file name a navigator's call takes (site.h): the system's
// own limit on a path, where the C entries keep their fixed-length names.
constexpr std::size_t kLongestFileName = 4096;

// The length of a file name that the C entries hold in len characters:
// len itself, or kLongestFileName inside a navigator's call.
std::size_t file_name_length(std::size_t len);

// Length of blank-padded text without its trailing blanks.
int lenstr(const char* s, std::size_t len);

}  // namespace zuzivurez::sibling
