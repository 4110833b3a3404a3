#include <regex.h>
#include <syslog.h>

#include <cstdio>
#include <cstring>

#include <vlibc/err.h>
#include <vornhw/disk_cache.h>
#include <vornhw/disk_info.h>
#include <vornhw/nvme.h>

#include "disk_read.h"

namespace {

struct VendorRow {
    const char *pattern;
    const char *vendor;
};

// Tried in order against the model of disks the SCSI layer calls "ATA".
constexpr VendorRow kVendors[] = {
    {"^ST.+", "Seagate"},          {"^D...-.+", "IBM"},         {"^IBM.+", "IBM"},
    {"^HITACHI.+", "Hitachi"},     {"^IC.+", "Hitachi"},        {"^HTS.+", "Hitachi"},
    {"^FUJITSU.+", "Fujitsu"},     {"^MP.+", "Fujitsu"},        {"^TOSHIBA.+", "Toshiba"},
    {"^MK.+", "Toshiba"},          {"^MAXTOR.+", "Maxtor"},     {"^Pioneer.+", "Pioneer"},
    {"^PHILIPS.+", "Philips"},     {"^QUANTUM.+", "Quantum"},   {"FIREBALL.+", "Quantum"},
    {"^WDC.+", "Western Digital"}, {"WD.+", "Western Digital"},
};

// The vendor of the first row whose pattern matches the model, or null.
const char *VendorOfModel(const char *model) {
    for (const VendorRow &row : kVendors) {
        regex_t re;
        if (regcomp(&re, row.pattern, REG_EXTENDED | REG_ICASE | REG_NOSUB) != 0) {
            VLIBC_ERR_SET(ERR_BAD_PARAM);
            continue;
        }
        const bool match = regexec(&re, model, 0, nullptr, 0) == 0;
        regfree(&re);
        if (match)
            return row.vendor;
    }
    return nullptr;
}

}  // namespace

int DiskVendorGet(const char *szDevice, char *szBuf, int cbBuf) {
    if (!szDevice || !szBuf || cbBuf <= 0) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    if (VORNNVMeSupportCheck(szDevice)) {
        if (VORNNVMeDiskVendorGet(szDevice, szBuf, cbBuf) != 0)
            std::snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", "Unknown");
        return 0;
    }
    char path[4096];
    std::snprintf(path, sizeof path, "/sys/block/%s/device/vendor",
                  vornhw::LastComponent(szDevice));
    std::memset(szBuf, 0, static_cast<size_t>(cbBuf));
    switch (vornhw::FirstLineRead(path, szBuf, cbBuf)) {
        case vornhw::LineRead::kNoFile:
            VLIBC_ERR_SET(ERR_NO_CACHE);
            return -1;
        case vornhw::LineRead::kNoLine:
            VLIBC_ERR_SET(ERR_READ);
            return -1;
        case vornhw::LineRead::kOk:
            break;
    }
    szBuf[std::strcspn(szBuf, "\n")] = '\0';
    if (std::strncmp(szBuf, "ATA", 3) == 0) {
        char model[128] = {};
        if (DiskModelGet(szDevice, model, sizeof model) == 0) {
            if (const char *vendor = VendorOfModel(model))
                std::snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", vendor);
        }
    }
    return 0;
}

int DiskVendorGetCached(const char *szDevice, char *szBuf, int cbBuf) {
    if (!szDevice || !szBuf) {
        VLIBC_LOG_ERR("Invalid input parameters");
        return -1;
    }
    if (DiskCacheStringGet(szDevice, "vendor", szBuf, cbBuf) == 0)
        return 0;
    const int result = DiskVendorGet(szDevice, szBuf, cbBuf);
    if (result < 0)
        VLIBC_LOG(LOG_DEBUG, "Fail to get disk vendor, err=[0x%d]",
                  static_cast<int>(VLIBCErrGet()));
    return result;
}
