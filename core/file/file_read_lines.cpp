#include <cstdio>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/list.h>

#include "internal/vlibi_fd.h"

int VLIBCFileReadLines(const char *path, SZ_LIST **pp) {
    if (!path || !pp || !*pp) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    vlibi::UniqueFile fp = vlibi::OpenForReading(path, VORN_SOURCE_FILE, __LINE__);
    if (!fp)
        return -1;
    char piece[1024];
    while (std::fgets(piece, sizeof piece, fp.get())) {
        if (VLIBCSzListPush(pp, piece) < 0)
            return -1;
    }
    if (std::ferror(fp.get())) {
        VLIBC_ERR_SET(ERR_READ);
        return -1;
    }
    return 0;
}
