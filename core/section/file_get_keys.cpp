#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/hash.h>
#include <vlibc/list.h>
#include <vlibc/string.h>

#include "internal/vlibi_fd.h"
#include "internal/vlibi_lines.h"
#include "internal/vlibi_pairs.h"

int VLIBCFileGetKeys(const char *path, SZ_LIST *wanted, SZ_HASH **pp, const char *sep) {
    if (!path || !pp || !*pp || !sep) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    // The keys still to find: each leaves the list when its first line is read.
    vlibi::UniqueList missing(512);
    if (!missing.Get()) {
        VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    vlibi::UniqueFile fp = vlibi::OpenForReading(path, VORN_SOURCE_FILE, __LINE__);
    if (!fp)
        return -1;
    if (wanted && !VLIBCSzListOr(missing.Address(), wanted, 0)) {
        VLIBC_LOG_ERR("VLIBCSzListOr() failed!! vornerr=[0x%04X]", VLIBCErrGet());
        return -1;
    }
    const bool every_key = missing.Get()->nItem == 0;

    vlibi::LineReader reader(fp.get());
    std::string_view line;
    while (reader.Next(line)) {
        if (vlibi::IsCommentLine(line))
            continue;
        char *cursor = reader.Data();
        char *key = VLIBIStringSepNonEmpty(&cursor, sep);
        if (!key || !cursor)
            continue;  // no separator after the key
        char *value = cursor;
        VLIBCStringTrimSpace(key, nullptr);
        VLIBCStringTrimSpace(value, nullptr);
        int index = -1;
        if (!every_key && (index = VLIBCSzListFind(missing.Get(), key)) < 0)
            continue;
        // A pair lost for want of memory must not look like an absent key.
        if (VLIBCSzHashSetValue(pp, key, value) < 0) {
            VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
            return -1;
        }
        if (every_key)
            continue;
        VLIBCSzListRemove(missing.Get(), index);
        if (missing.Get()->nItem == 0)
            return (*pp)->nUsed;
    }
    if (reader.Failed()) {
        VLIBC_ERR_SET(ERR_READ);
        return -1;
    }
    return (*pp)->nUsed;
}
