/*
 * Splits text at the delimiters and keeps empty pieces, so "a,,b" split at "," gives three.
 */
#include <vlibc/err.h>
#include <vlibc/string.h>

#include "internal/vlibi_string.h"

int VLIBCStringSep(const char *text, const char *delims, SZ_LIST **pp) {
    uint32_t code = 0;
    int count = vlibi::SplitInto(text, delims, pp, true, code);
    if (code != 0)
        VLIBC_ERR_SET(code);
    return count;
}
