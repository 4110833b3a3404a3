// UTF-8 and UTF-16 upper-casing and the case-insensitive order on arbitrary
// bytes: sizes agree, results are terminated, the order is consistent.
#include <unicode/ustring.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <vlibc/list.h>
#include <vlibc/string.h>

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

// Upper-cases through every buffer size around the result's; -1 for text
// that is not UTF-8.
int CheckUpper(const std::string &text, std::string &upper) {
    const int len = VLIBCUnicodeUtf8StrUpper(text.c_str(), nullptr, 0);
    if (len < 0)
        return -1;
    std::vector<char> buf(static_cast<size_t>(len) + 1, '#');
    Check(VLIBCUnicodeUtf8StrUpper(text.c_str(), buf.data(), len + 1) == len);
    Check(std::strlen(buf.data()) == static_cast<size_t>(len));
    upper.assign(buf.data());
    if (len > 0) {
        Check(VLIBCUnicodeUtf8StrUpper(text.c_str(), buf.data(), len) == len);
        Check(buf[0] == '\0');
    }
    return len;
}

// The UTF-16 upper-casing from a start capacity of 1 to a generous one.
void CheckUtf16(const std::string &text, uint8_t cap_byte) {
    std::vector<UChar> units(text.size() + 1);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = 0;
    u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &n, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status))
        return;
    units[static_cast<size_t>(n)] = 0;
    const int cap = 1 + cap_byte % (2 * n + 2);
    auto *small = static_cast<char16_t *>(std::malloc(sizeof(char16_t) * static_cast<size_t>(cap)));
    auto *large = static_cast<char16_t *>(std::malloc(sizeof(char16_t) * (4 * n + 8)));
    const int a = VLIBCUnicodeUtf16StrUpper(units.data(), &small, cap);
    const int b = VLIBCUnicodeUtf16StrUpper(units.data(), &large, 4 * n + 8);
    // Text with embedded NULs ends at the first: both see the same.
    Check(a == b && a >= 0);
    Check(std::char_traits<char16_t>::length(small) == static_cast<size_t>(a));
    Check(std::memcmp(small, large, sizeof(char16_t) * static_cast<size_t>(a)) == 0);
    std::free(small);
    std::free(large);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1)
        return 0;
    // First byte: a buffer size; the rest: two texts separated by a NUL.
    const std::string rest(reinterpret_cast<const char *>(data + 1), size - 1);
    const size_t cut = rest.find('\0');
    const std::string a = rest.substr(0, cut);
    const std::string b = cut == rest.npos ? std::string() : rest.substr(cut + 1);
    const std::string b_text = b.substr(0, b.find('\0'));

    std::string upper_a, upper_b;  // checked by CheckUpper
    const int len_a = CheckUpper(a, upper_a);
    const int len_b = CheckUpper(b_text, upper_b);
    CheckUtf16(a, data[0]);

    const int ab = VLIBCUnicodeUtf8StrCaseCmp(a.c_str(), b_text.c_str());
    const int ba = VLIBCUnicodeUtf8StrCaseCmp(b_text.c_str(), a.c_str());
    if (len_a < 0 || len_b < 0) {
        Check(ab == -2 && ba == -2);
        return 0;
    }
    Check(ab >= -1 && ab <= 1 && ab == -ba);
    Check(VLIBCUnicodeUtf8StrCaseCmp(a.c_str(), a.c_str()) == 0);

    // The list sort agrees with the comparison.
    SZ_LIST *list = VLIBCSzListAlloc(0);
    Check(VLIBCSzListPush(&list, a.c_str()) == 0);
    Check(VLIBCSzListPush(&list, b_text.c_str()) == 1);
    Check(VLIBCSzListSort(list, SZ_LIST_SORTED_NOCASE) == 0);
    Check(std::strcmp(list->item[0], ab > 0 ? b_text.c_str() : a.c_str()) == 0);
    Check(VLIBCSzListCaseFind(list, b_text.c_str()) >= 0);
    VLIBCSzListFree(list);
    return 0;
}
