// The line rules of key=value files, shared by every reader and writer.
#pragma once

#include <string_view>

namespace vlibi {

// Blanks (space, tab, CR, LF) off both ends, then one pair of enclosing double quotes.
std::string_view TrimSpace(std::string_view text);

struct KeyLine {
    std::string_view key_text;  // the key part as the file has it (leading "=" included)
    std::string_view key;       // the key part trimmed
    std::string_view value;     // the raw value part, up to the line feed; empty: no value
    bool has_equals = false;
};

// Splits one line (up to its first NUL) into key part and value part. False for
// a comment line (";" or "#" as first character) and for a line without key part.
bool SplitKeyLine(std::string_view line, KeyLine &out);

// True when `line` is a key line whose trimmed key equals `key`.
bool LineHasKey(std::string_view line, std::string_view key);

}  // namespace vlibi
