// The split functions on arbitrary text, checked against a plain model.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <vlibc/list.h>
#include <vlibc/string.h>

namespace {

using Strings = std::vector<std::string>;

// The expected result of VLIBCStringSep: starting with one empty string makes n delimiters give n
// + 1 fields. "a,,b" split at "," gives "a", "" and "b", and empty text gives one empty field.
Strings Fields(std::string_view text, std::string_view delims) {
    Strings out(1);
    for (char c : text) {
        if (delims.find(c) != delims.npos)
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

// Strips blanks first and then at most one pair of quotes, so blanks inside the quotes stay. A
// lone quote is kept, since a pair needs two characters.
std::string_view Trimmed(std::string_view s) {
    const std::string_view blanks = " \t\r\n";
    while (!s.empty() && blanks.find(s.front()) != blanks.npos)
        s.remove_prefix(1);
    while (!s.empty() && blanks.find(s.back()) != blanks.npos)
        s.remove_suffix(1);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        s = s.substr(1, s.size() - 2);
    return s;
}

void Check(bool ok) {
    if (!ok)
        std::abort();
}

Strings Items(const SZ_LIST *list, int from) {
    Strings out;
    for (int i = from; i < list->nItem; ++i)
        out.emplace_back(list->item[i]);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    // First byte: how many of the next bytes are delimiters; the rest is the text.
    const size_t ndelims = data[0] % 4;
    // Without this check the text length, size - 1 - ndelims, would wrap around for a short input.
    if (size < 1 + ndelims)
        return 0;
    std::string delims(reinterpret_cast<const char *>(data + 1), ndelims);
    // The functions under test take C strings, so the model must stop at the first NUL as well.
    delims = delims.substr(0, delims.find('\0'));
    std::string text(reinterpret_cast<const char *>(data + 1 + ndelims), size - 1 - ndelims);
    text = text.substr(0, text.find('\0'));

    const Strings fields = Fields(text, delims);
    Strings tokens;
    for (const std::string &f : fields) {
        if (!f.empty())
            tokens.push_back(f);
    }

    SZ_LIST *list = VLIBCSzListAlloc(0);
    Check(VLIBCSzListPush(&list, "first") == 0);
    // The return value counts the pieces added, not the list's length: "first" stays at index 0,
    // so the comparison starts at 1.
    Check(VLIBCStringSep(text.c_str(), delims.c_str(), &list) == static_cast<int>(fields.size()));
    Check(Items(list, 1) == fields);
    VLIBCSzListClear(list);
    Check(VLIBCStringTok(text.c_str(), delims.c_str(), &list) == static_cast<int>(tokens.size()));
    Check(Items(list, 0) == tokens);

    VLIBCSzListClear(list);
    // The first "=" splits, so "a=b=c" gives "a" and "b=c". A name that is empty after trimming,
    // as in " =x", must give -1 and an empty list.
    const size_t eq = text.find('=');
    const int pair = VLIBCStringSepPair(text.c_str(), &list);
    if (eq == text.npos || Trimmed(std::string_view(text).substr(0, eq)).empty()) {
        Check(pair == -1 && list->nItem == 0);
    } else {
        Check(pair == 0);
        Check(Items(list, 0) ==
              (Strings{std::string(Trimmed(std::string_view(text).substr(0, eq))),
                       std::string(Trimmed(std::string_view(text).substr(eq + 1)))}));
    }
    VLIBCSzListFree(list);
    return 0;
}
