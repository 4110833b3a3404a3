// Internal helper: bounded number reading in place of the C scan functions.
#pragma once

#include <string_view>

namespace vlibi {

enum class ScanResult { kOk, kNoNumber, kOutOfRange };

// Reads a decimal int at the start of `text` as the C library's "%d" scan
// does (white space skipped, an optional sign, at least one digit), but
// refuses a value that does not fit. On kOk `text` moves past the number.
ScanResult ScanInt(std::string_view &text, int &value);

}  // namespace vlibi
