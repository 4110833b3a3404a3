/*
 * Hands out the list's own text pointer, which growth leaves dangling.
 */
#include <vlibc/err.h>
#include <vlibc/list.h>

char *VLIBCSzListGet(SZ_LIST *list, int i) {
    if (!list || i < 0 || i >= list->nItem) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return nullptr;
    }
    return list->item[i];
}
