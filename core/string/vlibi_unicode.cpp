/*
 * Holds upper-cased UTF-16 text for conversion back to UTF-8 and for comparison without regard to
 * case. UpperText converts into one buffer and upper-cases into a second, and both are reused by
 * later Set calls. CaseComparer keeps one text prepared by Start and compares others with it, so
 * Start has to come before Compare.
 */
#include <unicode/ustring.h>

#include <climits>
#include <cstdlib>
#include <new>

#include <vlibc/err.h>
#include <vlibc/string.h>

#include "internal/vlibi_unicode.h"

namespace vlibi {

// The old contents are not kept, so a plain free and malloc will do. After a failure buf is null
// and cap is 0, which leaves both ready for the destructor or another try.
bool ReserveUnits(UChar *&buf, int32_t &cap, int64_t need) {
    if (buf && cap >= need)
        return true;
    std::free(buf);
    cap = 0;
    buf = static_cast<UChar *>(std::malloc(static_cast<size_t>(need) * sizeof(UChar)));
    if (!buf)
        return false;
    cap = static_cast<int32_t>(need);
    return true;
}

UpperText::~UpperText() {
    std::free(converted_);
    std::free(upper_);
}

uint32_t UpperText::Set(std::string_view utf8) {
    // UTF-8 never needs more UTF-16 units than bytes; upper-casing rarely more
    // than doubles, and Utf16Upper grows the buffer when it does.
    if (utf8.size() > (INT32_MAX - 1) / 2)
        return ERR_BAD_PARAM;
    const auto bytes = static_cast<int32_t>(utf8.size());
    // The extra unit is for the NUL and keeps the request above zero for empty text; 5 bytes
    // reserve 11 units.
    if (!ReserveUnits(converted_, converted_cap_, 2 * static_cast<int64_t>(bytes) + 1))
        return ERR_OUT_OF_MEMORY;
    UErrorCode status = U_ZERO_ERROR;
    int32_t units = 0;
    // An empty view may carry a null pointer, so a real empty string is passed instead.
    u_strFromUTF8(converted_, converted_cap_, &units, utf8.empty() ? "" : utf8.data(), bytes,
                  &status);
    if (U_FAILURE(status))
        return ERR_UNICODE;
    if (!ReserveUnits(upper_, upper_cap_, 2 * static_cast<int64_t>(units) + 1))
        return ERR_OUT_OF_MEMORY;
    return Utf16Upper(converted_, units, &upper_, upper_cap_, length_);
}

uint32_t UpperText::ToUtf8(std::string &out) const {
    // At most three bytes per UTF-16 unit (a surrogate pair gives four for two).
    const int64_t cap = 3 * static_cast<int64_t>(length_) + 1;
    if (cap > INT32_MAX)
        return ERR_BAD_PARAM;
    try {
        // Sized for the worst case, then shrunk below to the real length: 4 units reserve 13
        // bytes.
        out.resize(static_cast<size_t>(cap));
    } catch (const std::bad_alloc &) {
        return ERR_OUT_OF_MEMORY;
    }
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(cap), &length, upper_, length_, &status);
    if (U_FAILURE(status))
        return ERR_UNICODE;
    out.resize(static_cast<size_t>(length));
    return 0;
}

}  // namespace vlibi

namespace vlibi {

// The result is also remembered, so a caller may ignore it here: Compare reports the same failure.
uint32_t CaseComparer::Start(const char *text) {
    collator_ = VLIBCUnicodeOpenCollator();
    start_code_ = collator_ ? text_.Set(text) : ERR_OPEN;
    return start_code_;
}

// Returns -2 with code set on failure. The other text is converted on each call, the first one
// just once in Start.
int CaseComparer::Compare(const char *other, uint32_t &code) {
    code = start_code_;
    if (code == 0)
        code = other_.Set(other);
    if (code != 0)
        return -2;
    switch (ucol_strcoll(collator_, text_.Data(), text_.Length(), other_.Data(), other_.Length())) {
        case UCOL_LESS:
            return -1;
        case UCOL_GREATER:
            return 1;
        default:
            return 0;
    }
}

}  // namespace vlibi
