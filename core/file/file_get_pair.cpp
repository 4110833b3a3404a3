#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/hash.h>

#include "internal/vlibi_pairs.h"

int VLIBCFileGetPair(const char *path, SZ_HASH **pp) {
    if (!path || !pp || !*pp) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    auto pick = [](std::string_view line) {
        return vlibi::IsCommentLine(line) ? vlibi::LineUse::kSkip : vlibi::LineUse::kStore;
    };
    uint32_t code = 0;
    int count = vlibi::ReadPairs(path, pp, pick, code);
    if (code != 0)
        VLIBC_ERR_SET(code);
    return count;
}
