#include <cstdio>

#include <vlibc/err.h>
#include <vlibc/lock.h>
#include <vlibc/proc.h>
#include <vornhw/disk.h>
#include <vornhw/disk_cache.h>
#include <vornhw/disk_compat.h>
#include <vornhw/disk_info.h>
#include <vornhw/smart.h>

namespace {

constexpr char kAttr[] = "mask_serial";
constexpr int kLockTimeoutSeconds = 3;

// The lock file's descriptor, given back on every way out (also after a
// timed-out attempt, which leaves it open).
class MaskLock {
  public:
    explicit MaskLock(const char *name) {
        char path[1024];
        std::snprintf(path, sizeof path, "%s%s/.lock.mask_serial", SZD_DISK_ATTR_CACHE, name);
        locked_ = VLIBCFileLockTimeByFile(path, 1, kLockTimeoutSeconds, &fd_) == 1;
    }
    MaskLock(const MaskLock &) = delete;
    MaskLock &operator=(const MaskLock &) = delete;
    ~MaskLock() {
        if (fd_ >= 0)
            VLIBCFileUnlockByFile(fd_);
    }
    bool Locked() const { return locked_; }

  private:
    int fd_ = -1;
    bool locked_ = false;
};

bool MaskRead(const char *device, int &value) {
    return DiskCacheIntGet(device, kAttr, &value) == 0;
}

}  // namespace

int DiskIsMaskSerial(const char *szDevice) {
    if (!szDevice)
        return 0;
    int value = 0;
    if (MaskRead(szDevice, value))
        return value == 1 ? 1 : 0;
    // Only the maker's own hard disks carry a mask worth rebuilding.
    if (DiskIsSsd(szDevice) != 0 || DiskIsVornatic(szDevice) != 1)
        return 0;

    VLIBC_LOG_ERR("Failed to get %s status of %s, retry it", kAttr, szDevice);
    const char *name = DiskDevPrefixSkip(szDevice);
    if (!name)
        return 0;
    MaskLock lock(name);
    if (lock.Locked()) {
        // Another process may have rebuilt it while this one waited.
        if (MaskRead(szDevice, value))
            return value == 1 ? 1 : 0;
        // A tool that cannot run (255) or fails rebuilds nothing either.
        if (VLIBCExecStd(SZF_VORNSTORAGE_TOOL, "--reset-disk-attr", name, "serial-mask") != 0)
            VLIBC_LOG_ERR("Failed to re-set %s status of %s", kAttr, szDevice);
    }
    if (MaskRead(szDevice, value))
        return value == 1 ? 1 : 0;
    VLIBC_LOG_ERR("Failed to re-get %s status of %s", kAttr, szDevice);
    return 0;
}
