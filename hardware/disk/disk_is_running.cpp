#include <cstdio>
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/list.h>
#include <vornhw/disk.h>
#include <vornhw/disk_info.h>
#include <vornhw/nvme.h>

#include "disk_read.h"

int DiskIsRunning(const char *szDevice) {
    if (!szDevice)
        return 0;
    if (VORNNVMeSupportCheck(szDevice))
        return 1;
    SZ_LIST *members = nullptr;
    if (DiskListFromMultipath(szDevice, &members) != 0) {
        VLIBC_LOG_ERR("Failed to get physical disk list from %s\n", szDevice);
        return 0;
    }
    int running = 0;
    for (int i = 0; i < members->nItem && !running; ++i) {
        char path[4096], line[1024];
        std::snprintf(path, sizeof path, "/sys/block/%s/device/state", VLIBCSzListGet(members, i));
        if (vornhw::FirstLineRead(path, line, sizeof line) != vornhw::LineRead::kOk)
            break;
        running = std::strncmp(line, "running", 7) == 0;
    }
    VLIBCSzListFree(members);
    return running;
}
