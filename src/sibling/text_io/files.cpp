#include "sibling/text_io/files.h"

#include <cstring>
#include <string_view>

#include "sibling/text_io/fortran_io.h"
#include "sibling/text_io/site.h"

namespace zuzivurez::sibling {

namespace {

void copy_unchanged(const char* in, char* out, std::size_t len) {
    if (out != in) std::memmove(out, in, len);
}

}  // namespace

// A name that would not fit in len characters once expanded is left as it
// stands (with a message) rather than cut: a cut name could open some
// other file.
void filenv(const char* in, char* out, std::size_t len) {
    const std::size_t used = static_cast<std::size_t>(lenstr(in, len));
    if (used == 0 || in[0] != '$') {
        copy_unchanged(in, out, len);
        return;
    }
    std::size_t end = 1;
    while (end < used && in[end] != '/' && in[end] != ' ') ++end;
    const std::string_view variable(in + 1, end - 1);
    const char* value = site_variable(variable);
    if (value == nullptr) {
        fio::message_list({"FILENV: environment variable", variable, "is not set"});
        copy_unchanged(in, out, len);
        return;
    }
    const std::size_t value_len = std::strlen(value);
    const std::size_t rest_len = used - end;
    if (value_len + rest_len > len) {
        fio::message_list({"FILENV: expanded file name longer than", static_cast<long long>(len),
                           "characters:", std::string_view(in, used)});
        copy_unchanged(in, out, len);
        return;
    }
    // The rest first: out may be in, and the name is already copied.
    std::memmove(out + value_len, in + end, rest_len);
    std::memcpy(out, value, value_len);
    std::memset(out + value_len + rest_len, ' ', len - value_len - rest_len);
}

void expand_file_name(std::string_view name, char* path, std::size_t len) {
    fio::set_padded(path, len, name);
    filenv(path, path, len);
    path[lenstr(path, len)] = '\0';
}

std::size_t file_name_length(std::size_t len) {
    return active_site() != nullptr ? kLongestFileName : len;
}

int lenstr(const char* s, std::size_t len) {
    while (len > 0 && s[len - 1] == ' ') --len;
    return static_cast<int>(len);
}

}  // namespace zuzivurez::sibling
