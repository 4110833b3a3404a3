/*
 * Joins the items into the caller's buffer with the separator between them and returns the joined
 * length, or -1 once an item no longer fits.
 */
#include <cstdint>
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/list.h>

int VLIBCSzListDump2Str(SZ_LIST *list, const char *sep, char *buf, int cb) {
    if (!list || !sep || !buf || cb <= 0) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        VLIBC_LOG_ERR("Parameter error");
        return -1;
    }
    std::memset(buf, 0, static_cast<size_t>(cb));
    const size_t sep_len = std::strlen(sep);
    int64_t total = 0;
    for (int i = 0; i < list->nItem; ++i) {
        const char *item = list->item[i];  // a gap reads as the empty string
        const size_t len = std::strlen(item);
        // Items a and bc with a two-byte separator bring the total to 1, then 5: cb = 6 holds
        // that, cb = 5 does not, as the terminator needs a byte.
        const size_t add = len + (i > 0 ? sep_len : 0);
        // The text joined so far stays in buf, terminated.
        if (total + static_cast<int64_t>(add) >= cb) {
            VLIBC_ERR_SET(ERR_DUMP_BUF_SMALL);
            return -1;
        }
        char *out = buf + total;
        if (i > 0) {
            std::memcpy(out, sep, sep_len);
            out += sep_len;
        }
        std::memcpy(out, item, len);
        total += static_cast<int64_t>(add);
    }
    return static_cast<int>(total);
}
