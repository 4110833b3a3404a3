// String list: an array of string copies in one growable heap block.
#pragma once

// Ordering types.
inline constexpr int SZ_LIST_PLAIN = 0;
inline constexpr int SZ_LIST_SORTED = 1;          // strcmp order
inline constexpr int SZ_LIST_SORTED_NOCASE = 16;  // VLIBCUnicodeUtf8StrCaseCmp order

// Flag of VLIBCSzListOr: build a new list instead of merging into *ppDst.
inline constexpr int SZ_LIST_OR_NEW = 0x1000;

// One heap block: this header, the item pointers growing up from its end, free
// space, and the string pool growing down from the end of the block. The
// block's last byte is always NUL: `empty` points at it, and an item equal to
// `empty` is a gap, which reads as the empty string.
struct SZ_LIST {
    int cbAlloc;  // size of the whole block
    int nItem;
    int cbFree;  // bytes between the end of item[] and pool
    int type;
    char *pool;  // lowest byte used by strings
    char *empty;
    char *item[];
};

// A new plain list of max(cb, 512) bytes, or null.
SZ_LIST *VLIBCSzListAlloc(int cb);
void VLIBCSzListFree(SZ_LIST *list);
// Empties the list, keeping its block and type.
void VLIBCSzListClear(SZ_LIST *list);
char *VLIBCSzListGet(SZ_LIST *list, int i);

// Inserts a copy of `s` at `pos` (sorted types: at its sorted place; beyond the
// end: the positions between become gaps). Returns the copy's index or -1. May
// move the block: *pp is updated.
int VLIBCSzListInsert(SZ_LIST **pp, int pos, const char *s);
int VLIBCSzListPush(SZ_LIST **pp, const char *s);
int VLIBCSzListInsertFirst(SZ_LIST **pp, const char *s);

// Remove item i and return its text, which stays readable until the block is
// rebuilt, cleared or freed.
char *VLIBCSzListRemove(SZ_LIST *list, int i);
char *VLIBCSzListRemoveFirst(SZ_LIST *list);
char *VLIBCSzListRemoveLast(SZ_LIST *list);

// Index of an item equal to `s` (strcmp), or -1. Not for SZ_LIST_SORTED_NOCASE.
int VLIBCSzListFind(SZ_LIST *list, const char *s);
// Index of an item equal to `s` ignoring case, or -1. Not for SZ_LIST_SORTED.
int VLIBCSzListCaseFind(SZ_LIST *list, const char *s);

// Joins the items with `sep` into buf of cb bytes: the text's length, or -1
// (ERR_DUMP_BUF_SMALL when it does not fit with its NUL).
int VLIBCSzListDump2Str(SZ_LIST *list, const char *sep, char *buf, int cb);

// A block of twice the size with the items repacked; the old block is freed.
// Null on failure, the old block then untouched.
SZ_LIST *VLIBCSzListExpand(SZ_LIST *list);

// Sorts a plain list into `type` (bit 0: strcmp, else bit 4: case-insensitive)
// and records the type; a list of a sorted type only gets the new type. 0, or
// -1 when the case-insensitive keys cannot be allocated (list unchanged).
int VLIBCSzListSort(SZ_LIST *list, int type);

// Union of *ppDst and src: in place (flags 0) or as a new list
// (SZ_LIST_OR_NEW). The result, or null.
SZ_LIST *VLIBCSzListOr(SZ_LIST **ppDst, SZ_LIST *src, int flags);

// Internal steps of the list, open for the code built on it.
// Binary search of items lo..hi (note the order): the index of an equal item,
// or minus the insertion point minus one.
int VLIBISzListBSearch(SZ_LIST *list, int hi, int lo, const char *s, int nocase);
// Removes the gaps, keeping the order of the other items.
void VLIBISzListCompact(SZ_LIST *list);
