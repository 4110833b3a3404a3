/*
 * Moves a list into a new block of twice the size and frees the old one, so callers must replace
 * their pointer and drop text pointers taken from the old block.
 */
#include <climits>
#include <cstdlib>
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/list.h>

#include "internal/vlibi_list.h"

SZ_LIST *VLIBCSzListExpand(SZ_LIST *list) {
    if (!list) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return nullptr;
    }
    if (list->cbAlloc > INT_MAX / 2) {
        VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    const int size = 2 * list->cbAlloc;
    void *block = std::malloc(static_cast<size_t>(size));
    // On failure the old list stays whole and still belongs to the caller.
    if (!block) {
        VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    SZ_LIST *grown = vlibi::ListInit(block, size);
    grown->type = list->type;
    // Only live items are copied, so the texts of removed items are reclaimed.
    for (int i = 0; i < list->nItem; ++i) {
        grown->item[i] = vlibi::IsGap(list, i)
                             ? grown->empty
                             : vlibi::ListStore(grown, list->item[i], std::strlen(list->item[i]));
    }
    grown->nItem = list->nItem;
    // Recomputed from the pointers because ListStore leaves cbFree alone.
    grown->cbFree =
        static_cast<int>(grown->pool - reinterpret_cast<char *>(&grown->item[grown->nItem]));
    std::free(list);
    return grown;
}
