/*
 * Lower-cases the ASCII letters A to Z and leaves other bytes alone, writing to dst or, when dst
 * is null, over src itself.
 */
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/string.h>

char *VLIBCStringCaseLower(const char *src, char *dst, int cb) {
    if (!src) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return nullptr;
    }
    // The NUL needs room too: "ABC" takes a cb of at least 4.
    if (dst && (cb < 0 || static_cast<size_t>(cb) < std::strlen(src) + 1)) {
        VLIBC_ERR_SET(ERR_BUF_TOO_SMALL);
        return nullptr;
    }
    char *out = dst ? dst : const_cast<char *>(src);
    for (size_t i = 0;; ++i) {
        char c = src[i];
        out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (c == '\0')
            break;
    }
    return out;
}
