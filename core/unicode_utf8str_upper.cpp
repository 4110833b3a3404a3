#include <unicode/ustring.h>

#include <cstring>

#include <vlibc/err.h>
#include <vlibc/string.h>

#include "internal/vlibi_memory.h"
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
    if (uint32_t code = upper.Set(src)) {
        VLIBC_ERR_SET(code);
        return -1;
    }
    // At most three bytes per UTF-16 unit (a surrogate pair gives four for two).
    const int64_t cap = 3 * static_cast<int64_t>(upper.Length()) + 1;
    if (cap > INT32_MAX) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    vlibi::UniqueMalloc<char> utf8(static_cast<char *>(std::malloc(static_cast<size_t>(cap))));
    if (!utf8) {
        VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8(utf8.get(), static_cast<int32_t>(cap), &length, upper.Data(), upper.Length(),
                &status);
    if (U_FAILURE(status)) {
        VLIBC_ERR_SET(ERR_UNICODE);
        return -1;
    }
    if (cb != 0) {
        // No room for the NUL: an empty result, so that no caller reads a cut text.
        if (length >= cb) {
            *dst = '\0';
        } else {
            std::memcpy(dst, utf8.get(), static_cast<size_t>(length) + 1);
        }
    }
    return length;
}
