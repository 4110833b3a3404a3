// Internal Unicode steps shared by the case mapping, the case-insensitive
// comparison and the case-insensitive list sort.
#pragma once

#include <unicode/ucol.h>
#include <unicode/utypes.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include <vlibc/err.h>

namespace vlibi {

static_assert(std::is_same_v<UChar, char16_t>, "the public interface passes UTF-16 as char16_t");

// Upper-cases src[0..len) in the root locale into the malloc'd buffer *pbuf of
// `cap` units. When the result and its NUL do not fit, *pbuf grows by realloc
// to length+1 units (cap follows) and the mapping is redone. 0 with the length
// in `out`, or ERR_UNICODE / ERR_OUT_OF_MEMORY (*pbuf is then still valid).
uint32_t Utf16Upper(const UChar *src, int32_t len, UChar **pbuf, int32_t &cap, int32_t &out);

// A UTF-8 text converted to UTF-16 and upper-cased. The buffers are kept, so
// one object can convert many texts.
class UpperText {
  public:
    UpperText() = default;
    UpperText(const UpperText &) = delete;
    UpperText &operator=(const UpperText &) = delete;
    ~UpperText();

    // 0, or ERR_UNICODE (malformed UTF-8, failed mapping), ERR_OUT_OF_MEMORY,
    // or ERR_BAD_PARAM for a text too long for ICU's 32-bit lengths.
    uint32_t Set(std::string_view utf8);
    const UChar *Data() const { return upper_; }
    int32_t Length() const { return length_; }
    // The upper-cased text back in UTF-8: 0, or ERR_UNICODE, ERR_OUT_OF_MEMORY
    // or ERR_BAD_PARAM.
    uint32_t ToUtf8(std::string &out) const;

  private:
    UChar *converted_ = nullptr;
    int32_t converted_cap_ = 0;
    UChar *upper_ = nullptr;
    int32_t upper_cap_ = 0;
    int32_t length_ = 0;
};

// Compares one text with others in the case-insensitive order (the root
// collation of the upper-cased texts), converting it only once.
class CaseComparer {
  public:
    // 0, or the code of the failure (collator, conversion).
    uint32_t Start(const char *text);
    // -1, 0 or 1; -2 with the failure's code in `code` (also when Start failed).
    int Compare(const char *other, uint32_t &code);

  private:
    UCollator *collator_ = nullptr;
    uint32_t start_code_ = ERR_BAD_PARAM;
    UpperText text_;
    UpperText other_;
};

// Makes *buf hold at least `need` units (its old content is dropped).
bool ReserveUnits(UChar *&buf, int32_t &cap, int64_t need);

}  // namespace vlibi
