#define VORN_SOURCE_FILE "updater.cpp"

#include "updater_boot.h"

#include <syslog.h>

#include <vlibc/cksum.h>
#include <vlibc/err.h>

int VORNBootVerifyPatch(const char *dir) {
    if (CksumCheckDir(dir) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to copy checksum file.", __func__, __LINE__);
        return -1;
    }
    return 0;
}
