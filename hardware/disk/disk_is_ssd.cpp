#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <vlibc/err.h>
#include <vornhw/disk_info.h>

#include "internal/vlibi_file.h"

int DiskIsSsd(const char *szDevice) {
    if (!szDevice) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    char name[128];
    if (std::sscanf(szDevice, "/dev/%127s", name) != 1) {
        VLIBC_LOG_ERR("Can't parse Node name from %s", szDevice);
        return -1;
    }
    char path[256];
    std::snprintf(path, sizeof path, "/sys/block/%s/queue/rotational", name);
    vlibi::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        VLIBC_LOG_ERR("Can't open file %s", path);
        return -1;
    }
    char rotational = '0';
    if (::read(fd.Get(), &rotational, 1) < 0) {
        VLIBC_LOG_ERR("Can't read file %s", path);
        return -1;
    }
    return rotational == '0' ? 1 : 0;
}
