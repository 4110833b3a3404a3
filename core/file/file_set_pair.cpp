#include <unistd.h>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/hash.h>

#include "internal/vlibi_pairs.h"

int VLIBCFileSetPair(const char *path, SZ_HASH *hash, const char *fmt) {
    // The file is truncated at once: what would be refused is refused first.
    if (!path || !hash || !VLIBCFileCheckFormat(fmt) || !vlibi::PairsWritable(hash)) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    FILE *fp = std::fopen(path, "we");
    if (!fp) {
        VLIBC_ERR_SET(ERR_OPEN);
        return -1;
    }
    int result = VLIBCSzHash2File(fp, nullptr, hash, fmt);
    // A file cut short by a full disk must never pass for written.
    bool ok = std::fflush(fp) == 0;
    ok = ::fsync(fileno(fp)) == 0 && ok;
    ok = std::fclose(fp) == 0 && ok;
    if (result == 0 && !ok) {
        VLIBC_ERR_SET(ERR_WRITE);
        result = -1;
    }
    return result;
}
