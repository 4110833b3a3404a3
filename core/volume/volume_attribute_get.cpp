/*
 * Reads a volume's attribute number, stored as text in an extended attribute on the volume's root.
 * The value 1 stands, with success, when the volume is neither internal nor EUNIT or when the
 * attribute is missing, unreadable or empty. Bad arguments, a path that cannot be parsed and text
 * that is not a number return -1.
 */
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/fs.h>

#include "internal/vlibi_scan.h"

namespace {

constexpr char kAttrName[] = "user.vorn.vol.attr";

}  // namespace

int VORNVolumeAttributeGet(const char *szPath, int *pAttr) {
    if (!szPath || !pAttr) {
        VLIBC_LOG_ERR("Bad Parameter.");
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    VOL_ROOT_PATH root;
    if (VORNVolumeRootPathParse(szPath, &root) != 0)
        return -1;
    *pAttr = 1;
    if (!(root.kind & (VOL_KIND_INTERNAL | VOL_KIND_EUNIT))) {
        VLIBC_LOG(LOG_INFO,
                  "Device location[%d] of path[%s] is not internal, so it wouldn't check volume "
                  "attribute on it",
                  root.kind, szPath);
        return 0;
    }
    char value[1024];
    ssize_t n = ::getxattr(root.szRootPath, kAttrName, value, sizeof value);
    if (n < 0) {
        // ENODATA means the attribute was not set, which is an ordinary case and not logged.
        if (errno != ENODATA)
            VLIBC_LOG(LOG_INFO, "Failed to get xattr[%s] on path[%s], errno:[%d]", kAttrName,
                      root.szRootPath, errno);
        return 0;
    }
    // An empty value must leave here, because n - 1 below would index before the array.
    if (n == 0)
        return 0;
    // The writer stores the text with its terminating byte.
    value[n - 1] = '\0';
    std::string_view text(value, std::strlen(value));
    // Scanned into a local, so that *pAttr still holds 1 when the text is not a number.
    int attr = 0;
    if (vlibi::ScanInt(text, attr) != vlibi::ScanResult::kOk) {
        VLIBC_LOG_ERR("Failed to read formatted data from string, errno:[%d], szValue:[%s]", errno,
                      value);
        return -1;
    }
    *pAttr = attr;
    return 0;
}
