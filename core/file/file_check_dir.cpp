#include <sys/stat.h>

#include <cerrno>

#include <vlibc/err.h>
#include <vlibc/file.h>

int VLIBCFileCheckDir(const char *path) {
    if (!path || path[0] != '/' || path[1] == '\0') {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    struct stat st;
    if (::stat(path, &st) != 0) {
        if (errno != ENOENT)
            VLIBC_ERR_SET(ERR_STAT);
        return 0;
    }
    return S_ISDIR(st.st_mode) ? 1 : 0;
}
