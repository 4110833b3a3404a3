#include <unicode/ucol.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <vlibc/err.h>
#include <vlibc/list.h>
#include <vlibc/string.h>

#include "internal/vlibi_list.h"
#include "internal/vlibi_unicode.h"

namespace {

// One item with its collation key, computed once: sorting the keys orders the
// items exactly as VLIBCUnicodeUtf8StrCaseCmp does, without converting the
// texts on every comparison.
struct Keyed {
    uint64_t head;  // the key's first 8 bytes, big-endian: most comparisons end here
    size_t key_at;
    uint32_t key_len;
    int index;
    char *text;
    bool comparable;  // false: the text cannot be compared (malformed UTF-8)
};

uint64_t Head(const uint8_t *key, size_t len) {
    uint64_t head = 0;
    for (size_t i = 0; i < 8; ++i)
        head = (head << 8) | (i < len ? key[i] : 0);
    return head;
}

// Appends the sort key of the upper-cased `text` to `keys`. 0, an error code
// for a text that cannot be compared (ERR_UNICODE, ERR_BAD_PARAM), or
// ERR_OUT_OF_MEMORY.
uint32_t AppendKey(const UCollator *collator, vlibi::UpperText &upper, const char *text,
                   std::vector<uint8_t> &scratch, std::string &keys, Keyed &item) {
    if (uint32_t code = upper.Set(text))
        return code;
    for (;;) {
        const auto room = static_cast<int32_t>(scratch.size());
        const int32_t need =
            ucol_getSortKey(collator, upper.Data(), upper.Length(), scratch.data(), room);
        if (need <= 0)
            return ERR_UNICODE;
        if (need <= room) {
            item.key_at = keys.size();
            item.key_len = static_cast<uint32_t>(need);
            item.head = Head(scratch.data(), item.key_len);
            keys.append(reinterpret_cast<const char *>(scratch.data()), item.key_len);
            return 0;
        }
        scratch.resize(static_cast<size_t>(need));
    }
}

// Texts that cannot be compared go first, where a sorted insert puts them
// too; equal keys keep their order, so the order is total and stable.
int SortNoCase(SZ_LIST *list) {
    UCollator *collator = VLIBCUnicodeOpenCollator();
    if (!collator)
        return -1;
    try {
        std::string keys;
        keys.reserve(static_cast<size_t>(list->cbAlloc - list->cbFree) * 2);
        std::vector<uint8_t> scratch(256);
        std::vector<Keyed> items;
        items.reserve(static_cast<size_t>(list->nItem));
        vlibi::UpperText upper;
        for (int i = 0; i < list->nItem; ++i) {
            if (vlibi::IsGap(list, i))
                continue;
            Keyed item{0, 0, 0, i, list->item[i], true};
            uint32_t code = AppendKey(collator, upper, item.text, scratch, keys, item);
            if (code == ERR_OUT_OF_MEMORY) {
                VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
                return -1;
            }
            item.comparable = code == 0;
            items.push_back(item);
        }
        const std::string_view all(keys);
        std::sort(items.begin(), items.end(), [all](const Keyed &a, const Keyed &b) {
            if (a.comparable != b.comparable)
                return !a.comparable;
            if (a.comparable) {
                if (a.head != b.head)
                    return a.head < b.head;
                int order =
                    all.substr(a.key_at, a.key_len).compare(all.substr(b.key_at, b.key_len));
                if (order != 0)
                    return order < 0;
            }
            return a.index < b.index;
        });
        VLIBISzListCompact(list);
        for (size_t i = 0; i < items.size(); ++i)
            list->item[i] = items[i].text;
    } catch (const std::bad_alloc &) {
        VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
        return -1;
    }
    return 0;
}

}  // namespace

void VLIBISzListCompact(SZ_LIST *list) {
    if (!list)
        return;
    int kept = 0;
    for (int i = 0; i < list->nItem; ++i) {
        if (!vlibi::IsGap(list, i))
            list->item[kept++] = list->item[i];
    }
    list->cbFree += (list->nItem - kept) * vlibi::kListSlot;
    list->nItem = kept;
}

int VLIBCSzListSort(SZ_LIST *list, int type) {
    if (!list)
        return 0;
    // A sorted list keeps its order: only the type changes.
    if (!vlibi::IsSortedType(list->type)) {
        if (type & SZ_LIST_SORTED) {
            VLIBISzListCompact(list);
            std::sort(list->item, list->item + list->nItem,
                      [](const char *a, const char *b) { return std::strcmp(a, b) < 0; });
        } else if ((type & SZ_LIST_SORTED_NOCASE) && SortNoCase(list) < 0) {
            return -1;
        }
    }
    list->type = type;
    return 0;
}
