/*
 * Finds keys by linear probing from a home slot. A slot is live, a tombstone (no key, but a value)
 * or empty (neither); a search may stop at an empty slot but must go on past a tombstone, since a
 * colliding key may have been stored beyond it.
 */
#include <cstdint>
#include <cstring>

#include <vlibc/hash.h>

#include "internal/vlibi_hash.h"

// Adds up the key's bytes as little-endian 32-bit words, the last one padded with zeros, whatever
// the machine's byte order. "ab" gives 97 + 98 * 256 = 25185, which is slot 5 of 10.
int VLIBISzHashSlot(const char *key, int nSlots) {
    if (!key || nSlots <= 0)
        return -1;
    const auto *bytes = reinterpret_cast<const unsigned char *>(key);
    const size_t len = std::strlen(key);
    uint32_t sum = 0;
    for (size_t at = 0; at < len; at += 4) {
        uint32_t word = 0;
        for (size_t k = 0; k < 4 && at + k < len; ++k)
            word |= static_cast<uint32_t>(bytes[at + k]) << (8 * k);
        sum += word;
    }
    return static_cast<int>(sum % static_cast<uint32_t>(nSlots));
}

int VLIBISzHashFind(SZ_HASH *hash, const char *key) {
    if (!hash)
        return -1;
    const int home = VLIBISzHashSlot(key, hash->nSlots);
    if (home < 0)
        return -1;
    int s = home;
    do {
        const SZ_HASH_SLOT &slot = hash->slot[s];
        if (VLIBISzHashIsLive(slot)) {
            if (std::strcmp(slot.key, key) == 0)
                return s;
        } else if (!slot.value) {
            return -1;  // empty: the key would stand before it
        }
        // Coming back to `home` ends the search in a table without an empty slot.
        s = (s + 1) % hash->nSlots;
    } while (s != home);
    return -1;
}

// Returns the slot that holds the key or else one where it can be stored, so the caller has to
// check whether the slot is live. -1 means that neither was found.
int VLIBISzHashFindOrFree(SZ_HASH *hash, const char *key) {
    if (!hash)
        return -1;
    const int home = VLIBISzHashSlot(key, hash->nSlots);
    if (home < 0)
        return -1;
    const SZ_HASH_SLOT &first = hash->slot[home];
    if (VLIBISzHashIsLive(first) ? std::strcmp(first.key, key) == 0 : !first.value)
        return home;
    // A tombstone in the home slot is passed over and not remembered.
    int remembered = -1;
    for (int s = (home + 1) % hash->nSlots; s != home; s = (s + 1) % hash->nSlots) {
        const SZ_HASH_SLOT &slot = hash->slot[s];
        if (VLIBISzHashIsLive(slot)) {
            if (std::strcmp(slot.key, key) == 0)
                return s;
            continue;
        }
        // The first free slot is kept, but after a tombstone the search continues: the key may
        // still follow, and storing it here would make a duplicate.
        if (remembered < 0)
            remembered = s;
        if (!slot.value)
            break;
    }
    return remembered;
}
