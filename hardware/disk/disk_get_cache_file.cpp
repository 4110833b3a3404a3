#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vornhw/disk_cache.h>

#include "disk_read.h"
#include "internal/vlibi_file.h"
#include "internal/vlibi_scan.h"

namespace {

constexpr int kValueMax = 256;

// "/run/vornstorage/disks/" "/" name "/" attr, the name cut out of "/dev/%s"
// into 32 bytes: a device without "/dev/" gives an empty name.
std::string CachePath(const char *device, const char *attr) {
    char name[32] = {};
    if (std::sscanf(device, "/dev/%31s", name) != 1)
        name[0] = '\0';
    char path[1024];
    std::snprintf(path, sizeof path, "%s/%s/%s", SZD_DISK_ATTR_CACHE, name, attr);
    return path;
}

// The first bytes of the attribute (at most 255): ERR_NONE or the error.
uint32_t CacheTextRead(const char *device, const char *attr, char (&text)[kValueMax]) {
    vlibi::UniqueFile fp(DiskCacheFileOpen(device, attr));
    if (!fp)
        return VLIBCErrGet();
    std::memset(text, 0, sizeof text);
    std::fread(text, 1, sizeof text - 1, fp.get());
    return std::ferror(fp.get()) ? ERR_READ : ERR_NONE;
}

// A "%lld"-style number at the start of the text: blanks, a sign, digits.
bool ScanInt64(std::string_view text, long long &value) {
    const size_t start = text.find_first_not_of(" \t\n\v\f\r");
    if (start == std::string_view::npos)
        return false;
    text.remove_prefix(start);
    if (text.starts_with('+'))
        text.remove_prefix(1);
    const size_t sign = text.starts_with('-') ? 1 : 0;
    const size_t end = std::min(text.find_first_not_of("0123456789", sign), text.size());
    const auto parsed = vlibi::ParseNumber<long long>(text.substr(0, end));
    if (!parsed)
        return false;
    value = *parsed;
    return true;
}

}  // namespace

FILE *DiskCacheFileOpen(const char *szDevice, const char *szAttr) {
    if (!szDevice || !szAttr) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return nullptr;
    }
    const std::string path = CachePath(szDevice, szAttr);
    if (VLIBCFileIsRegular(path.c_str()) != 1) {
        VLIBC_ERR_SET(ERR_NO_CACHE);
        return nullptr;
    }
    FILE *fp = std::fopen(path.c_str(), "re");
    if (!fp)
        VLIBC_ERR_SET(ERR_OPEN);
    return fp;
}

int DiskCacheIntGet(const char *szDevice, const char *szAttr, int *pValue) {
    long long value = 0;
    if (!pValue) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    if (DiskCacheInt64Get(szDevice, szAttr, &value) != 0)
        return -1;
    if (value < INT32_MIN || value > INT32_MAX) {
        VLIBC_ERR_SET(ERR_READ);
        return -1;
    }
    *pValue = static_cast<int>(value);
    return 0;
}

int DiskCacheInt64Get(const char *szDevice, const char *szAttr, long long *pValue) {
    if (!szDevice || !szAttr || !pValue) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    char text[kValueMax];
    if (const uint32_t err = CacheTextRead(szDevice, szAttr, text); err != ERR_NONE) {
        VLIBC_ERR_SET(err);
        return -1;
    }
    long long value = 0;
    if (!ScanInt64(text, value)) {
        VLIBC_ERR_SET(ERR_READ);
        return -1;
    }
    *pValue = value;
    return 0;
}

int DiskCacheStringGet(const char *szDevice, const char *szAttr, char *szBuf, int cbBuf) {
    if (!szDevice || !szAttr || !szBuf || cbBuf <= 0) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    char text[kValueMax];
    if (const uint32_t err = CacheTextRead(szDevice, szAttr, text); err != ERR_NONE) {
        VLIBC_ERR_SET(err);
        return -1;
    }
    std::snprintf(szBuf, static_cast<size_t>(cbBuf), "%s", text);
    return 0;
}
