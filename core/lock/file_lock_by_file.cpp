#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <vlibc/err.h>
#include <vlibc/lock.h>

#include "internal/vlibi_lock.h"

int VLIBCFileLockTimeByFile(const char *path, int blExclusive, int timeout, int *pFd) {
    if (!path || !pFd || timeout < -1) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    // Close-on-exec: a program started while the lock is held must not keep
    // the open file, and with it the lock, after this process lets go.
    *pFd = ::open(path, O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    if (*pFd < 0) {
        VLIBC_ERR_SET(ERR_OPEN);
        return 0;
    }
    const int op = (blExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    const int fd = *pFd;
    if (!vlibi::RetryLock(timeout, [&] {
            return ::flock(fd, op) == 0 ? vlibi::LockAttempt::kHeld : vlibi::LockAttempt::kRetry;
        })) {
        VLIBC_ERR_SET(ERR_LOCK);
        return 0;
    }
    return 1;
}

int VLIBCFileUnlockByFile(int fd) {
    if (fd < 0) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    if (::flock(fd, LOCK_UN) != 0) {
        VLIBC_ERR_SET(ERR_UNLOCK);
        return 0;
    }
    if (::close(fd) != 0) {
        VLIBC_ERR_SET(ERR_PCLOSE);
        return 0;
    }
    return 1;
}
