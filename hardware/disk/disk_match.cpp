#include <regex.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include <vornhw/disk_info.h>

#include "internal/vlibi_scan.h"

namespace {

struct RegexFree {
    void operator()(regex_t *re) const { regfree(re); }
};

// "lo-hi" ("%d-%d"), or as the last item also "lo-$": whether value lies in it.
bool RangeMatches(std::string_view item, uint32_t value, bool last) {
    int lo = 0, hi = 0;
    if (vlibi::ScanInt(item, lo) != vlibi::ScanResult::kOk || !item.starts_with('-'))
        return false;
    item.remove_prefix(1);
    const uint32_t low = static_cast<uint32_t>(lo);
    if (last && item.starts_with('$'))
        return value >= low;
    if (vlibi::ScanInt(item, hi) != vlibi::ScanResult::kOk)
        return false;
    return low <= value && value <= static_cast<uint32_t>(hi);
}

}  // namespace

int DiskRegexMatch(const char *szText, const char *szPattern, int cflags, int eflags, int whole) {
    if (!szPattern)
        return 0;
    regex_t re;
    if (regcomp(&re, szPattern, cflags) != 0)
        return 0;
    std::unique_ptr<regex_t, RegexFree> owner(&re);
    if (!szText)
        return 0;
    regmatch_t match[1] = {};
    if (regexec(&re, szText, 1, match, eflags) != 0)
        return 0;
    if (!whole)
        return 1;
    return match[0].rm_so == 0 && static_cast<size_t>(match[0].rm_eo) == std::strlen(szText) ? 1
                                                                                             : 0;
}

int DiskRangeListMatch(uint32_t value, const char *szList) {
    if (!szList)
        return 0;
    std::string_view list(szList);
    while (true) {
        const size_t comma = list.find(',');
        const bool last = comma == std::string_view::npos;
        if (RangeMatches(list.substr(0, comma), value, last))
            return 1;
        if (last)
            return 0;
        list.remove_prefix(comma + 1);
    }
}
