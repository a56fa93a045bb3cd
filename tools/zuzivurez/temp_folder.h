// Fresh folders under the system's temporary folder ($TMPDIR or /tmp).
#pragma once

#include <string>

namespace zuzivurez::tool {

// Makes a new folder named prefix and six random characters; false with
// a sentence naming where it was to be made.
bool make_temp_folder(const char* prefix, std::string& path, std::string& error);

// A new folder, removed with everything in it at the end of the scope.
class TempFolder {
public:
    // path() is empty and error says why when no folder could be made.
    TempFolder(const char* prefix, std::string& error);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace zuzivurez::tool
