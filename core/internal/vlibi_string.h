// Internal string steps shared by the trim functions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace vlibi {

// Copies `src` into the fixed-size field `dst`, cut to fit with its NUL.
template <size_t N>
void CopyCut(char (&dst)[N], std::string_view src) {
    size_t n = std::min(src.size(), N - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

// `text` without the leading and trailing characters that belong to `chars`.
std::string_view TrimChars(std::string_view text, std::string_view chars);

// Writes `part`, a piece of the NUL-terminated `src`, with a NUL into `dst`
// (into src when dst is null). The length, or -1 when dst lies inside src
// after its start, where the copy would overwrite what it still reads.
int StoreTrimmed(char *src, char *dst, std::string_view part);

}  // namespace vlibi

struct SZ_LIST;

namespace vlibi {

// Checks the arguments of a split and makes the private copy that it cuts up.
// Null with the code to record (ERR_BAD_PARAM, ERR_OUT_OF_MEMORY).
char *SplitCopy(const char *text, const char *delims, SZ_LIST **pp, uint32_t &code);

// Pushes the pieces of `text` between delimiters onto *pp, the empty ones only
// when `keep_empty`. The number pushed, or -1: with `code` set to record, or
// 0 when a push failed and recorded its own error.
int SplitInto(const char *text, const char *delims, SZ_LIST **pp, bool keep_empty, uint32_t &code);

}  // namespace vlibi
