#include <cstdio>

#include <vlibc/conf.h>
#include <vlibc/err.h>
#include <vornhw/board.h>

int DiskSysDevicePathGet(char *szBuf, int cbBuf) {
    const int raid = VLIBCConfSupportRaid();
    if (!szBuf || cbBuf <= 0) {
        VLIBC_LOG_ERR("out put szDevPath can not be NULL and path length can't be zero");
        return -1;
    }
    const size_t size = static_cast<size_t>(cbBuf);
    if (raid)
        std::snprintf(szBuf, size, "%s", "/dev/md0");
    else if (VLIBCConfIsAliZem() == 1)
        std::snprintf(szBuf, size, "%s/%sa5", "/dev", "sd");
    else
        std::snprintf(szBuf, size, "%s/%sa1", "/dev", "sd");
    return 0;
}
