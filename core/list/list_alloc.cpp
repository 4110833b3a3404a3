/*
 * Sets up and empties string lists that live in one malloc block, with the slot array growing up
 * from the header and the texts stored downwards from the block's end.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/list.h>

#include "internal/vlibi_list.h"

namespace vlibi {

SZ_LIST *ListInit(void *block, int size) {
    auto *list = static_cast<SZ_LIST *>(block);
    list->cbAlloc = size;
    list->nItem = 0;
    list->cbFree = size - kListHeader;
    list->type = SZ_LIST_PLAIN;
    list->pool = static_cast<char *>(block) + size;
    list->empty = list->pool - 1;
    *list->empty = '\0';
    return list;
}

// Neither checks for room nor lowers cbFree, so the caller must do both; len excludes the
// terminator.
char *ListStore(SZ_LIST *list, const char *s, size_t len) {
    list->pool -= StoreCost(list, len);
    std::memcpy(list->pool, s, len + 1);
    return list->pool;
}

}  // namespace vlibi

SZ_LIST *VLIBCSzListAlloc(int cb) {
    const int size = std::max(cb, vlibi::kListMinSize);
    void *block = std::malloc(static_cast<size_t>(size));
    if (!block) {
        VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    return vlibi::ListInit(block, size);
}

void VLIBCSzListFree(SZ_LIST *list) {
    std::free(list);
}

void VLIBCSzListClear(SZ_LIST *list) {
    if (!list)
        return;
    // ListInit sets the plain type, so the old one is kept across it.
    const int type = list->type;
    vlibi::ListInit(list, list->cbAlloc);
    list->type = type;
}
