/*
 * Upper-cases UTF-8 text by way of UTF-16 and returns the length of the result in bytes, without
 * the NUL. With cb 0 nothing is written and the caller just learns the length.
 */
#include <cstring>
#include <string>

#include <vlibc/err.h>
#include <vlibc/string.h>

#include "internal/vlibi_unicode.h"

int VLIBCUnicodeUtf8StrUpper(const char *src, char *dst, int cb) {
    if (!src || cb < 0 || (cb > 0 && !dst)) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    if (*src == '\0') {
        if (cb != 0)
            *dst = '\0';
        return 0;
    }
    vlibi::UpperText upper;
    std::string utf8;
    uint32_t code = upper.Set(src);
    if (code == 0)
        code = upper.ToUtf8(utf8);
    if (code != 0) {
        VLIBC_ERR_SET(code);
        return -1;
    }
    const auto length = static_cast<int>(utf8.size());
    // The full length is returned even when nothing fits: "abc" with cb 3 gives 3 and an empty
    // dst.
    if (cb != 0) {
        // No room for the NUL: an empty result, so that no caller reads a cut text.
        if (length >= cb) {
            *dst = '\0';
        } else {
            std::memcpy(dst, utf8.c_str(), utf8.size() + 1);
        }
    }
    return length;
}
