/*
 * Stores a pair in the hash, growing it when the slots or the pool run short. VLIBCSzHashSetValue
 * finds the slot and then either replaces the value or inserts a new pair; both call
 * VLIBISzHashGrow first if they need pool space. Growing builds a second block, copies the live
 * pairs and frees the old one, so *pp may change, and slot numbers and text pointers taken earlier
 * become stale.
 */
#include <climits>
#include <cstdint>
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/hash.h>

#include "internal/vlibi_hash.h"
#include "internal/vlibi_memory.h"

namespace {

bool InBlock(const SZ_HASH *hash, const char *p) {
    auto begin = reinterpret_cast<uintptr_t>(hash);
    // pFree and cbFree move by equal and opposite amounts, so their sum stays at the end of the
    // pool.
    auto end = reinterpret_cast<uintptr_t>(hash->pFree + hash->cbFree);
    auto at = reinterpret_cast<uintptr_t>(p);
    return at >= begin && at < end;
}

}  // namespace

// Puts key and value side by side in the pool: "ab" and "xyz" take 3 + 4 = 7 bytes. The caller
// must have made sure of the room and must count a new pair in nUsed itself.
void VLIBISzHashStore(SZ_HASH *hash, int s, const char *key, const char *value) {
    const size_t key_size = std::strlen(key) + 1;
    const size_t value_size = std::strlen(value) + 1;
    char *at = hash->pFree;
    std::memcpy(at, key, key_size);
    std::memcpy(at + key_size, value, value_size);
    hash->slot[s] = SZ_HASH_SLOT{at, at + key_size};
    hash->pFree += key_size + value_size;
    hash->cbFree -= static_cast<int>(key_size + value_size);
}

// Only live pairs are copied, which is how tombstones and outdated values get dropped.
bool VLIBISzHashCopyAll(SZ_HASH *from, SZ_HASH *to) {
    for (int i = 0; i < from->nSlots; ++i) {
        const SZ_HASH_SLOT &slot = from->slot[i];
        if (!VLIBISzHashIsLive(slot))
            continue;
        int s = VLIBISzHashFindOrFree(to, slot.key);
        if (s < 0)
            return false;
        VLIBISzHashStore(to, s, slot.key, slot.value);
        ++to->nUsed;
    }
    return true;
}

int VLIBISzHashRebuild(SZ_HASH **pp, int slots, int pool) {
    SZ_HASH *rebuilt = VLIBISzHashAllocate(slots, pool);
    if (!rebuilt)
        return -1;
    if (!VLIBISzHashCopyAll(*pp, rebuilt)) {
        VLIBCSzHashFree(rebuilt);
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    // The old block is freed only after the copy has succeeded, so a failure leaves *pp valid and
    // unchanged.
    VLIBCSzHashFree(*pp);
    *pp = rebuilt;
    return 0;
}

// Makes sure that more than `need` bytes are free in the pool and that slots are not scarce. If
// both already hold, *pp is left alone.
int VLIBISzHashGrow(SZ_HASH **pp, int64_t need) {
    const SZ_HASH *hash = *pp;
    // Computed in single precision from the counts before the new pair, as the
    // slot order (and so the order of keys written to files) depends on it.
    const float free_share =
        static_cast<float>(hash->nSlots - hash->nUsed) / static_cast<float>(hash->nSlots);
    int64_t slots = hash->nSlots;
    // With 100 slots, 75 used leave a share of 0.25 and nothing changes; with 76 used the table
    // goes to 4 * 100 - 5 = 395 slots.
    if (free_share < 0.25f)
        slots = 4 * static_cast<int64_t>(hash->nSlots) - 5;
    int64_t pool = hash->cbSpace;
    if (hash->cbFree > need) {
        if (slots == hash->nSlots)
            return 0;
    } else {
        // Room for the free slots at the average size of a pair, garbage included.
        const int64_t average = hash->nUsed
                                    ? static_cast<int64_t>(static_cast<float>(hash->cbSpace) /
                                                           static_cast<float>(hash->nUsed))
                                    : need;
        // With a pool of 1000 bytes, 10 of 40 slots used and `need` 20, the average is 100 and the
        // new pool has 1000 + 100 * 30 + 20 = 4020 bytes.
        pool = hash->cbSpace + average * (hash->nSlots - hash->nUsed) + need;
    }
    // The sums are done in 64 bits so that sizes beyond int are caught here, before the casts
    // below.
    if (slots > INT_MAX || pool > INT_MAX) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    return VLIBISzHashRebuild(pp, static_cast<int>(slots), static_cast<int>(pool));
}

int VLIBISzHashInsert(SZ_HASH **pp, int s, const char *key, const char *value) {
    const SZ_HASH *before = *pp;
    if (VLIBISzHashGrow(pp, static_cast<int64_t>(std::strlen(key)) + 1 +
                                static_cast<int64_t>(std::strlen(value)) + 1) < 0)
        return -1;
    // A rebuild allocates the new block while the old one still exists, so the address is sure to
    // differ. The slot must then be looked up again, as the key's place depends on the slot count.
    if (*pp != before)
        s = VLIBISzHashFindOrFree(*pp, key);
    if (s < 0)
        return -1;
    VLIBISzHashStore(*pp, s, key, value);
    ++(*pp)->nUsed;
    return s;
}

int VLIBISzHashReplaceValue(SZ_HASH **pp, int s, const char *key, const char *value) {
    const size_t len = std::strlen(value);
    char *old = (*pp)->slot[s].value;
    // The room in place is the length of the present value, not of the longest one it has held:
    // after "abcdef" is replaced by "ab", storing "abc" takes new pool space.
    if (len <= std::strlen(old)) {
        std::memmove(old, value, len + 1);
        return s;
    }
    const SZ_HASH *before = *pp;
    if (VLIBISzHashGrow(pp, static_cast<int64_t>(len) + 1) < 0)
        return -1;
    SZ_HASH *hash = *pp;
    // The key is known to be present, so a plain find is enough after a rebuild.
    if (hash != before)
        s = VLIBISzHashFind(hash, key);
    if (s < 0)
        return -1;
    // The old value stays in the pool as garbage until the next rebuild.
    std::memcpy(hash->pFree, value, len + 1);
    hash->slot[s].value = hash->pFree;
    hash->pFree += len + 1;
    hash->cbFree -= static_cast<int>(len + 1);
    return s;
}

// Returns the slot of the pair or -1. An existing key keeps its text and gets the new value, and
// nUsed does not change.
int VLIBCSzHashSetValue(SZ_HASH **pp, const char *key, const char *value) {
    if (!pp || !*pp || !key || !value)
        return -1;
    const int s = VLIBISzHashFindOrFree(*pp, key);
    if (s < 0)
        return -1;
    // Growth frees the block: texts that lie in it are copied first.
    vlibi::UniqueMalloc<char> own_key;
    vlibi::UniqueMalloc<char> own_value;
    // A caller may well pass a pointer obtained from this very hash, such as a value returned by
    // VLIBCSzHashGetValue.
    if (InBlock(*pp, key)) {
        own_key.reset(strdup(key));
        key = own_key.get();
    }
    if (InBlock(*pp, value)) {
        own_value.reset(strdup(value));
        value = own_value.get();
    }
    // Both were non-null on entry, so a null here means that strdup failed.
    if (!key || !value) {
        VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    return VLIBISzHashIsLive((*pp)->slot[s]) ? VLIBISzHashReplaceValue(pp, s, key, value)
                                             : VLIBISzHashInsert(pp, s, key, value);
}
