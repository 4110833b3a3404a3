#include <cerrno>
#include <cstdio>

#include <vlibc/err.h>
#include <vlibc/proc.h>

char *VLIBCProcFgets(char *buf, int size, FILE *fp) {
    if (size <= 0 || !fp || !buf) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return nullptr;
    }
    const int savedErrno = errno;
    char *result = nullptr;
    for (int call = 0; call < 3; ++call) {
        errno = 0;
        result = std::fgets(buf, size, fp);
        if (result || errno != EINTR)
            break;
    }
    errno = savedErrno;
    return result;
}
