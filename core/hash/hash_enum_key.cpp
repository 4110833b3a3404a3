/*
 * Counts the live keys in slot order and, if a list is given, pushes each onto it; after a failed
 * push the earlier keys stay there.
 */
#include <vlibc/hash.h>
#include <vlibc/list.h>

#include "internal/vlibi_hash.h"

int VLIBCSzHashEnumKey(SZ_HASH *hash, SZ_LIST **pp) {
    if (!hash)
        return -1;
    if (hash->nUsed == 0)
        return 0;
    int count = 0;
    for (int i = 0; i < hash->nSlots; ++i) {
        const SZ_HASH_SLOT &slot = hash->slot[i];
        if (!VLIBISzHashIsLive(slot))
            continue;
        if (pp && VLIBCSzListPush(pp, slot.key) < 0)
            return -1;
        ++count;
    }
    return count;
}
