#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <vlibc/file.h>

#include "internal/vlibi_file.h"

namespace {

bool RootOwned(const struct stat &st, mode_t type) {
    return (st.st_mode & S_IFMT) == type && st.st_uid == 0;
}

bool LstatIs(const char *path, mode_t type) {
    struct stat st {};
    return path && ::lstat(path, &st) == 0 && RootOwned(st, type);
}

}  // namespace

int VLIBCFileIsTrusted(const char *path) {
    return LstatIs(path, S_IFREG) ? 1 : 0;
}

int VLIBCDirIsTrusted(const char *path) {
    return LstatIs(path, S_IFDIR) ? 1 : 0;
}

int VLIBCFileOpenOwn(const char *path, int flags, mode_t mode) {
    if (!path || !*path) {
        errno = EINVAL;
        return -1;
    }
    flags &= ~(O_CREAT | O_EXCL);
    flags |= O_NOFOLLOW | O_CLOEXEC;
    // Checked on the descriptor, so that nothing swapped in after a path test
    // is written to; another user's file opened for the test is not truncated.
    const int fd = ::open(path, (flags & ~O_TRUNC) | O_NONBLOCK);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && RootOwned(st, S_IFREG) &&
            (!(flags & O_TRUNC) || ::ftruncate(fd, 0) == 0)) {
            if (!(flags & O_NONBLOCK))
                ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            return fd;
        }
        ::close(fd);
    }
    return vlibi::CreateAfresh(path, flags, mode);
}
