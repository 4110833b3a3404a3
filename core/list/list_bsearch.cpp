/*
 * Halves the inclusive range lo to hi until an equal item turns up or the range runs out.
 */
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/list.h>

#include "internal/vlibi_unicode.h"

int VLIBISzListBSearch(SZ_LIST *list, int hi, int lo, const char *s, int nocase) {
    // An empty list arrives with hi = -1, and -1 also encodes insertion at 0.
    if (hi == -1)
        return -1;
    if (!list || !s || lo < 0 || hi >= list->nItem) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    vlibi::CaseComparer comparer;
    if (nocase)
        comparer.Start(s);
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        int order;
        if (nocase) {
            uint32_t code = 0;
            order = comparer.Compare(list->item[mid], code);
            // A text that cannot be compared is reported absent at this point.
            if (order == -2) {
                VLIBC_ERR_SET(code);
                break;
            }
        } else {
            order = std::strcmp(s, list->item[mid]);
        }
        if (order < 0)
            hi = mid - 1;
        else if (order > 0)
            lo = mid + 1;
        else
            return mid;
    }
    // Looking for b in a, c ends with lo = 1 and returns -2; VLIBCSzListInsert turns that back
    // into 1 by -found - 1.
    return -(lo + 1);
}
