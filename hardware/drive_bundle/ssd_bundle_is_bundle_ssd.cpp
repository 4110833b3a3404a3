#include <syslog.h>

#include <cstdlib>

#include <vlibc/err.h>
#include <vornhw/disk_cache.h>
#include <vornhw/disk_compat.h>
#include <vornhw/disk_info.h>
#include <vornhw/drive_bundle.h>

int SsdBundleIsBundleSsd(const char *szDisk) {
    if (!szDisk) {
        VLIBC_LOG_ERR("Invalid input parameters");
        return -1;
    }
    char cached[32] = {};
    const int r = DiskAttrStrFromCacheGet(szDisk, DISK_CACHE_IS_BUNDLE_SSD, cached, sizeof cached);
    if (r < 0) {
        VLIBC_LOG_ERR("Failed to get is bundle ssd from cache");
        return -1;
    }
    if (r == 0)
        return std::strtol(cached, nullptr, 10) == 1 ? 1 : 0;
    return SsdBundleIsBundleSsdNoCache(szDisk);
}

int SsdBundleIsBundleSsdNoCache(const char *szDisk) {
    if (!szDisk) {
        VLIBC_LOG_ERR("Invalide input parameters");
        return -1;
    }
    const int ssd = DiskIsSsd(szDisk);
    if (ssd < 0) {
        VLIBC_LOG_ERR("Failed to check if %s is ssd", szDisk);
        return -1;
    }
    if (ssd == 0)
        return 0;
    if (DiskCompatibilityCurrentGet(szDisk, 1) != DISK_COMPAT_SUPPORT)
        return 0;
    DRIVE_BUNDLE_MODEL_CONF *conf = nullptr;
    const int r = DriveBundleModelConfGet(szDisk, &conf);
    DriveBundleModelConfFree(&conf);
    if (r < 0) {
        VLIBC_LOG_ERR("Failed to get model conf for %s", szDisk);
        return -1;
    }
    return r == 0 ? 1 : 0;
}
