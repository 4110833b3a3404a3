/*
 * Loads key/value lines from a file into a hash and checks whether a hash can be written back as
 * such lines. ReadPairs lets a callback choose what to do with each line before it is split, and
 * reuses one work list for all of them.
 */
#include <vlibc/err.h>
#include <vlibc/string.h>

#include "internal/vlibi_fd.h"
#include "internal/vlibi_line_format.h"
#include "internal/vlibi_lines.h"
#include "internal/vlibi_pairs.h"

namespace vlibi {

// Returns the number of pairs in the whole hash, including those present before the call, or -1.
// Pairs stored before a failure stay in it, and a repeated key takes the later value.
int ReadPairs(const char *path, SZ_HASH **pp, const std::function<LineUse(std::string_view)> &pick,
              uint32_t &code) {
    code = 0;
    UniqueList work(512);  // VLIBCStringSepPair pushes key and value here
    if (!work.Get()) {
        code = ERR_OUT_OF_MEMORY;
        return -1;
    }
    UniqueFile fp(std::fopen(path, "re"));
    if (!fp) {
        code = ERR_OPEN;
        return -1;
    }
    LineReader reader(fp.get());
    std::string_view line;
    while (reader.Next(line)) {
        // The callback sees the line only up to its first NUL, the part that C string functions
        // would see too.
        const LineUse use = pick(UpToNul(line));
        if (use == LineUse::kStop)
            return (*pp)->nUsed;
        if (use == LineUse::kSkip)
            continue;
        VLIBCSzListClear(work.Get());
        // A line that cannot be split is passed over and is not an error.
        if (VLIBCStringSepPair(reader.Data(), work.Address()) < 0)
            continue;
        // Storing may move the hash to a new block, hence `pp` and not `*pp`. `code` stays 0 if it
        // fails.
        if (VLIBCSzHashSetValue(pp, work.Get()->item[0], work.Get()->item[1]) < 0)
            return -1;
    }
    if (reader.Failed()) {
        code = ERR_READ;
        return -1;
    }
    return (*pp)->nUsed;
}

bool PairsWritable(const SZ_HASH *hash) {
    if (!hash)
        return true;
    for (int i = 0; i < hash->nSlots; ++i) {
        const SZ_HASH_SLOT &slot = hash->slot[i];
        // A null key marks both empty slots and removed pairs, whose leftover values must not be
        // judged.
        if (slot.key && (!IsSafeKey(slot.key) || !IsSafeValue(slot.value)))
            return false;
    }
    return true;
}

}  // namespace vlibi
