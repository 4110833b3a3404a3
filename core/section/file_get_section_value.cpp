#include <algorithm>
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/hash.h>

#include "internal/vlibi_pairs.h"

int VLIBCFileGetSectionValue(const char *path, const char *section, const char *key, char *value,
                             int cbValue) {
    VLIBC_CHECK_ARG(path != nullptr, -1);
    VLIBC_CHECK_ARG(section != nullptr, -1);
    VLIBC_CHECK_ARG(key != nullptr, -1);
    VLIBC_CHECK_ARG(value != nullptr, -1);
    VLIBC_CHECK_ARG(0 < cbValue, -1);
    vlibi::UniqueHash hash(1024);
    if (!hash.Get())
        return -1;
    if (VLIBCFileGetSection(path, section, hash.Address()) <= 0) {
        VLIBC_ERR_SET(ERR_NO_SECTION);
        return -1;
    }
    const char *found = VLIBCSzHashGetValue(hash.Get(), key);
    if (!found) {
        VLIBC_ERR_SET(ERR_NOT_FOUND);
        return -1;
    }
    const size_t length = std::min(std::strlen(found), static_cast<size_t>(cbValue) - 1);
    std::memcpy(value, found, length);
    value[length] = '\0';
    return 0;
}
