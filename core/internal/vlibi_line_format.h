// Internal helpers for key=value lines written from caller-given formats.
#pragma once

#include <string>
#include <string_view>

namespace vlibi {

// The line format where a caller gives none: key, "=", value, line feed.
inline constexpr const char *kDefaultLineFormat = "%s=%s\n";

// Expands a caller's line format that takes a key and a value: exactly two
// "%s" (key first) and "%%" are allowed; anything else is refused (false), so
// that a caller's format never reaches the printf family.
bool FormatPair(std::string_view fmt, std::string_view key, std::string_view value,
                std::string &out);

// True when a text can be written as a key (no "=", CR or LF) or a value (no
// CR or LF): otherwise it could add lines to the file.
bool IsSafeKey(std::string_view key);
bool IsSafeValue(std::string_view value);

}  // namespace vlibi
