// Internal helpers: owners of descriptors and streams, which close them on
// every way out.
#pragma once

#include <sys/types.h>
#include <unistd.h>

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

// Removes what stands at `path` (a file, a link, an empty directory) and
// creates the file afresh with O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC, so that
// nothing another user put there is written to or followed. The descriptor,
// or -1 with errno set (also when something there cannot be removed).
int CreateAfresh(const char *path, int flags, mode_t mode);

}  // namespace vlibi
