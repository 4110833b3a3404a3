#include <cstdio>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/proc.h>
#include <vornhw/disk_action.h>
#include <vornhw/disk_cache.h>
#include <vornhw/disk_status.h>

#include "disk_read.h"
#include "disk_sct_dump.h"
#include "internal/vlibi_scan.h"

namespace {

constexpr char kDefaults[] = "/etc.defaults/vorninfo.conf";

}  // namespace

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

int DiskSctCmdActionDisabled(const char *szDevice) {
    if (!szDevice) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    uint32_t mask = 0;
    DISK_ACTION_LIST *list = nullptr;
    if (DiskConfigDiskActionGet(szDevice, &mask, &list) != 0) {
        VLIBC_LOG_ERR("Failed to get disk configure action.");
        return 0;
    }
    DiskActionListFree(&list);
    return (mask >> DISK_ACTION_SCT_OFF) & 1;
}

int DiskSctCmdSupportDetect(const char *szDevice) {
    if (!szDevice) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    if (VLIBCFileCheckKeyValue(kDefaults, "support_sct_cmd", "yes", 0) != 1 ||
        DiskIsSataDisk(szDevice) != 1 || DiskSctCmdActionDisabled(szDevice) == 1)
        return 0;
    FILE *fp = VLIBCPopen(SZ_SG_SAT_IDENTIFY_TOOL, "r", szDevice, nullptr);
    if (!fp) {
        VLIBC_ERR_SET(ERR_OPEN);
        return 0;
    }
    const int supported = DiskSctIdentifyDumpParse(fp);
    vornhw::ToolPipeClose(fp);
    return supported;
}
