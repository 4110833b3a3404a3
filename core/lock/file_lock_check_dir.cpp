#include <fcntl.h>
#include <sys/stat.h>

#include <vlibc/err.h>
#include <vlibc/lock.h>

#include "internal/vlibi_fd.h"

int VLIBCFileLockCheckDir() {
    for (const FILE_LOCK_ENTRY *entry = VLIBCFileLockTableGet(); entry->bit != 0; ++entry) {
        struct stat st;
        if (::stat(entry->path, &st) == 0 && S_ISREG(st.st_mode))
            continue;
        // Never through a link and never blocking on a FIFO put in the
        // file's place: such a path fails like a directory does.
        vlibi::UniqueFd fd(::open(
            entry->path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0444));
        if (!fd) {
            VLIBC_ERR_SET(ERR_OPEN);
            return -1;
        }
        if (::fchmod(fd.Get(), 0444) != 0)
            VLIBC_LOG_ERR("fchmod failed, %m");
    }
    return 0;
}
