/*
 * Upper-cases UTF-16 text into a malloc'd buffer, growing it when the result does not fit. The
 * first attempt also yields the needed length, so one growth and a second attempt are enough.
 */
#include <unicode/ustring.h>

#include <climits>
#include <cstdlib>

#include <vlibc/err.h>
#include <vlibc/string.h>

#include "internal/vlibi_unicode.h"

namespace vlibi {

// The buffer must come from malloc, as it may be reallocated. The caller owns it throughout and
// must use the updated pointer, even after an error.
uint32_t Utf16Upper(const UChar *src, int32_t len, UChar **pbuf, int32_t &cap, int32_t &out) {
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale name selects ICU's root rules, so the result does not vary with the process
    // locale.
    int32_t n = u_strToUpper(*pbuf, cap, src, len, "", &status);
    // A result that exactly fills the buffer has no NUL: that is too small too.
    bool too_small = status == U_STRING_NOT_TERMINATED_WARNING || (U_FAILURE(status) && n >= cap);
    if (!too_small) {
        if (U_FAILURE(status))
            return ERR_UNICODE;
        out = n;
        return 0;
    }
    if (n >= INT32_MAX)
        return ERR_OUT_OF_MEMORY;
    void *grown = std::realloc(*pbuf, (static_cast<size_t>(n) + 1) * sizeof(UChar));
    if (!grown)
        return ERR_OUT_OF_MEMORY;
    *pbuf = static_cast<UChar *>(grown);
    cap = n + 1;
    // ICU calls do nothing when handed a failed status, so it is cleared before the retry.
    status = U_ZERO_ERROR;
    n = u_strToUpper(*pbuf, cap, src, len, "", &status);
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return ERR_UNICODE;
    out = n;
    return 0;
}

}  // namespace vlibi

int VLIBCUnicodeUtf16StrUpper(const char16_t *src, char16_t **pbuf, int cap) {
    if (!src || !pbuf || !*pbuf || cap <= 0) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    int32_t capacity = cap;
    int32_t length = 0;
    if (uint32_t code = vlibi::Utf16Upper(src, u_strlen(src), pbuf, capacity, length)) {
        VLIBC_ERR_SET(code);
        return -1;
    }
    return length;
}
