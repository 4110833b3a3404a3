#include <cstring>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/file.h>

namespace {

// White space as the C locale's isspace has it.
bool IsCSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool AllSpace(std::string_view text) {
    for (char c : text) {
        if (!IsCSpace(c))
            return false;
    }
    return true;
}

// The first `len` bytes of `line`, never past its NUL.
std::string_view Head(const char *line, int len) {
    return std::string_view(line, len > 0 ? ::strnlen(line, static_cast<size_t>(len)) : 0);
}

}  // namespace

int VLIBIFileSectionNameFind(const char *line, int len, const char **start, int *length) {
    if (!line || !start || !length)
        return 0;
    const std::string_view text = Head(line, len);
    if (!text.starts_with('['))
        return 0;
    const size_t close = text.rfind(']');
    if (close == text.npos || !AllSpace(text.substr(close + 1)))
        return 0;
    *start = line + 1;
    *length = static_cast<int>(close - 1);
    return 1;
}

int VLIBIFileIsSectionLine(const char *line, int len) {
    const char *start = nullptr;
    int length = 0;
    return VLIBIFileSectionNameFind(line, len, &start, &length);
}

int VLIBIFileSectionNameGet(const char *line, int len, char *out, int cbOut) {
    const char *start = nullptr;
    int length = 0;
    if (!out || !VLIBIFileSectionNameFind(line, len, &start, &length) || length >= cbOut)
        return 0;
    std::memcpy(out, start, static_cast<size_t>(length));
    out[length] = '\0';
    return 1;
}

int VLIBCFileMatchSection(const char *line, int len, const char *name) {
    if (!line || !name) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    const std::string_view text = Head(line, len);
    const std::string_view wanted(name);
    if (text.size() < wanted.size() + 2 || text[0] != '[' ||
        text.substr(1, wanted.size()) != wanted || text[wanted.size() + 1] != ']')
        return 0;
    return AllSpace(text.substr(wanted.size() + 2)) ? 1 : 0;
}
