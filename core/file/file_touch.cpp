#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <vlibc/err.h>
#include <vlibc/file.h>

#include "internal/vlibi_fd.h"

int VLIBCFileTouch(const char *path) {
    if (!path) {
        VLIBC_LOG_ERR("Bad parameters");
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    if (VLIBCFileIsRegular(path))
        return 0;
    // Never truncate, never follow a link, never wait for a FIFO's reader.
    vlibi::UniqueFd fd(
        ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (fd) {
        struct stat st;
        if (::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode))
            return 0;
        errno = EEXIST;  // something other than a regular file is there
    }
    VLIBC_LOG_ERR("file exist: %s, errno=%m", path);
    return -1;
}
