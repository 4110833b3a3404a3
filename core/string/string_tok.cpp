/*
 * Cuts text into pieces and pushes them onto a string list. SplitCopy checks the arguments and
 * duplicates the text, because strsep writes NULs into what it cuts; SplitInto then walks that
 * copy, with or without the empty pieces.
 */
#include <cstdlib>
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/list.h>
#include <vlibc/string.h>

#include "internal/vlibi_memory.h"
#include "internal/vlibi_string.h"

namespace vlibi {

// On success the caller owns the copy and must free it; on failure the result is null and code
// says why.
char *SplitCopy(const char *text, const char *delims, SZ_LIST **pp, uint32_t &code) {
    if (!text || !delims || !pp || !*pp) {
        code = ERR_BAD_PARAM;
        return nullptr;
    }
    char *copy = strdup(text);
    if (!copy)
        code = ERR_OUT_OF_MEMORY;
    return copy;
}

int SplitInto(const char *text, const char *delims, SZ_LIST **pp, bool keep_empty, uint32_t &code) {
    UniqueMalloc<char> copy(SplitCopy(text, delims, pp, code));
    if (!copy)
        return -1;
    int count = 0;
    char *cursor = copy.get();
    while (cursor) {
        char *piece =
            keep_empty ? strsep(&cursor, delims) : VLIBIStringSepNonEmpty(&cursor, delims);
        if (!piece)
            break;
        // A failed push leaves code as it was, and the pieces pushed before it stay in the list.
        if (VLIBCSzListPush(pp, piece) < 0)
            return -1;
        ++count;
    }
    return count;
}

}  // namespace vlibi

// Skips empty pieces: "a,,b" yields "a", then "b", then null once strsep has set the cursor to
// null.
char *VLIBIStringSepNonEmpty(char **cursor, const char *delims) {
    if (!cursor || !delims)
        return nullptr;
    while (*cursor) {
        char *piece = strsep(cursor, delims);
        if (*piece != '\0')
            return piece;
    }
    return nullptr;
}

int VLIBCStringTok(const char *text, const char *delims, SZ_LIST **pp) {
    uint32_t code = 0;
    int count = vlibi::SplitInto(text, delims, pp, false, code);
    if (code != 0)
        VLIBC_ERR_SET(code);
    return count;
}
