#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/lock.h>
#include <vornha/ha.h>

namespace {

constexpr int kHostLock = 0x100;  // "lock_host" of the core lock table
constexpr int kSharedNonBlocking = 5;
constexpr int kLockSeconds = 5;

// The core lock "lock_host" for the object's lifetime.
class HostLock {
  public:
    HostLock() : held_(VLIBCFileLock(kHostLock | kSharedNonBlocking, kLockSeconds) == 0) {}
    HostLock(const HostLock &) = delete;
    HostLock &operator=(const HostLock &) = delete;
    ~HostLock() {
        if (held_)
            VLIBCFileUnlock(kHostLock);
    }
    bool Held() const { return held_; }

  private:
    bool held_;
};

}  // namespace

int HANetLnxGetHostname(char buf[HA_HOSTNAME_LEN]) {
    if (!buf) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    const HostLock lock;
    if (!lock.Held()) {
        VLIBC_ERR_SET(ERR_LOCK);
        return -1;
    }
    char name[HA_HOSTNAME_LEN + 1] = {};
    errno = 0;
    if (::gethostname(name, HA_HOSTNAME_LEN) != 0 || errno == ENAMETOOLONG) {
        VLIBC_ERR_SET(ERR_PIPE);
        return -1;
    }
    const std::string_view full(name);
    const std::string_view shortName = full.substr(0, full.find('.'));
    shortName.copy(buf, HA_HOSTNAME_LEN - 1);
    buf[std::min(shortName.size(), size_t{HA_HOSTNAME_LEN - 1})] = '\0';
    return shortName.empty() ? 0 : 1;
}
