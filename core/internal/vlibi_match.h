// The word match of lines and directory entries, with the word prepared once
// for many lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/vlibi_unicode.h"

namespace vlibi {

class LineMatcher {
  public:
    // Takes the word and the match flags (prefix, suffix, letter case). 0, or
    // the code of a failed upper-casing, after which nothing matches.
    uint32_t Start(std::string_view word, int flags);
    // True when `line` (a comment line never) matches the word. On a failure
    // false with its code in `code`, else `code` 0.
    bool Matches(std::string_view line, uint32_t &code);

  private:
    uint32_t Upper(std::string_view text, std::string &out);

    int flags_ = 0;
    uint32_t start_code_ = ERR_BAD_PARAM;
    std::string word_;
    std::string line_;  // the upper-cased line
    UpperText upper_;
};

}  // namespace vlibi
