// A string list owned by a test, with its items as strings.
#pragma once

#include <string>
#include <vector>

#include <vlibc/list.h>

namespace vorn::test {

struct OwnedList {
    SZ_LIST *p;
    explicit OwnedList(int cb = 0) : p(VLIBCSzListAlloc(cb)) {}
    OwnedList(const OwnedList &) = delete;
    OwnedList &operator=(const OwnedList &) = delete;
    ~OwnedList() { VLIBCSzListFree(p); }

    std::vector<std::string> Items() const {
        std::vector<std::string> out;
        for (int i = 0; i < p->nItem; ++i)
            out.emplace_back(p->item[i]);
        return out;
    }
};

}  // namespace vorn::test
