/*
 * Splits text at its first '=' and pushes the trimmed key, then the trimmed value, so "a = b=c"
 * gives "a" and "b=c".
 */
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/list.h>
#include <vlibc/string.h>

#include "internal/vlibi_memory.h"
#include "internal/vlibi_string.h"

int VLIBCStringSepPair(const char *text, SZ_LIST **pp) {
    uint32_t code = 0;
    vlibi::UniqueMalloc<char> copy(vlibi::SplitCopy(text, "=", pp, code));
    char *eq = copy ? std::strchr(copy.get(), '=') : nullptr;
    if (copy && !eq)
        code = ERR_BAD_PARAM;
    if (code != 0) {
        VLIBC_ERR_SET(code);
        return -1;
    }
    *eq = '\0';
    char *key = copy.get();
    char *value = eq + 1;
    // Trimming happens in place on the copy, so text stays unchanged. An empty key is refused; an
    // empty value is accepted.
    if (VLIBCStringTrimSpace(key, nullptr) == 0) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    VLIBCStringTrimSpace(value, nullptr);
    if (VLIBCSzListPush(pp, key) < 0 || VLIBCSzListPush(pp, value) < 0)
        return -1;
    return 0;
}
