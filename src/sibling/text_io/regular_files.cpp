#include "sibling/text_io/regular_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

namespace zuzivurez::sibling {
namespace {

// Why a file that exists cannot be taken as a regular file.
std::string not_regular(const std::string& path, const struct stat& st) {
    return path + (S_ISDIR(st.st_mode) ? ": is a folder, not a file" : ": not a regular file");
}

std::string failure(const std::string& path, int code) { return path + ": " + std::strerror(code); }

// Characters of the final name kept in the temporary one, which must
// still fit in a folder entry with its prefix and suffix.
constexpr std::size_t kKeptNameLength = 200;
constexpr int kNameAttempts = 64;

}  // namespace

int open_regular(const char* path, int flags, std::string* error) {
    // Opened without blocking, so that a named pipe in the file's place
    // does not wait for a writer, and checked before any byte is read.
    const int fd = ::open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
    if (fd < 0) {
        if (error != nullptr) *error = failure(path, errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        if (error != nullptr) *error = not_regular(path, st);
        ::close(fd);
        return -1;
    }
    return fd;
}

bool read_regular_file(const std::string& path, std::string& bytes, std::string& error) {
    const int fd = open_regular(path.c_str(), O_RDONLY, &error);
    if (fd < 0) return false;
    bytes.clear();
    char buf[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            error = failure(path, errno);
            ::close(fd);
            return false;
        }
        bytes.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return true;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

ReplacedFile::ReplacedFile(std::string path) : path_(std::move(path)) {
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        error_ = not_regular(path_, st);
        return;
    }
    const std::filesystem::path final_name(path_);
    const std::string name = final_name.filename().string();
    if (name.empty()) {
        error_ = path_ + ": names a folder, not a file";
        return;
    }
    std::random_device seed;
    std::mt19937 pick(seed());
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        char tag[16];
        std::snprintf(tag, sizeof tag, ".%08x.part", static_cast<unsigned>(pick()));
        std::string leaf = ".";
        leaf.append(name, 0, kKeptNameLength).append(tag);
        const std::string temp = (final_name.parent_path() / leaf).string();
        // Made afresh (never an existing file or link followed), with the
        // permissions a new file of the user gets.
        const int fd =
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temp_ = temp;
            return;
        }
        if (errno != EEXIST) break;
    }
    error_ = failure(path_, errno);
}

ReplacedFile::~ReplacedFile() { discard(); }

ssize_t ReplacedFile::write_out(void* self, const char* bytes, std::size_t size) {
    auto& file = *static_cast<ReplacedFile*>(self);
    std::size_t done = 0;
    while (done < size && file.write_failure_ == 0) {
        const ssize_t n = ::write(file.fd_, bytes + done, size - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            file.write_failure_ = errno;
    }
    // Fewer bytes than asked marks the stream as failed.
    return static_cast<ssize_t>(done);
}

std::FILE* ReplacedFile::stream() {
    // The descriptor stays this object's: closing the stream leaves it open.
    if (stream_ == nullptr && fd_ >= 0)
        stream_ = ::fopencookie(this, "w", {nullptr, &ReplacedFile::write_out, nullptr, nullptr});
    return stream_;
}

void ReplacedFile::discard() {
    if (stream_ != nullptr) std::fclose(stream_);
    if (fd_ >= 0) ::close(fd_);
    stream_ = nullptr;
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

bool ReplacedFile::commit(std::string& error) {
    if (fd_ < 0) {
        error = error_;
        return false;
    }
    int code = 0;
    auto check = [&code](bool done) {
        if (!done && code == 0) code = errno != 0 ? errno : EIO;
    };
    if (stream_ != nullptr) {
        const bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
        if (!written) code = write_failure_ != 0 ? write_failure_ : EIO;
        std::fclose(stream_);
        stream_ = nullptr;
    }
    check(::fsync(fd_) == 0);
    check(::close(fd_) == 0);
    fd_ = -1;
    if (code == 0) check(std::rename(temp_.c_str(), path_.c_str()) == 0);
    if (code != 0) {
        error = path_ + ": cannot be written: " + std::strerror(code);
        discard();
        return false;
    }
    temp_.clear();
    // Make the rename itself durable; the file is complete either way.
    const std::filesystem::path dir = std::filesystem::path(path_).parent_path();
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace zuzivurez::sibling
