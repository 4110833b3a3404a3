/*
 * Parses a decimal int from the front of a text and moves the text past it, so that calls can be
 * chained. On failure neither the text nor the value changes.
 */
#include <charconv>
#include <climits>

#include "internal/vlibi_scan.h"

namespace vlibi {

ScanResult ScanInt(std::string_view &text, int &value) {
    size_t start = text.find_first_not_of(" \t\n\v\f\r");
    if (start == std::string_view::npos)
        return ScanResult::kNoNumber;
    std::string_view rest = text.substr(start);
    bool negative = false;
    if (rest.starts_with('+') || rest.starts_with('-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    // This also refuses a second sign, as in "+-5", since from_chars would accept the minus by
    // itself.
    if (rest.empty() || rest[0] < '0' || rest[0] > '9')
        return ScanResult::kNoNumber;
    // Read the magnitude wider than int, so that INT_MIN is reachable.
    long long magnitude = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude);
    if (ec != std::errc())
        return ScanResult::kOutOfRange;
    long long signed_value = negative ? -magnitude : magnitude;
    if (signed_value < INT_MIN || signed_value > INT_MAX)
        return ScanResult::kOutOfRange;
    value = static_cast<int>(signed_value);
    // The count runs from the start of `text`, so leading blanks and the sign go too: "  42abc"
    // loses 4 characters and leaves "abc".
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return ScanResult::kOk;
}

}  // namespace vlibi
