#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/hash.h>

#include "internal/vlibi_pairs.h"

int VLIBCFileGetSection(const char *path, const char *section, SZ_HASH **pp) {
    if (!path || !section || !pp || !*pp) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    bool inside = false;
    auto pick = [&](std::string_view line) {
        if (!inside) {
            inside = VLIBCFileMatchSection(line.data(), static_cast<int>(line.size()), section) > 0;
            return vlibi::LineUse::kSkip;
        }
        // Any line that begins with "[" ends the section, a section line or not.
        return line.starts_with('[') ? vlibi::LineUse::kStop : vlibi::LineUse::kStore;
    };
    uint32_t code = 0;
    int count = vlibi::ReadPairs(path, pp, pick, code);
    if (code != 0)
        VLIBC_ERR_SET(code);
    return count;
}
