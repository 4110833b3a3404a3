#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <vlibc/conf.h>
#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/hash.h>
#include <vornhw/disk_status.h>
#include <vornhw/smart.h>

#include "internal/vlibi_pairs.h"

namespace {

constexpr int kValue = 128;

// The key read into a 128-byte value: 1 / 0 / -1 of DiskStatusDebugGet.
int ValueRead(const char *device, const char *key, char (&value)[kValue]) {
    return DiskStatusDebugGet(device, key, value, sizeof value);
}

// A number of the file: 1 stored, 0 not a number in range, or the read's 0 / -1.
int NumberRead(const char *device, const char *key, int base, int *out) {
    if (!device || !out) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    char value[kValue];
    if (const int found = ValueRead(device, key, value); found != 1)
        return found;
    errno = 0;
    const long number = std::strtol(value, nullptr, base);
    if (errno == EINVAL || errno == ERANGE || number < INT_MIN || number > INT_MAX)
        return 0;
    *out = static_cast<int>(number);
    return 1;
}

}  // namespace

int DiskStatusDebugGet(const char *szDevice, const char *szKey, char *szBuf, int cbBuf) {
    if (!szDevice || !szKey || !szBuf || cbBuf <= 0) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    if (!VLIBCConfSupportDiskStatusDebug())
        return 0;
    // Anyone may write "/tmp": only root's own file overrides health values.
    if (!VLIBCFileIsTrusted(SZF_DISK_STATUS_DEBUG))
        return 0;
    vlibi::UniqueHash hash(1024);
    if (!hash) {
        VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    char firmware[32] = {}, serial[32] = {};
    if (SmartFirmAndSerialRead(szDevice, firmware, sizeof firmware, serial, sizeof serial) != 0) {
        VLIBC_ERR_SET(ERR_EXEC);
        return -1;
    }
    const int keys = VLIBCFileGetSection(SZF_DISK_STATUS_DEBUG, serial, hash.Address());
    if (keys <= 0)
        return keys < 0 ? -1 : 0;
    const char *value = VLIBCSzHashGetValue(hash.Get(), szKey);
    if (!value)
        return 0;
    std::snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", value);
    return 1;
}

int DiskStatusDebugSmartInfoGet(const char *szDevice, DISK_STATUS_DEBUG_SMART_INFO **ppList) {
    if (!szDevice || !ppList) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    char value[kValue];
    if (const int found = ValueRead(szDevice, "smart_info", value); found != 1)
        return found;
    if (DiskStatusDebugSmartInfoParse(value, ppList) != 0) {
        VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    return 1;
}

int DiskStatusDebugSmartTestGet(const char *szDevice, int *pResult) {
    if (!szDevice || !pResult) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    char value[kValue];
    if (const int found = ValueRead(szDevice, "smart_test", value); found != 1)
        return found;
    static constexpr struct {
        const char *word;
        int result;
    } kResults[] = {{"completed", DISK_DEBUG_TEST_COMPLETED},
                    {"aborted", DISK_DEBUG_TEST_ABORTED},
                    {"interrupted", DISK_DEBUG_TEST_INTERRUPTED},
                    {"damage", DISK_DEBUG_TEST_DAMAGE},
                    {"none", DISK_DEBUG_TEST_NONE}};
    for (const auto &known : kResults) {
        if (std::strcmp(value, known.word) == 0) {
            *pResult = known.result;
            return 1;
        }
    }
    *pResult = 0;
    return 0;
}

int DiskStatusDebugAdvCodeGet(const char *szDevice, char *szBuf, int cbBuf) {
    if (!szDevice || !szBuf || cbBuf <= 0) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    char value[kValue];
    if (const int found = ValueRead(szDevice, "adv_code", value); found != 1)
        return found;
    std::snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", value);
    return 1;
}

int DiskStatusDebugUncGet(const char *szDevice, int *pValue) {
    return NumberRead(szDevice, "unc", 10, pValue);
}

int DiskStatusDebugLifeGet(const char *szDevice, int *pValue) {
    return NumberRead(szDevice, "life", 10, pValue);
}

int DiskStatusDebugTempGet(const char *szDevice, int *pValue) {
    return NumberRead(szDevice, "temp", 10, pValue);
}

int DiskStatusDebugCritGet(const char *szDevice, int *pValue) {
    return NumberRead(szDevice, "crit", 16, pValue);
}

int DiskStatusDebugPercUsedGet(const char *szDevice, int *pValue) {
    return NumberRead(szDevice, "perc_used", 10, pValue);
}
