// Internal steps of the string hash.
#pragma once

#include <cstdint>

#include <vlibc/hash.h>

namespace vlibi {

inline constexpr int kHashDefaultSlots = 31;
inline constexpr int kHashMinPool = 512;

}  // namespace vlibi

inline bool VLIBISzHashIsLive(const SZ_HASH_SLOT &slot) {
    return slot.key != nullptr;
}

// The key's live slot; else the home slot when it is empty; else the first
// non-live slot after the home slot up to the first empty one; -1 when none.
int VLIBISzHashFindOrFree(SZ_HASH *hash, const char *key);

// Copies key and value to the pool and points slot s at them (nUsed unchanged).
void VLIBISzHashStore(SZ_HASH *hash, int s, const char *key, const char *value);

// Makes room for `need` more pool bytes, rebuilding with more slots when fewer
// than a quarter are free. 0 (*pp may have moved) or -1 (*pp untouched).
int VLIBISzHashGrow(SZ_HASH **pp, int64_t need);

// A new block of `slots` slots and `pool` bytes with every live pair; the old
// block is freed. 0, or -1 with the old block untouched.
int VLIBISzHashRebuild(SZ_HASH **pp, int slots, int pool);

// Stores every live pair of `from`, in slot order, into `to`. False when `to`
// has no slot left.
bool VLIBISzHashCopyAll(SZ_HASH *from, SZ_HASH *to);

// The two cases of VLIBCSzHashSetValue, for slot s found by FindOrFree.
int VLIBISzHashInsert(SZ_HASH **pp, int s, const char *key, const char *value);
int VLIBISzHashReplaceValue(SZ_HASH **pp, int s, const char *key, const char *value);
