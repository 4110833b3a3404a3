// Internal layout helpers of the string list.
#pragma once

#include <cstdint>

#include <vlibc/list.h>

namespace vlibi {

inline constexpr int kListHeader = static_cast<int>(sizeof(SZ_LIST));
inline constexpr int kListSlot = static_cast<int>(sizeof(char *));
inline constexpr int kListMinSize = 512;

inline bool IsGap(const SZ_LIST *list, int i) {
    return list->item[i] == list->empty;
}

inline bool IsSortedType(int type) {
    return type == SZ_LIST_SORTED || type == SZ_LIST_SORTED_NOCASE;
}

// True when `p` points into the list's block (growth would free what it reads).
inline bool InBlock(const SZ_LIST *list, const void *p) {
    auto begin = reinterpret_cast<uintptr_t>(list);
    auto at = reinterpret_cast<uintptr_t>(p);
    return at >= begin && at - begin < static_cast<uintptr_t>(list->cbAlloc);
}

// Owns a list that functions taking SZ_LIST ** may move as they grow it.
class UniqueList {
  public:
    explicit UniqueList(int cb = 0) : list_(VLIBCSzListAlloc(cb)) {}
    UniqueList(const UniqueList &) = delete;
    UniqueList &operator=(const UniqueList &) = delete;
    ~UniqueList() { VLIBCSzListFree(list_); }

    explicit operator bool() const { return list_ != nullptr; }
    SZ_LIST *Get() const { return list_; }
    SZ_LIST **Address() { return &list_; }
    // Hands the list to the caller, who frees it.
    SZ_LIST *Release() {
        SZ_LIST *list = list_;
        list_ = nullptr;
        return list;
    }

  private:
    SZ_LIST *list_;
};

// Makes the block of `size` bytes at `block` an empty plain list.
SZ_LIST *ListInit(void *block, int size);

// Pool bytes that storing a text of length `len` takes: len+1, and one more
// for an empty text stored first, whose copy would otherwise be the block's
// last byte and so read as a gap.
inline int64_t StoreCost(const SZ_LIST *list, size_t len) {
    const bool on_last_byte = len == 0 && list->pool == list->empty + 1;
    return static_cast<int64_t>(len) + 1 + (on_last_byte ? 1 : 0);
}

// Stores a copy of `s` (length `len`) in the pool; the caller has counted the
// space with StoreCost.
char *ListStore(SZ_LIST *list, const char *s, size_t len);

}  // namespace vlibi
