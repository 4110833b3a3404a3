/*
 * Allocates a hash as one block: the header, then the slots, then a pool for the texts of keys and
 * values. A single free therefore releases everything, and pointers into the pool die with it.
 */
#include <algorithm>
#include <cstdlib>

#include <vlibc/err.h>
#include <vlibc/hash.h>

#include "internal/vlibi_hash.h"

SZ_HASH *VLIBISzHashAllocate(int nSlots, int cbPool) {
    if (nSlots < 0 || cbPool < 0) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return nullptr;
    }
    const size_t pool_at = sizeof(SZ_HASH) + static_cast<size_t>(nSlots) * sizeof(SZ_HASH_SLOT);
    // The zeroed memory is what makes each slot start out empty, with key and value both null.
    auto *hash = static_cast<SZ_HASH *>(std::calloc(1, pool_at + static_cast<size_t>(cbPool)));
    if (!hash) {
        VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    hash->cbSpace = cbPool;
    hash->cbFree = cbPool;
    hash->nSlots = nSlots;
    hash->nUsed = 0;
    hash->pFree = reinterpret_cast<char *>(hash) + pool_at;
    return hash;
}

SZ_HASH *VLIBCSzHashAlloc(int cbPool) {
    // A pool size that is too small, even a negative one, is raised to the minimum.
    return VLIBISzHashAllocate(vlibi::kHashDefaultSlots, std::max(cbPool, vlibi::kHashMinPool));
}

void VLIBCSzHashFree(SZ_HASH *hash) {
    std::free(hash);
}
