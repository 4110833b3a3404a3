/*
 * Trims blanks from both ends and then removes one enclosing pair of double quotes; blanks inside
 * the quotes stay.
 */
#include <vlibc/err.h>
#include <vlibc/string.h>

#include "internal/vlibi_keyvalue.h"
#include "internal/vlibi_string.h"

namespace vlibi {

std::string_view TrimSpace(std::string_view text) {
    text = TrimChars(text, " \t\r\n");
    // The size test keeps a lone quote from being taken as both the opening and the closing one.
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
    int len = vlibi::StoreTrimmed(src, dst, vlibi::TrimSpace(src));
    if (len < 0)
        VLIBC_ERR_SET(ERR_BAD_PARAM);
    return len;
}
