/*
 * Inserts a copy of a text and returns its final index. Sorted lists pick the position themselves,
 * so pushing or inserting first keeps their order too. The block grows until text and slots fit,
 * then the text goes to the pool and its pointer into the slot array; growth moves the block,
 * which is why callers pass the address of their list pointer.
 */
#include <climits>
#include <cstdint>
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/list.h>

#include "internal/vlibi_list.h"
#include "internal/vlibi_memory.h"

int VLIBCSzListInsert(SZ_LIST **pp, int pos, const char *s) {
    if (!pp || !*pp || !s || pos < 0) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    SZ_LIST *list = *pp;
    if (vlibi::IsSortedType(list->type)) {
        int found =
            VLIBISzListBSearch(list, list->nItem - 1, 0, s, list->type == SZ_LIST_SORTED_NOCASE);
        // In front of an equal item, or at the insertion point.
        pos = found >= 0 ? found : -found - 1;
    }
    const size_t len = std::strlen(s);
    // The text, its slot, and one slot for each gap before it.
    auto need = [&] {
        // With 2 items, pos 5 needs 4 slots: gaps at 2, 3 and 4, and the text itself.
        int64_t slots = 1 + (pos > list->nItem ? static_cast<int64_t>(pos) - list->nItem : 0);
        return vlibi::StoreCost(list, len) + slots * vlibi::kListSlot;
    };
    if (need() > INT_MAX - vlibi::kListHeader) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    // Growth frees the old block: a text that lies in it is copied first.
    vlibi::UniqueMalloc<char> own;
    if (list->cbFree < need() && vlibi::InBlock(list, s)) {
        own.reset(strndup(s, len));
        if (!own) {
            VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
            return -1;
        }
        s = own.get();
    }
    // The caller's pointer follows each growth, so it stays valid even if a later one fails.
    while (list->cbFree < need()) {
        SZ_LIST *grown = VLIBCSzListExpand(list);
        if (!grown)
            return -1;
        list = grown;
        *pp = grown;
    }
    // Taken before nItem changes, since need() counts the gaps from it.
    const int64_t cost = need();
    char *copy = vlibi::ListStore(list, s, len);
    if (pos < list->nItem) {
        std::memmove(&list->item[pos + 1], &list->item[pos],
                     static_cast<size_t>(list->nItem - pos) * sizeof(char *));
        ++list->nItem;
    } else {
        for (int i = list->nItem; i < pos; ++i)
            list->item[i] = list->empty;
        list->nItem = pos + 1;
    }
    list->item[pos] = copy;
    list->cbFree -= static_cast<int>(cost);
    return pos;
}

int VLIBCSzListPush(SZ_LIST **pp, const char *s) {
    if (!pp || !*pp || !s) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    return VLIBCSzListInsert(pp, (*pp)->nItem, s);
}

int VLIBCSzListInsertFirst(SZ_LIST **pp, const char *s) {
    if (!pp || !*pp || !s) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    return VLIBCSzListInsert(pp, 0, s);
}
