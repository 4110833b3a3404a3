#include <string>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/file.h>

#include "internal/vlibi_match.h"

namespace vlibi {

uint32_t LineMatcher::Upper(std::string_view text, std::string &out) {
    // Sized from the text itself: a word never shrinks to the empty string,
    // which would match every line.
    if (text.empty()) {
        out.clear();
        return 0;
    }
    uint32_t code = upper_.Set(text);
    return code != 0 ? code : upper_.ToUtf8(out);
}

uint32_t LineMatcher::Start(std::string_view word, int flags) {
    flags_ = flags;
    if (flags & VLIBC_MATCH_NOCASE)
        start_code_ = Upper(word, word_);
    else {
        word_.assign(word);
        start_code_ = 0;
    }
    return start_code_;
}

bool LineMatcher::Matches(std::string_view line, uint32_t &code) {
    code = 0;
    if (!line.empty() && (line.front() == ';' || line.front() == '#'))
        return false;
    if ((code = start_code_) != 0)
        return false;
    if (flags_ & VLIBC_MATCH_NOCASE) {
        if ((code = Upper(line, line_)) != 0)
            return false;
        line = line_;
    }
    const std::string_view word(word_);
    if (flags_ & VLIBC_MATCH_PREFIX)
        return line.starts_with(word);
    if (flags_ & VLIBC_MATCH_SUFFIX) {
        const size_t lf = line.rfind('\n');
        return line.substr(0, lf == line.npos ? line.size() : lf).ends_with(word);
    }
    return line.find(word) != line.npos;
}

}  // namespace vlibi

int VLIBCFileLineMatch(const char *line, const char *word, int flags) {
    if (!line || !word || flags < 0) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    vlibi::LineMatcher matcher;
    uint32_t code = 0;
    matcher.Start(word, flags);
    if (matcher.Matches(line, code))
        return 1;
    if (code != 0)
        VLIBC_ERR_SET(code);
    return 0;
}
