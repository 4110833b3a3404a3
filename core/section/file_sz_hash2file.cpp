#include <string>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/hash.h>

#include "internal/vlibi_line_format.h"
#include "internal/vlibi_pairs.h"
#include "internal/vlibi_replace.h"

int VLIBCSzHash2File(FILE *fp, const char *section, SZ_HASH *hash, const char *fmt) {
    if (!fmt)
        fmt = vlibi::kDefaultLineFormat;
    // Everything is checked before the first byte goes out, so that a refusal
    // writes nothing; a line feed in a name or a value would add lines.
    if (!fp || !VLIBCFileCheckFormat(fmt) || (section && !vlibi::IsSafeValue(section)) ||
        !vlibi::PairsWritable(hash)) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    std::string line;
    // Appended piece by piece: GCC 12 at -O3 warns wrongly about the sum of
    // the three (-Wrestrict).
    if (section && !vlibi::WriteAll(fp, line.append("[").append(section).append("]\n"))) {
        VLIBC_ERR_SET(ERR_WRITE);
        return -1;
    }
    for (int i = 0; hash && i < hash->nSlots; ++i) {
        const SZ_HASH_SLOT &slot = hash->slot[i];
        if (!slot.key)
            continue;
        vlibi::FormatPair(fmt, slot.key, slot.value, line);
        if (!vlibi::WriteAll(fp, line)) {
            VLIBC_ERR_SET(ERR_WRITE);
            return -1;
        }
    }
    return 0;
}
