/*
 * Compares two UTF-8 strings without regard to case, returning -1, 0 or 1 for the order and -2 for
 * failure, since -1 is a valid answer.
 */
#include <vlibc/err.h>
#include <vlibc/string.h>

#include "internal/vlibi_unicode.h"

int VLIBCUnicodeUtf8StrCaseCmp(const char *a, const char *b) {
    if (!a || !b) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -2;
    }
    vlibi::CaseComparer comparer;
    uint32_t code = 0;
    comparer.Start(a);
    int order = comparer.Compare(b, code);
    if (order == -2)
        VLIBC_ERR_SET(code);
    return order;
}
