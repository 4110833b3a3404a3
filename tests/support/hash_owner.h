// A string hash owned by a test, filled from and read back as a map.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <vlibc/hash.h>

namespace vorn::test {

using Pairs = std::map<std::string, std::string>;

struct OwnedHash {
    SZ_HASH *p;
    explicit OwnedHash(const Pairs &pairs = {}, int cb = 0) : p(VLIBCSzHashAlloc(cb)) {
        for (const auto &[key, value] : pairs)
            VLIBCSzHashSetValue(&p, key.c_str(), value.c_str());
    }
    OwnedHash(const OwnedHash &) = delete;
    OwnedHash &operator=(const OwnedHash &) = delete;
    ~OwnedHash() { VLIBCSzHashFree(p); }

    // The live pairs.
    Pairs Items() const {
        Pairs out;
        for (const auto &[key, value] : SlotOrder())
            out[key] = value;
        return out;
    }
    // The live pairs in slot order, the order in which writers put them out.
    std::vector<std::pair<std::string, std::string>> SlotOrder() const {
        std::vector<std::pair<std::string, std::string>> out;
        for (int i = 0; i < p->nSlots; ++i) {
            if (p->slot[i].key)
                out.emplace_back(p->slot[i].key, p->slot[i].value);
        }
        return out;
    }
};

}  // namespace vorn::test
