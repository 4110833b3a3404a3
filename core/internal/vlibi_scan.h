// Internal helper: bounded number reading in place of the C scan functions,
// for the core library and its sibling libraries.
#pragma once

#include <charconv>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace vlibi {

enum class ScanResult { kOk, kNoNumber, kOutOfRange };

// Reads a decimal number at the start of `text` as the C library's "%d" scan
// does (white space skipped, an optional sign, at least one digit), but
// refuses a value that does not fit `T` (for an unsigned `T`, any "-" but
// "-0"). On kOk `text` moves past the number.
template <class T>
requires std::is_integral_v<T> ScanResult ScanInt(std::string_view &text, T &value) {
    const size_t start = text.find_first_not_of(" \t\n\v\f\r");
    if (start == std::string_view::npos)
        return ScanResult::kNoNumber;
    std::string_view rest = text.substr(start);
    bool negative = false;
    if (rest.starts_with('+') || rest.starts_with('-')) {
        negative = rest[0] == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty() || rest[0] < '0' || rest[0] > '9')
        return ScanResult::kNoNumber;
    // The magnitude is read unsigned and wide, so that the lowest value of a
    // signed `T` is reachable.
    unsigned long long magnitude = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude);
    if (ec != std::errc())
        return ScanResult::kOutOfRange;
    using Limits = std::numeric_limits<T>;
    const auto highest = static_cast<unsigned long long>(Limits::max());
    if (negative) {
        const unsigned long long lowest =
            Limits::is_signed ? highest + 1 : 0;  // the magnitude of Limits::min()
        if (magnitude > lowest)
            return ScanResult::kOutOfRange;
        value = magnitude == 0 ? T{} : static_cast<T>(-static_cast<T>(magnitude - 1) - 1);
    } else {
        if (magnitude > highest)
            return ScanResult::kOutOfRange;
        value = static_cast<T>(magnitude);
    }
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return ScanResult::kOk;
}

// The number at the start of `text` as strtol reads it: 0 where there is
// none, the nearest limit of `T` where it does not fit.
template <class T>
requires std::is_integral_v<T> T ScanSaturated(std::string_view text) {
    T value{};
    switch (ScanInt(text, value)) {
        case ScanResult::kOk:
            return value;
        case ScanResult::kNoNumber:
            return T{};
        case ScanResult::kOutOfRange:
            break;
    }
    const size_t sign = text.find_first_not_of(" \t\n\v\f\r");
    return text[sign] == '-' ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
}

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
