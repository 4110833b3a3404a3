#include <regex.h>

#include <vlibc/err.h>
#include <vornhw/disk_compat.h>
#include <vornhw/disk_info.h>

int DiskVendorMatch(const char *szDevice, const char *szPattern) {
    if (!szDevice || !szPattern) {
        VLIBC_LOG_ERR("Invalid arguments");
        return 0;
    }
    if (!*szPattern)
        return 1;
    char vendor[32] = {};
    if (DiskVendorGetCached(szDevice, vendor, sizeof vendor) < 0) {
        VLIBC_LOG_ERR("Fail to get disk vendor name of %s", szDevice);
        return 0;
    }
    return DiskRegexMatch(vendor, szPattern, REG_EXTENDED, REG_NOTEOL, 0);
}
