// String hash from key to value in one growable heap block: open addressing
// with linear probing, tombstones for removed keys, rebuilt with about four
// times the slots when fewer than a quarter of them are free.
#pragma once

#include <vlibc/list.h>

// Empty: both null. Live: both set. Tombstone (key removed): key null, value
// still pointing at the old value.
struct SZ_HASH_SLOT {
    char *key;
    char *value;
};

// One heap block: this header, nSlots slots, then the string pool of cbSpace
// bytes, which fills upward from its start.
struct SZ_HASH {
    int cbSpace;  // size of the pool
    int cbFree;   // pool bytes not yet used
    int nSlots;
    int nUsed;    // live keys
    char *pFree;  // first unused byte of the pool
    SZ_HASH_SLOT slot[];
};

// A new hash with 31 slots and a pool of max(cbPool, 512) bytes, or null.
SZ_HASH *VLIBCSzHashAlloc(int cbPool);
void VLIBCSzHashFree(SZ_HASH *hash);
// The value of `key`, or null.
char *VLIBCSzHashGetValue(SZ_HASH *hash, const char *key);
// Inserts or replaces; the slot index, or -1. May move the block: *pp is updated.
int VLIBCSzHashSetValue(SZ_HASH **pp, const char *key, const char *value);
// Makes the key's slot a tombstone and returns the old value (readable until
// the block is rebuilt or freed), or null when absent.
char *VLIBCSzHashRemoveKey(SZ_HASH *hash, const char *key);
// Pushes every live key in slot order onto *pp (only counts when pp is null).
// The number of keys, or -1.
int VLIBCSzHashEnumKey(SZ_HASH *hash, SZ_LIST **pp);

// Internal steps, open for the code that must know where a key lives.
// A new zeroed hash of exactly these sizes, or null.
SZ_HASH *VLIBISzHashAllocate(int nSlots, int cbPool);
// Home slot: the key's bytes as 4-byte little-endian words (the last one padded
// with zeros), summed modulo 2^32, modulo nSlots. -1 for a null key or no slots.
int VLIBISzHashSlot(const char *key, int nSlots);
// The key's live slot, or -1.
int VLIBISzHashFind(SZ_HASH *hash, const char *key);
