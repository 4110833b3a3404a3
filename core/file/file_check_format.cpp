#include <string>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/file.h>

#include "internal/vlibi_line_format.h"

int VLIBCFileCheckFormat(const char *fmt) {
    if (!fmt)
        return 1;
    const std::string_view text(fmt);
    const size_t key = text.find("%s");
    const size_t equals = text.find('=', key);
    const size_t value = equals == text.npos ? text.npos : text.find("%s", equals + 1);
    const size_t line_feed = value == text.npos ? text.npos : text.find('\n', value + 2);
    // Only the two "%s" and "%%": the code substitutes them itself, so that
    // no other conversion can read what was never passed.
    std::string scratch;
    if (line_feed == text.npos || !vlibi::FormatPair(text, "", "", scratch)) {
        VLIBC_ERR_SET(ERR_FORMAT);
        return 0;
    }
    return 1;
}
