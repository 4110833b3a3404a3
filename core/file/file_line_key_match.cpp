#include <cstring>

#include <vlibc/err.h>
#include <vlibc/file.h>

#include "internal/vlibi_keyvalue.h"

namespace vlibi {

bool SplitKeyLine(std::string_view line, KeyLine &out) {
    line = line.substr(0, line.find('\0'));
    if (!line.empty() && (line.front() == ';' || line.front() == '#'))
        return false;
    size_t start = line.find_first_not_of('=');
    if (start == line.npos)
        return false;
    size_t eq = line.find('=', start);
    out = KeyLine{};
    if (eq == line.npos) {
        out.key_text = line;
        out.key = TrimSpace(line.substr(start));
        return true;
    }
    out.has_equals = true;
    out.key_text = line.substr(0, eq);
    out.key = TrimSpace(line.substr(start, eq - start));
    std::string_view rest = line.substr(eq + 1);
    out.value = rest.substr(0, rest.find('\n'));
    return true;
}

bool LineHasKey(std::string_view line, std::string_view key) {
    KeyLine parts;
    return SplitKeyLine(line, parts) && parts.key == key;
}

}  // namespace vlibi

int VLIBCFileLineKeyMatch(char *line, const char *key) {
    if (!line || !key) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    bool match = vlibi::LineHasKey(line, key);
    // Callers pass a copy: the key part is cut off at its "=" as documented.
    std::string_view view(line);
    size_t start = view.find_first_not_of('=');
    if (start != view.npos) {
        if (char *eq = std::strchr(line + start, '='))
            *eq = '\0';
    }
    return match ? 1 : 0;
}
