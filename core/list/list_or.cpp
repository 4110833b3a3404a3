#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include <vlibc/err.h>
#include <vlibc/list.h>
#include <vlibc/string.h>

#include "internal/vlibi_list.h"

namespace {

// Finds `s` by the finder of the ordering type `type`.
int FindBy(int type, SZ_LIST *list, const char *s) {
    return type == SZ_LIST_SORTED_NOCASE ? VLIBCSzListCaseFind(list, s) : VLIBCSzListFind(list, s);
}

// Pushes the items of `from` from index `first` on, gaps skipped.
bool PushFrom(SZ_LIST **pp, SZ_LIST *from, int first) {
    for (int i = first; i < from->nItem; ++i) {
        if (!vlibi::IsGap(from, i) && VLIBCSzListPush(pp, from->item[i]) < 0)
            return false;
    }
    return true;
}

// The working list: a new one (`dst` is read only) or *pp itself, whose block
// may move with every insertion. `dst` is the list read for its original
// items: in place they are the first `count` items of *pp.
struct Work {
    SZ_LIST **pp;
    SZ_LIST *dst;
    int count;
    bool fresh;

    SZ_LIST *Dst() const { return fresh ? dst : *pp; }
};

bool PlainIntoPlain(Work &w, SZ_LIST *src) {
    if (w.fresh && !PushFrom(w.pp, w.dst, 0))
        return false;
    for (int i = 0; i < src->nItem; ++i) {
        if (vlibi::IsGap(src, i))
            continue;
        // New list: only the items of dst count; in place the list as it grows.
        if (VLIBCSzListFind(w.Dst(), src->item[i]) < 0 && VLIBCSzListPush(w.pp, src->item[i]) < 0)
            return false;
    }
    return true;
}

bool SortedIntoPlain(Work &w, SZ_LIST *src) {
    if (!PushFrom(w.pp, src, 0))
        return false;
    if (w.fresh) {
        for (int i = 0; i < w.dst->nItem; ++i) {
            if (vlibi::IsGap(w.dst, i))
                continue;
            if (FindBy(src->type, src, w.dst->item[i]) < 0 &&
                VLIBCSzListPush(w.pp, w.dst->item[i]) < 0)
                return false;
        }
        return true;
    }
    // Backwards, so that a removal does not move the items still to be seen.
    for (int i = w.count - 1; i >= 0; --i) {
        if (FindBy(src->type, src, (*w.pp)->item[i]) >= 0)
            VLIBCSzListRemove(*w.pp, i);
    }
    return true;
}

// Makes the working list a plain copy of dst's items, in their order.
bool MakePlain(Work &w) {
    if (w.fresh)
        return PushFrom(w.pp, w.dst, 0);
    VLIBCSzListSort(*w.pp, SZ_LIST_PLAIN);
    return true;
}

bool PlainIntoSorted(Work &w, int type, SZ_LIST *src) {
    if (!MakePlain(w))
        return false;
    for (int i = 0; i < src->nItem; ++i) {
        if (vlibi::IsGap(src, i))
            continue;
        if (FindBy(type, *w.pp, src->item[i]) < 0 && VLIBCSzListPush(w.pp, src->item[i]) < 0)
            return false;
    }
    return w.fresh || VLIBCSzListSort(*w.pp, type) == 0;
}

// Merge walk of two lists of one sorted type; the result is sorted at the end.
bool MergeSorted(Work &w, int type, SZ_LIST *src) {
    if (!MakePlain(w))
        return false;
    // The new list holds copies of dst: the walk reads dst itself.
    SZ_LIST *dst_list = w.fresh ? w.dst : nullptr;
    const int dst_count = w.fresh ? w.dst->nItem : w.count;
    int i = 0;
    int j = 0;
    auto dst_item = [&](int k) { return (dst_list ? dst_list : *w.pp)->item[k]; };
    auto skip_gaps = [](SZ_LIST *list, int &k, int end) {
        while (k < end && vlibi::IsGap(list, k))
            ++k;
    };
    // In the new list the copies of dst are already in: only src is added.
    for (;;) {
        if (dst_list)
            skip_gaps(dst_list, i, dst_count);
        skip_gaps(src, j, src->nItem);
        if (i >= dst_count || j >= src->nItem)
            break;
        int order = type == SZ_LIST_SORTED_NOCASE
                        ? VLIBCUnicodeUtf8StrCaseCmp(dst_item(i), src->item[j])
                        : std::strcmp(dst_item(i), src->item[j]);
        if (order == -2 && type == SZ_LIST_SORTED_NOCASE)
            return false;
        if (order > 0) {
            if (VLIBCSzListPush(w.pp, src->item[j]) < 0)
                return false;
            ++j;
            continue;
        }
        ++i;
        if (order == 0)
            ++j;
    }
    if (!PushFrom(w.pp, src, j))
        return false;
    return VLIBCSzListSort(*w.pp, type) == 0;
}

}  // namespace

SZ_LIST *VLIBCSzListOr(SZ_LIST **ppDst, SZ_LIST *src, int flags) {
    if (!ppDst || !*ppDst || !src || (flags != 0 && flags != SZ_LIST_OR_NEW)) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return nullptr;
    }
    const int dtype = (*ppDst)->type;
    const int stype = src->type;
    if (vlibi::IsSortedType(dtype) && vlibi::IsSortedType(stype) && dtype != stype) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return nullptr;
    }
    auto known = [](int type) { return type == SZ_LIST_PLAIN || vlibi::IsSortedType(type); };
    if (!known(dtype) || !known(stype))
        return nullptr;

    SZ_LIST *fresh = nullptr;
    Work w{ppDst, *ppDst, 0, false};
    if (flags == SZ_LIST_OR_NEW) {
        const int64_t used =
            static_cast<int64_t>(w.dst->cbAlloc - w.dst->cbFree) + (src->cbAlloc - src->cbFree);
        if (used > INT_MAX) {
            VLIBC_ERR_SET(ERR_BAD_PARAM);
            return nullptr;
        }
        fresh = VLIBCSzListAlloc(static_cast<int>(used));
        if (!fresh)
            return nullptr;
        w.pp = &fresh;
        w.fresh = true;
    } else {
        VLIBISzListCompact(*ppDst);
        w.count = (*ppDst)->nItem;
    }

    bool ok;
    if (dtype == SZ_LIST_PLAIN)
        ok = stype == SZ_LIST_PLAIN ? PlainIntoPlain(w, src) : SortedIntoPlain(w, src);
    else
        ok = stype == SZ_LIST_PLAIN ? PlainIntoSorted(w, dtype, src) : MergeSorted(w, dtype, src);
    if (!ok) {
        VLIBCSzListFree(fresh);
        return nullptr;
    }
    return *w.pp;
}
