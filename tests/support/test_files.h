// Temporary directories, files and environment settings for the tests.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace zuzivurez::testing {

// A fresh directory, removed with everything in it at destruction.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zuzivurez_XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary directory");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes text to the file name in the directory; returns its path.
    std::string write(const std::string& name, const std::string& text) const {
        std::ofstream(file(name), std::ios::binary) << text;
        return file(name);
    }

private:
    std::string path_;
};

// Sets (or with no value unsets) an environment variable for the scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Copies the sample parameter files of data_dir into dir; false when one
// could not be copied.
inline bool copy_sample_parameters(const std::filesystem::path& data_dir, const TempDir& dir) {
    bool ok = true;
    for (const char* name : {"navctl.dat", "navqc.dat", "orbctl.nl"}) {
        std::error_code ec;
        if (!std::filesystem::copy_file(data_dir / name, dir.file(name), ec)) ok = false;
    }
    return ok;
}

// The whole content of a file; empty when it cannot be read.
inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh directory holding copies of the sample parameter files of
// data_dir, where the parameter files and the element store are looked
// for while the object lives.
class SampleSettings {
public:
    explicit SampleSettings(const std::filesystem::path& data_dir)
        : ok_(copy_sample_parameters(data_dir, dir_)) {}

    // Whether every sample file was copied.
    bool ok() const { return ok_; }
    const TempDir& dir() const { return dir_; }

private:
    TempDir dir_;
    ScopedEnv navctl_{"NAVCTL", dir_.path()};
    ScopedEnv navqc_{"NAVQC", dir_.path()};
    ScopedEnv orbctl_{"ORBCTL", dir_.path()};
    ScopedEnv elements_{"ELEMENTS", dir_.path()};
    bool ok_;
};

}  // namespace zuzivurez::testing
