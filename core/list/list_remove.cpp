/*
 * Takes an item out by closing up its slot and returns its text, which stays readable until the
 * block is reused or freed.
 */
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/list.h>

#include "internal/vlibi_list.h"

char *VLIBCSzListRemove(SZ_LIST *list, int i) {
    if (!list || i < 0 || i >= list->nItem) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return nullptr;
    }
    // Only the slot is given back: the text stays in the pool.
    char *text = list->item[i];
    // Removing the last item moves zero bytes.
    std::memmove(&list->item[i], &list->item[i + 1],
                 static_cast<size_t>(list->nItem - i - 1) * sizeof(char *));
    --list->nItem;
    list->cbFree += vlibi::kListSlot;
    return text;
}

char *VLIBCSzListRemoveFirst(SZ_LIST *list) {
    if (!list) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return nullptr;
    }
    return VLIBCSzListRemove(list, 0);
}

char *VLIBCSzListRemoveLast(SZ_LIST *list) {
    if (!list) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return nullptr;
    }
    // An empty list gives -1, which VLIBCSzListRemove rejects with ERR_BAD_PARAM.
    return VLIBCSzListRemove(list, list->nItem - 1);
}
