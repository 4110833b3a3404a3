#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <vlibc/file.h>
#include <vlibc/wait.h>
#include <vornha/ha.h>

#include "ha_log.h"

namespace {

constexpr char kLockDir[] = "/tmp/ha";
constexpr uint64_t kRetryUsec = 1000000;

struct LockRow {
    int type;
    const char *path;
};

constexpr std::array<LockRow, 16> kLocks{{
    {HA_LOCK_SPACE, "/tmp/ha/.ha.space.lock"},
    {HA_LOCK_HDINFOSET, "/tmp/ha/.ha.hdinfoset.lock"},
    {HA_LOCK_MDINFOSET, "/tmp/ha/.ha.mdinfoset.lock"},
    {HA_LOCK_IFINFOSET, "/tmp/ha/.ha.ifinfoset.lock"},
    {HA_LOCK_NODEINFOSET, "/tmp/ha/.ha.nodeinfoset.lock"},
    {HA_LOCK_UPGRADE, "/tmp/ha/.ha.upgrade.lock"},
    {HA_LOCK_VORNLOG_SEND, "/tmp/ha/.ha.vornlog.send.lock"},
    {HA_LOCK_SPACE_CHECK_TASK, "/tmp/ha/.ha.space.check.task.lock"},
    {HA_LOCK_LOAD_OVERVIEW, "/tmp/ha/.ha.load_overview.lock"},
    {HA_LOCK_LOAD_SPACE, "/tmp/ha/.ha.load_space.lock"},
    {HA_LOCK_CRM_OPERATION, "/tmp/ha/.ha.crm_operation.lock"},
    {HA_LOCK_DISK_INFO, "/tmp/ha/.ha.disk_info.lock"},
    {HA_LOCK_HB_OPERATION, "/tmp/ha/.ha.hb_operation.lock"},
    {HA_LOCK_USER_ACTION_IMPACT_CONF, "/tmp/ha/.ha.user_action_impact_conf.lock"},
    {HA_LOCK_HOTSPARE_CONF, "/tmp/ha/.ha.hotspare_conf.lock"},
    {HA_LOCK_SWITCHOVER_CHECK, "/tmp/ha/.ha.switchover.check.lock"},
}};

// The lock directory, made when missing. Only a root-owned real directory is
// used: in another user's directory (or through a link) that user could swap
// the lock files. What else stands at the name is removed when it can be.
bool LockDirReady() {
    if (::mkdir(kLockDir, 0755) != 0 && errno != EEXIST)
        HA_LOG_ERR("mkdir failed %s", std::strerror(errno));
    if (VLIBCDirIsTrusted(kLockDir))
        return true;
    if (::unlink(kLockDir) != 0)
        ::rmdir(kLockDir);
    ::mkdir(kLockDir, 0755);
    if (VLIBCDirIsTrusted(kLockDir))
        return true;
    errno = EPERM;
    return false;
}

// The lock file opened for update, never truncated or followed: its content
// is never used, and "w+" as root would truncate what a planted link names.
FILE *OpenLockFile(const char *path) {
    if (!LockDirReady())
        return nullptr;
    const int fd = ::open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    FILE *fp = ::fdopen(fd, "r+");
    if (!fp) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return fp;
}

}  // namespace

int HAResourceLockIndex(int type) {
    for (size_t row = 0; row < kLocks.size(); ++row)
        if (kLocks[row].type == type)
            return static_cast<int>(row);
    return -1;
}

int HAResourceLock(FILE **handle, int type, int timeout) {
    if (!handle) {
        HA_LOG_ERR("Error parameter");
        return -1;
    }
    const int row = HAResourceLockIndex(type);
    if (row < 0) {
        HA_LOG_ERR("Error file lock type : %d", type);
        return -1;
    }
    const char *path = kLocks[static_cast<size_t>(row)].path;
    FILE *fp = OpenLockFile(path);
    if (!fp) {
        HA_LOG_ERR("failed to fopen %s, errno=%m", path);
        *handle = nullptr;
        return -1;
    }
    for (long long waited = 0;; ++waited) {
        if (::flock(fileno(fp), LOCK_EX | LOCK_NB) == 0) {
            *handle = fp;
            return 0;
        }
        if (timeout >= 0 && waited >= timeout)
            break;
        VLIBCWaitMicroseconds(kRetryUsec);
    }
    std::fclose(fp);
    *handle = nullptr;
    return -1;
}

int HAResourceUnlock(FILE **handle) {
    if (!handle || !*handle)
        return -1;
    if (::flock(fileno(*handle), LOCK_UN) != 0)
        HA_LOG_ERR("failed to unlock, errno=%m");
    std::fclose(*handle);
    *handle = nullptr;
    return 0;
}
