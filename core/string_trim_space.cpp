/*
 * Trims blanks and then one enclosing pair of double quotes, storing the result in dst or, when
 * dst is null, back in src. The part to keep is found as a view into src before a byte is moved,
 * and its length is returned.
 */
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/string.h>

#include "internal/vlibi_keyvalue.h"

namespace vlibi {

std::string_view TrimSpace(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    size_t first = text.find_first_not_of(kBlanks);
    if (first == text.npos)
        return text.substr(0, 0);
    size_t last = text.find_last_not_of(kBlanks);
    text = text.substr(first, last - first + 1);
    // One pair at most is removed, and blanks within it stay. The size test stops a lone quote
    // from matching as both ends.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

}  // namespace vlibi

int VLIBCStringTrimSpace(char *src, char *dst) {
    if (!src) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    size_t len = std::strlen(src);
    if (!dst)
        dst = src;
    // A dst that starts inside src after its first byte, its NUL included, is refused.
    if (dst > src && dst <= src + len) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    std::string_view trimmed = vlibi::TrimSpace(std::string_view(src, len));
    // Forward copy: safe for dst == src and for dst before src.
    if (!trimmed.empty())
        std::memmove(dst, trimmed.data(), trimmed.size());
    dst[trimmed.size()] = '\0';
    return static_cast<int>(trimmed.size());
}
