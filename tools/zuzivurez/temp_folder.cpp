/*
 * Creates uniquely named directories below the system's temporary folder and ties one to an
 * object's lifetime, with an empty path as the sign that there is nothing to remove.
 */
#include "temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace zuzivurez::tool {

bool make_temp_folder(const char* prefix, std::string& path, std::string& error) {
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::temp_directory_path(ec);
    if (ec) {
        const char* tmpdir = std::getenv("TMPDIR");
        error = "no temporary folder: " + std::string(tmpdir != nullptr ? tmpdir : "/tmp") + ": " +
                ec.message() + " (TMPDIR names it)";
        return false;
    }
    // mkdtemp replaces the six X's in place, so the template must be a writable string; afterwards
    // it holds the real name.
    std::string pattern = (root / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        error =
            "cannot create a temporary folder in " + root.string() + ": " + std::strerror(errno);
        return false;
    }
    path = pattern;
    return true;
}

TempFolder::TempFolder(const char* prefix, std::string& error) {
    make_temp_folder(prefix, path_, error);
}

TempFolder::~TempFolder() {
    // With an error_code, a removal that fails is not thrown out of the destructor.
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace zuzivurez::tool
