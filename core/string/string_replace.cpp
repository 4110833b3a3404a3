#include <cstdint>
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/string.h>

#include "internal/vlibi_memory.h"

int VLIBCStringReplace(const char *src, const char *old, const char *new_text, char *dst, int cb) {
    if (!src || !old || !new_text) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    const size_t src_len = std::strlen(src);
    const size_t old_len = std::strlen(old);
    const size_t new_len = std::strlen(new_text);
    // Judged before the search, so that the answer does not depend on the text.
    if (static_cast<int64_t>(src_len) + 1 + static_cast<int64_t>(new_len) -
            static_cast<int64_t>(old_len) >
        cb) {
        VLIBC_ERR_SET(ERR_BUF_TOO_SMALL);
        return -1;
    }
    const char *at = std::strstr(src, old);
    if (!at)
        return 0;
    // Built apart: dst may be src itself, and `new_text` may point into it.
    const size_t head = static_cast<size_t>(at - src);
    const size_t size = src_len - old_len + new_len + 1;
    vlibi::UniqueMalloc<char> result(static_cast<char *>(std::malloc(size)));
    if (!result) {
        VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    std::memcpy(result.get(), src, head);
    std::memcpy(result.get() + head, new_text, new_len);
    std::memcpy(result.get() + head + new_len, at + old_len, src_len - head - old_len + 1);
    std::memcpy(dst ? dst : const_cast<char *>(src), result.get(), size);
    return 1;
}
