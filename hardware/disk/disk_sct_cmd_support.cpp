#include <cstdio>

#include <vlibc/err.h>
#include <vornhw/disk_cache.h>
#include <vornhw/disk_status.h>

#include "disk_read.h"
#include "internal/vlibi_scan.h"

int DiskSctCmdSupportGet(const char *szDevice) {
    if (!szDevice) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    char name[256] = {};
    if (std::sscanf(szDevice, "/dev/%255s", name) != 1)
        name[0] = '\0';
    char path[256];
    std::snprintf(path, sizeof path, "%s%s/sct_cmd_support", SZD_DISK_ATTR_CACHE, name);
    char line[64];
    const vornhw::LineRead read = vornhw::FirstLineRead(path, line, sizeof line);
    if (read == vornhw::LineRead::kNoFile) {
        VLIBC_ERR_SET(ERR_OPEN);
        return 0;
    }
    std::string_view text(line);
    int value = 0;
    if (read != vornhw::LineRead::kOk || vlibi::ScanInt(text, value) != vlibi::ScanResult::kOk) {
        VLIBC_ERR_SET(ERR_READ);
        return 0;
    }
    return value;
}
