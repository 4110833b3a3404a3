// Shared steps of the readers and writers of many pairs: the owner of a hash, storing one
// "key=value" line, and the checks before pairs are written.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include <vlibc/hash.h>
#include <vlibc/list.h>

#include "internal/vlibi_list.h"

namespace vlibi {

// Owns a hash that functions taking SZ_HASH ** may move as they grow it.
class UniqueHash {
  public:
    explicit UniqueHash(int cb) : hash_(VLIBCSzHashAlloc(cb)) {}
    UniqueHash(const UniqueHash &) = delete;
    UniqueHash &operator=(const UniqueHash &) = delete;
    ~UniqueHash() { VLIBCSzHashFree(hash_); }

    explicit operator bool() const { return hash_ != nullptr; }
    SZ_HASH *Get() const { return hash_; }
    SZ_HASH **Address() { return &hash_; }

  private:
    SZ_HASH *hash_;
};

// What a pair reader does with one line (cut at its first NUL).
enum class LineUse { kSkip, kStore, kStop };

// Reads `path` and stores the pair of every line that `pick` chooses, split
// at its first "=" with both halves trimmed (lines without "=" or with an
// empty key are passed over). The hash's key count, or -1 with the code to
// record in `code` (0 when the failing step recorded its own).
int ReadPairs(const char *path, SZ_HASH **pp, const std::function<LineUse(std::string_view)> &pick,
              uint32_t &code);

// True when every pair of `hash` can be written as one line: a key without
// "=", CR or LF, a value without CR or LF. A null hash has no pairs.
bool PairsWritable(const SZ_HASH *hash);

// True for a line that begins with ";" or "#".
inline bool IsCommentLine(std::string_view line) {
    return !line.empty() && (line.front() == ';' || line.front() == '#');
}

// `line` up to its first NUL, as the C-string functions see it.
inline std::string_view UpToNul(std::string_view line) {
    return line.substr(0, line.find('\0'));
}

}  // namespace vlibi
