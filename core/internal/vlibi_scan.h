// Internal helper: bounded number reading in place of the C scan functions,
// for the core library and its sibling libraries.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace vlibi {

enum class ScanResult { kOk, kNoNumber, kOutOfRange };

// Reads a decimal int at the start of `text` as the C library's "%d" scan
// does (white space skipped, an optional sign, at least one digit), but
// refuses a value that does not fit. On kOk `text` moves past the number.
ScanResult ScanInt(std::string_view &text, int &value);

// The number that `text` is as a whole, in `base` (no blanks, no "0x", a
// "-" only for signed types); nothing when it is anything else or does not
// fit `T`.
template <class T>
requires std::is_integral_v<T> std::optional<T> ParseNumber(std::string_view text, int base = 10) {
    T value{};
    const char *end = text.data() + text.size();
    auto [last, ec] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || ec != std::errc() || last != end)
        return std::nullopt;
    return value;
}

}  // namespace vlibi
