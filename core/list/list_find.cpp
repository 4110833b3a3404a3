/*
 * Looks a text up by binary search when the list is sorted for that comparison and by a linear
 * scan otherwise, returning the index or -1.
 */
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/list.h>

#include "internal/vlibi_list.h"
#include "internal/vlibi_unicode.h"

int VLIBCSzListFind(SZ_LIST *list, const char *s) {
    // A strcmp search cannot follow a case-insensitive order.
    if (!list || !s || list->type == SZ_LIST_SORTED_NOCASE) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    if (list->type == SZ_LIST_SORTED) {
        int found = VLIBISzListBSearch(list, list->nItem - 1, 0, s, 0);
        // A miss comes back as an encoded insertion point such as -3, folded here to -1.
        return found >= 0 ? found : -1;
    }
    for (int i = 0; i < list->nItem; ++i) {
        // A gap reads as an empty string, so the skip keeps a search for one from returning it.
        if (!vlibi::IsGap(list, i) && std::strcmp(list->item[i], s) == 0)
            return i;
    }
    return -1;
}

int VLIBCSzListCaseFind(SZ_LIST *list, const char *s) {
    if (!list || !s || list->type == SZ_LIST_SORTED) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    if (list->type == SZ_LIST_SORTED_NOCASE) {
        int found = VLIBISzListBSearch(list, list->nItem - 1, 0, s, 1);
        return found >= 0 ? found : -1;
    }
    vlibi::CaseComparer comparer;
    comparer.Start(s);
    for (int i = 0; i < list->nItem; ++i) {
        if (vlibi::IsGap(list, i))
            continue;
        // A comparison that fails counts as unequal.
        uint32_t code = 0;
        if (comparer.Compare(list->item[i], code) == 0)
            return i;
    }
    return -1;
}
