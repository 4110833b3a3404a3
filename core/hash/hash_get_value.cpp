/*
 * The result points into the hash's own block, so a later rebuild invalidates it.
 */
#include <vlibc/hash.h>

char *VLIBCSzHashGetValue(SZ_HASH *hash, const char *key) {
    if (!hash || !key)
        return nullptr;
    const int s = VLIBISzHashFind(hash, key);
    return s < 0 ? nullptr : hash->slot[s].value;
}
