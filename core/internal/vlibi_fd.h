// Internal helpers: owners of descriptors and streams, which close them on
// every way out.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace vlibi {

struct FileCloser {
    void operator()(FILE *fp) const {
        if (fp)
            std::fclose(fp);
    }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// Opens `path` for reading, close-on-exec. Null when it cannot, with ERR_OPEN
// recorded at the caller's file and line.
UniqueFile OpenForReading(const char *path, const char *file, int line);

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.Release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept {
        Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { Reset(); }

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

// Reads up to `want` bytes, across short reads and interruptions; fewer only
// at the end of the file. The count, or -1 with errno set.
inline ssize_t ReadUpTo(int fd, void *buf, size_t want) {
    size_t got = 0;
    while (got < want) {
        const ssize_t n = ::read(fd, static_cast<char *>(buf) + got, want - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

// Writes all `len` bytes, across short writes and interruptions. False when a
// write fails or writes nothing (errno set by the failing write).
inline bool WriteWhole(int fd, const void *buf, size_t len) {
    const char *at = static_cast<const char *>(buf);
    while (len > 0) {
        const ssize_t n = ::write(fd, at, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

// Removes what stands at `path` (a file, a link, an empty directory) and
// creates the file afresh with O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, so that
// nothing another user put there is written to or followed. The descriptor,
// or -1 with errno set (also when something there cannot be removed).
int CreateAfresh(const char *path, int flags, mode_t mode);

}  // namespace vlibi
