#include <cstring>

#include <vlibc/err.h>
#include <vlibc/file.h>

#include "internal/vlibi_file.h"
#include "internal/vlibi_keyvalue.h"

int VLIBCFileGetKeyValue(const char *path, const char *key, char *buf, int cb, int flags) {
    if (!path || !key || flags < 0 || (!buf && cb != 0) || cb < 0) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    vlibi::UniqueFile fp = vlibi::OpenForReading(path, VORN_SOURCE_FILE, __LINE__);
    if (!fp)
        return -1;
    const bool last_match = (flags & 1) != 0;
    const std::string_view wanted(key);
    vlibi::LineReader reader(fp.get());
    std::string_view line;
    bool found = false;
    size_t size = 0;
    while (reader.Next(line)) {
        vlibi::KeyLine parts;
        if (!vlibi::SplitKeyLine(line, parts) || parts.key != wanted)
            continue;
        if (parts.value.empty()) {
            if (last_match)
                continue;
            break;
        }
        std::string_view value = vlibi::TrimSpace(parts.value);
        found = true;
        size = value.size() + 1;
        if (buf && size <= static_cast<size_t>(cb)) {
            std::memcpy(buf, value.data(), value.size());
            buf[value.size()] = '\0';
        }
        if (!last_match)
            break;
    }
    // What could not be read may hold the key: that is no answer.
    if (reader.Failed()) {
        VLIBC_ERR_SET(ERR_READ);
        return -1;
    }
    if (!found) {
        VLIBC_ERR_SET(ERR_NOT_FOUND);
        return 0;
    }
    if (buf && size > static_cast<size_t>(cb)) {
        VLIBC_ERR_SET(ERR_BUF_TOO_SMALL);
        return -1;
    }
    return static_cast<int>(size);
}
