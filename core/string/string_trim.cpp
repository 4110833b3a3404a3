/*
 * Trims a set of characters from both ends of a string. TrimChars finds the part to keep as a
 * view, and StoreTrimmed copies it to dst or back over src.
 */
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/string.h>

#include "internal/vlibi_string.h"

namespace vlibi {

std::string_view TrimChars(std::string_view text, std::string_view chars) {
    size_t first = text.find_first_not_of(chars);
    if (first == text.npos)
        return text.substr(0, 0);
    size_t last = text.find_last_not_of(chars);
    return text.substr(first, last - first + 1);
}

int StoreTrimmed(char *src, char *dst, std::string_view part) {
    size_t len = std::strlen(src);
    if (!dst)
        dst = src;
    // A dst inside src, beyond its first byte and up to its NUL, is refused; the caller sets the
    // error code.
    if (dst > src && dst <= src + len)
        return -1;
    // Forward copy: safe for dst == src and for dst before src.
    if (!part.empty())
        std::memmove(dst, part.data(), part.size());
    // The NUL must follow the move: in place, "  ab" ends at index 2, where the 'a' was still
    // waiting.
    dst[part.size()] = '\0';
    return static_cast<int>(part.size());
}

}  // namespace vlibi

int VLIBCStringTrim(char *src, char *dst, const char *chars) {
    if (!src) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    int len = vlibi::StoreTrimmed(src, dst, vlibi::TrimChars(src, chars ? chars : " \t\n\r"));
    if (len < 0)
        VLIBC_ERR_SET(ERR_BAD_PARAM);
    return len;
}
