#include <sys/file.h>

#include <cstdint>
#include <cstdio>

#include <vlibc/err.h>
#include <vlibc/lock.h>

#include "internal/vlibi_lock.h"

namespace {

constexpr uint32_t kOpBits = 0xF;

bool ValidOp(int op) {
    const int kind = op & (LOCK_SH | LOCK_EX);
    return (op & ~(LOCK_SH | LOCK_EX | LOCK_NB)) == 0 && (kind == LOCK_SH || kind == LOCK_EX);
}

int Release(uint32_t mask) {
    int result = 0;
    for (FILE_LOCK_ENTRY *entry = VLIBCFileLockTableGet(); entry->bit != 0; ++entry) {
        if (!entry->fp || !(entry->bit & mask))
            continue;
        if (entry->refcount > 1) {
            --entry->refcount;
            continue;
        }
        if (::flock(fileno(entry->fp), LOCK_UN) != 0) {
            VLIBC_ERR_SET(ERR_UNLOCK);
            result = -1;
        }
        if (vlibi::CloseLockEntry(*entry) != 0)
            result = -1;
    }
    return result;
}

// One walk over the table in row order. Whatever the walk took (new locks and
// extra references alike) is given back unless it took the whole mask.
vlibi::LockAttempt AttemptAll(uint32_t mask, int op) {
    uint32_t taken = 0;
    for (FILE_LOCK_ENTRY *entry = VLIBCFileLockTableGet(); entry->bit != 0; ++entry) {
        if (!(entry->bit & mask))
            continue;
        if (entry->fp) {
            // A shared lock cannot be raised in place: this thread would have
            // to wait for itself.
            if ((entry->mode & LOCK_SH) && (op & LOCK_EX)) {
                Release(taken);
                return vlibi::LockAttempt::kFail;
            }
            ++entry->refcount;
            taken |= entry->bit;
            continue;
        }
        FILE *fp = std::fopen(entry->path, "re");
        if (!fp || ::flock(fileno(fp), op) != 0) {
            if (fp)
                std::fclose(fp);
            Release(taken);
            return vlibi::LockAttempt::kRetry;
        }
        entry->fp = fp;
        entry->refcount = 1;
        entry->mode = op;
        taken |= entry->bit;
    }
    return vlibi::LockAttempt::kHeld;
}

}  // namespace

int VLIBCFileLock(int maskAndOp, int timeout) {
    const int op = maskAndOp & static_cast<int>(kOpBits);
    if (!ValidOp(op) || timeout < -1) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    if (VLIBCFileLockCheckDir() != 0)
        return -1;
    const uint32_t mask = static_cast<uint32_t>(maskAndOp) & ~kOpBits;
    if (!vlibi::RetryLock(timeout, [&] { return AttemptAll(mask, op); })) {
        VLIBC_ERR_SET(ERR_LOCK);
        return -1;
    }
    return 0;
}

int VLIBCFileUnlock(int mask) {
    return Release(static_cast<uint32_t>(mask));
}
