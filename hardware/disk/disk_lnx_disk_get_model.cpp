#include <cstdio>
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/string.h>
#include <vornhw/disk_cache.h>
#include <vornhw/disk_info.h>
#include <vornhw/nvme.h>

#include "disk_read.h"

int DiskModelGet(const char *szDevice, char *szBuf, int cbBuf) {
    if (!szBuf || cbBuf <= 0 || !szDevice) {
        VLIBC_LOG_ERR("Bad parameters.");
        return -1;
    }
    if (VORNNVMeSupportCheck(szDevice)) {
        // The drive is busy with the erase: what the storage tool cached.
        if (DiskIsSecureErasing(szDevice)) {
            if (DiskModelCacheGet(szDevice, szBuf, cbBuf) != 0) {
                VLIBC_LOG_ERR("Fail to get disk model from cache: %s", szDevice);
                return -1;
            }
            return 0;
        }
        if (VORNNVMeDiskModelGet(szDevice, szBuf, cbBuf) != 0) {
            VLIBC_LOG_ERR("Fail to get nvme disk model: %s", szDevice);
            return -1;
        }
        return 0;
    }
    char path[4096];
    std::snprintf(path, sizeof path, "/sys/block/%s/device/model", vornhw::LastComponent(szDevice));
    std::memset(szBuf, 0, static_cast<size_t>(cbBuf));
    switch (vornhw::FirstLineRead(path, szBuf, cbBuf)) {
        case vornhw::LineRead::kNoFile:
            VLIBC_LOG_ERR("Failed to open %s", path);
            return -1;
        case vornhw::LineRead::kNoLine:
            VLIBC_LOG_ERR("Failed get disk model");
            return -1;
        case vornhw::LineRead::kOk:
            break;
    }
    szBuf[std::strcspn(szBuf, "\n")] = '\0';
    if (VLIBCStringTrimSpace(szBuf, nullptr) <= 0)
        VLIBC_LOG_ERR("Failed to trim model %s.", szDevice);
    return 0;
}

int DiskModelCacheGet(const char *szDevice, char *szBuf, int cbBuf) {
    if (!szDevice || !szBuf || cbBuf <= 0) {
        VLIBC_LOG_ERR("Bad parameter.");
        return -1;
    }
    const char *name = szDevice;
    if (std::strncmp(name, "/dev", 4) == 0)
        name += std::strlen(name) >= 5 ? 5 : 4;
    char path[4096];
    std::snprintf(path, sizeof path, "%s%s/%s", SZD_DISK_ATTR_CACHE, name, "model");
    switch (vornhw::FirstLineRead(path, szBuf, cbBuf)) {
        case vornhw::LineRead::kNoFile:
            VLIBC_LOG_ERR("Failed to open cache file: %s", path);
            return -1;
        case vornhw::LineRead::kNoLine:
            VLIBC_LOG_ERR("Failed to read cache file: %s", path);
            return -1;
        case vornhw::LineRead::kOk:
            break;
    }
    return 0;
}
