// Mount-table line parser on arbitrary lines: whatever it accepts, written
// back with the kernel's escapes, parses to the same entry.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/vlibi_mount.h"

namespace {

// Rewrites the characters that would otherwise split or alter a field when parsed again: "/a b"
// becomes "/a\040b" and stays one field.
std::string Encode(std::string_view field) {
    std::string out;
    for (char c : field) {
        switch (c) {
            case ' ':
                out += "\\040";
                break;
            case '\t':
                out += "\\011";
                break;
            case '\n':
                out += "\\012";
                break;
            case '\\':
                out += "\\134";
                break;
            default:
                out += c;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view line(reinterpret_cast<const char *>(data), size);
    vlibi::MountEntry entry;
    // A refused line is a valid outcome; the checks below concern accepted ones.
    if (!vlibi::ParseMountLine(line, entry))
        return 0;
    // An empty field would vanish between the separators when written back.
    if (entry.device.empty() || entry.dir.empty() || entry.type.empty() || entry.options.empty())
        std::abort();
    // The separators differ (space, tab, two spaces), so the parser must take a run of blanks as
    // one.
    const std::string again = Encode(entry.device) + " " + Encode(entry.dir) + "\t" +
                              Encode(entry.type) + "  " + Encode(entry.options) + " 0 0\n";
    vlibi::MountEntry copy;
    // Compares decoded fields, not lines, since the input may have been spaced differently.
    if (!vlibi::ParseMountLine(again, copy) || copy.device != entry.device ||
        copy.dir != entry.dir || copy.type != entry.type || copy.options != entry.options)
        std::abort();
    return 0;
}
