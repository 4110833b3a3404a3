#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/list.h>

#include "internal/vlibi_match.h"

namespace {

struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};

bool IsDotOrDotDot(const char *name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

int VLIBCFileEnumDir(const char *dir, const char *pattern, SZ_LIST **pp, int flags) {
    if (!dir || !pp || !*pp || flags < 0) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    std::unique_ptr<DIR, DirCloser> handle(::opendir(dir));
    if (!handle) {
        VLIBC_ERR_SET(ERR_OPEN);
        return -1;
    }
    if ((flags & (VLIBC_ENUM_DIRS | VLIBC_ENUM_FILES)) == 0)
        flags |= VLIBC_ENUM_DIRS | VLIBC_ENUM_FILES;
    vlibi::LineMatcher matcher;
    if (pattern)
        matcher.Start(pattern, flags);

    for (;;) {
        errno = 0;
        const struct dirent *entry = ::readdir(handle.get());
        if (!entry)
            break;
        const char *name = entry->d_name;
        if (IsDotOrDotDot(name))
            continue;
        uint32_t code = 0;
        if (pattern && !matcher.Matches(name, code))
            continue;
        // Links count as what they point to; an entry gone meanwhile is skipped.
        struct stat st;
        if (::fstatat(::dirfd(handle.get()), name, &st, 0) != 0)
            continue;
        const bool wanted = (S_ISDIR(st.st_mode) && (flags & VLIBC_ENUM_DIRS)) ||
                            (S_ISREG(st.st_mode) && (flags & VLIBC_ENUM_FILES));
        if (wanted)
            VLIBCSzListPush(pp, name);  // a name that does not fit is left out
    }
    // A listing cut short must not pass for the whole directory.
    if (errno != 0) {
        VLIBC_ERR_SET(ERR_READ);
        return -1;
    }
    return (*pp)->nItem;
}
