/*
 * Turns lines of the mount table into entries. MountTable::Next pulls lines from its reader and
 * passes them to ParseMountLine, which splits off four fields and then decodes the escapes in
 * each. The order matters: a space inside a directory name is written as an escape, and decoding
 * it before the split would cut the name in two.
 */
#include "internal/vlibi_mount.h"

namespace vlibi {

namespace {

constexpr std::string_view kBlanks = " \t";

// The escapes that the kernel (and the C library's reader) use in the table.
void Decode(std::string_view field, std::string &out) {
    out.clear();
    for (size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        if (c == '\\') {
            std::string_view rest = field.substr(i + 1);
            char decoded = 0;
            // The characters to skip after the backslash. For "a\040b" the backslash is at 1, `i`
            // moves to 4, and the loop goes on with "b" at 5.
            size_t used = 3;
            if (rest.starts_with("040"))
                decoded = ' ';
            else if (rest.starts_with("011"))
                decoded = '\t';
            else if (rest.starts_with("012"))
                decoded = '\n';
            else if (rest.starts_with("134"))
                decoded = '\\';
            else if (rest.starts_with("\\"))
                decoded = '\\', used = 1;
            // An unknown escape leaves `decoded` at 0, and the backslash is then copied like any
            // other character.
            if (decoded) {
                out.push_back(decoded);
                i += used;
                continue;
            }
        }
        out.push_back(c);
    }
}

// The next field of `rest`, or an empty view when there is none.
std::string_view NextField(std::string_view &rest) {
    size_t start = rest.find_first_not_of(kBlanks);
    if (start == std::string_view::npos) {
        rest = {};
        return {};
    }
    rest.remove_prefix(start);
    size_t end = rest.find_first_of(kBlanks);
    // On the last field `end` is npos, and substr takes all that remains.
    std::string_view field = rest.substr(0, end);
    rest.remove_prefix(field.size());
    return field;
}

}  // namespace

// Fields after the fourth are ignored. `entry` is written only once all four have been found, so a
// refused line leaves it as it was.
bool ParseMountLine(std::string_view line, MountEntry &entry) {
    if (line.ends_with('\n'))
        line.remove_suffix(1);
    std::string_view rest = line;
    std::string_view fields[4];
    for (std::string_view &field : fields) {
        field = NextField(rest);
        // A '#' marks a comment only at the start of the first field; elsewhere it is part of the
        // name.
        if (field.empty() || (&field == &fields[0] && field.starts_with('#')))
            return false;
    }
    Decode(fields[0], entry.device);
    Decode(fields[1], entry.dir);
    Decode(fields[2], entry.type);
    Decode(fields[3], entry.options);
    return true;
}

bool MountTable::Next(MountEntry &entry) {
    std::string_view line;
    // Blank lines, comments and lines with too few fields are passed over, so false means that the
    // reader has no more lines.
    while (reader_.Next(line)) {
        if (ParseMountLine(line, entry))
            return true;
    }
    return false;
}

}  // namespace vlibi
