#include <cerrno>
#include <cstdio>
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vornhw/disk_cache.h>

#include "internal/vlibi_file.h"

namespace {

const char *AttrName(int type) {
    switch (type) {
        case DISK_CACHE_MODEL:
            return "model";
        case DISK_CACHE_SERIAL:
            return "serial";
        case DISK_CACHE_IS_BUNDLE_SSD:
            return "is_bundle_ssd";
        case DISK_CACHE_TYPE:
            return "type";
        default:
            return nullptr;
    }
}

}  // namespace

int DiskAttrStrFromCacheGet(const char *szDevice, int type, char *szBuf, int cbBuf) {
    // A size of 0 or less would zero and fill memory before the buffer.
    if (!szDevice || !szBuf || cbBuf <= 0) {
        VLIBC_LOG_ERR("Invalid input argument");
        return -1;
    }
    std::memset(szBuf, 0, static_cast<size_t>(cbBuf));
    char name[64];
    if (std::sscanf(szDevice, "/dev/%63s", name) != 1) {
        VLIBC_LOG_ERR("Failed ot parse device name from %s", szDevice);
        return -1;
    }
    const char *attr = AttrName(type);
    if (!attr) {
        VLIBC_LOG_ERR("Unknown cache file type: %d", type);
        return -1;
    }
    char path[4095];
    std::snprintf(path, sizeof path, "%s%s/%s", SZD_DISK_ATTR_CACHE, name, attr);
    if (VLIBCFileIsRegular(path) != 1)
        return 1;
    vlibi::UniqueFile fp(std::fopen(path, "re"));
    if (!fp) {
        VLIBC_LOG_ERR("Failed to open %s: %s", attr, std::strerror(errno));
        return -1;
    }
    std::fread(szBuf, 1, static_cast<size_t>(cbBuf - 1), fp.get());
    szBuf[cbBuf - 1] = '\0';
    if (std::ferror(fp.get())) {
        VLIBC_LOG_ERR("fread failed on %s", attr);
        return -1;
    }
    return 0;
}
