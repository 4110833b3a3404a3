#include <vlibc/hash.h>

char *VLIBCSzHashRemoveKey(SZ_HASH *hash, const char *key) {
    if (!hash || !key)
        return nullptr;
    const int s = VLIBISzHashFind(hash, key);
    if (s < 0)
        return nullptr;
    // A tombstone: the value stays, so the slot reads as not empty to probes.
    hash->slot[s].key = nullptr;
    --hash->nUsed;
    return hash->slot[s].value;
}
