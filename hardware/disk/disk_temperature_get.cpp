#include <cstdio>
#include <string_view>

#include <vlibc/err.h>
#include <vornhw/disk_cache.h>

#include "disk_read.h"
#include "internal/vlibi_scan.h"

int DiskTemperatureCacheGet(const char *szName) {
    if (!szName) {
        VLIBC_LOG_ERR("Device Path shouldn't be NULL");
        return -1;
    }
    char path[512];
    std::snprintf(path, sizeof path, "%s%s/temperature", SZD_DISK_ATTR_CACHE, szName);
    char line[64];
    if (vornhw::FirstLineRead(path, line, sizeof line) != vornhw::LineRead::kOk)
        return -1;
    std::string_view text(line);
    int value = 0;
    if (vlibi::ScanInt(text, value) != vlibi::ScanResult::kOk)
        return -1;
    return value;
}
