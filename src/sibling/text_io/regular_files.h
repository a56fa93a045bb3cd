// Files that are read and written whole: an input is taken only when it
// is a regular file (a named pipe or a device in its place is refused at
// once instead of waited on), and an output is written under a temporary
// name beside its own and renamed into place when complete, so that a
// reader finds either the old file or the new one, never a part.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace zuzivurez::sibling {

// Opens path with flags (O_RDONLY, O_RDWR, or O_WRONLY | O_CREAT |
// O_TRUNC for a file written as it goes) when it is a regular file; the
// descriptor, or -1 with error (when given) naming the path and why.
int open_regular(const char* path, int flags, std::string* error = nullptr);

// The whole content of the regular file at path.
bool read_regular_file(const std::string& path, std::string& bytes, std::string& error);

// Whether a and b both exist and are one file (the same device and
// inode), however they are named: links and relative names count.
bool same_file(const std::string& a, const std::string& b);

// An output on its way to path: a fresh temporary file in path's folder,
// renamed over path by commit() and removed if it never is.  An existing
// path that is not a regular file (a folder, a named pipe, a device) is
// refused rather than replaced.
class ReplacedFile {
public:
    explicit ReplacedFile(std::string path);
    ~ReplacedFile();
    ReplacedFile(const ReplacedFile&) = delete;
    ReplacedFile& operator=(const ReplacedFile&) = delete;

    // False when no temporary file could be made; error() says why.
    bool ok() const { return fd_ >= 0; }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    // The temporary file's name, for writers that open files by name.
    const std::string& temporary_path() const { return temp_; }
    // The temporary file as a stream for writing; null when !ok().
    std::FILE* stream();
    // Flushes the temporary file to the disk and renames it over path;
    // false, with error naming path, when any of it failed (then the
    // temporary file is removed and an old file at path is left as it was).
    bool commit(std::string& error);

private:
    void discard();
    // The stream's writes, which keep the reason of the first failure.
    static ssize_t write_out(void* self, const char* bytes, std::size_t size);

    std::string path_, temp_, error_;
    int fd_ = -1;
    std::FILE* stream_ = nullptr;
    int write_failure_ = 0;  // errno of the stream's first failed write
};

}  // namespace zuzivurez::sibling
