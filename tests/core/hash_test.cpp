#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vlibc/hash.h>
#include <vlibc/list.h>

#include "list_owner.h"

namespace {

using Strings = std::vector<std::string>;

struct Hash {
    SZ_HASH *p;
    explicit Hash(int cb = 0) : p(VLIBCSzHashAlloc(cb)) {}
    Hash(const Hash &) = delete;
    ~Hash() { VLIBCSzHashFree(p); }
};

using List = vorn::test::OwnedList;

const char *Pool(const SZ_HASH *h) {
    return reinterpret_cast<const char *>(&h->slot[h->nSlots]);
}

// `count` keys "k<n>" whose home slot among `slots` is `home`.
Strings KeysWithHome(int home, int slots, int count) {
    Strings keys;
    for (int n = 0; static_cast<int>(keys.size()) < count; ++n) {
        std::string key = "k" + std::to_string(n);
        if (VLIBISzHashSlot(key.c_str(), slots) == home)
            keys.push_back(key);
    }
    return keys;
}

// The documented hash, slot by slot, for checking the real one against:
// word-sum home slots, linear probing, tombstones, and the growth rule.
class Model {
  public:
    struct Slot {
        std::optional<std::string> key;  // live when set
        bool used = false;               // live or tombstone
        std::string value;
    };

    int slots = 31;
    int space = 512;
    int free_bytes = 512;
    int live = 0;
    std::vector<Slot> table = std::vector<Slot>(31);

    static int Home(const std::string &key, int n) {
        std::string padded = key + std::string((4 - key.size() % 4) % 4, '\0');
        uint32_t sum = 0;
        for (size_t i = 0; i < padded.size(); i += 4) {
            uint32_t word = 0;
            for (int b = 3; b >= 0; --b)
                word = (word << 8) | static_cast<unsigned char>(padded[i + b]);
            sum += word;
        }
        return static_cast<int>(sum % static_cast<uint32_t>(n));
    }

    int Find(const std::string &key) const {
        const int h = Home(key, slots);
        for (int k = 0; k < slots; ++k) {
            const Slot &s = table[(h + k) % slots];
            if (s.key && *s.key == key)
                return (h + k) % slots;
            if (!s.used)
                return -1;
        }
        return -1;
    }

    int FindOrFree(const std::string &key) const {
        const int h = Home(key, slots);
        if (!table[h].used || (table[h].key && *table[h].key == key))
            return h;
        int remembered = -1;
        for (int k = 1; k < slots; ++k) {
            const int i = (h + k) % slots;
            const Slot &s = table[i];
            if (s.key) {
                if (*s.key == key)
                    return i;
                continue;
            }
            if (remembered < 0)
                remembered = i;
            if (!s.used)
                break;
        }
        return remembered;
    }

    void Grow(int need) {
        const float share = static_cast<float>(slots - live) / static_cast<float>(slots);
        const int new_slots = share < 0.25f ? 4 * slots - 5 : slots;
        int new_space = space;
        if (free_bytes > need) {
            if (new_slots == slots)
                return;
        } else {
            const int average =
                live ? static_cast<int>(static_cast<float>(space) / static_cast<float>(live))
                     : need;
            new_space = space + average * (slots - live) + need;
        }
        std::vector<Slot> old = std::move(table);
        slots = new_slots;
        space = new_space;
        free_bytes = new_space;
        live = 0;
        table.assign(static_cast<size_t>(slots), Slot{});
        for (const Slot &s : old) {
            if (s.key)
                Store(FindOrFree(*s.key), *s.key, s.value);
        }
    }

    void Store(int i, const std::string &key, const std::string &value) {
        table[i] = Slot{key, true, value};
        free_bytes -= static_cast<int>(key.size() + value.size() + 2);
        ++live;
    }

    int Set(const std::string &key, const std::string &value) {
        int i = FindOrFree(key);
        if (table[i].key) {
            if (value.size() <= table[i].value.size()) {
                table[i].value = value;
                return i;
            }
            Grow(static_cast<int>(value.size()) + 1);
            i = Find(key);
            table[i].value = value;
            free_bytes -= static_cast<int>(value.size()) + 1;
            return i;
        }
        Grow(static_cast<int>(key.size() + value.size()) + 2);
        i = FindOrFree(key);
        Store(i, key, value);
        return i;
    }

    std::optional<std::string> Remove(const std::string &key) {
        const int i = Find(key);
        if (i < 0)
            return std::nullopt;
        table[i].key.reset();
        --live;
        return table[i].value;
    }

    Strings Keys() const {
        Strings out;
        for (const Slot &s : table) {
            if (s.key)
                out.push_back(*s.key);
        }
        return out;
    }
};

void ExpectSameAs(const SZ_HASH *h, const Model &m) {
    ASSERT_EQ(h->nSlots, m.slots);
    ASSERT_EQ(h->nUsed, m.live);
    ASSERT_EQ(h->cbSpace, m.space);
    ASSERT_EQ(h->cbFree, m.free_bytes);
    ASSERT_EQ(h->pFree, Pool(h) + (h->cbSpace - h->cbFree));
    for (int i = 0; i < h->nSlots; ++i) {
        const SZ_HASH_SLOT &s = h->slot[i];
        const Model::Slot &want = m.table[i];
        ASSERT_EQ(s.key != nullptr, want.key.has_value()) << i;
        ASSERT_EQ(s.value != nullptr, want.used) << i;
        if (s.key) {
            ASSERT_EQ(std::string(s.key), *want.key) << i;
            ASSERT_EQ(std::string(s.value), want.value) << i;
            ASSERT_GE(s.key, Pool(h));
            ASSERT_LT(s.value, h->pFree);
        }
    }
}

}  // namespace

TEST(SzHash, AllocAndLayout) {
    const std::pair<int, int> sizes[] = {{0, 512}, {-1, 512}, {100, 512}, {513, 513}};
    for (auto [asked, pool] : sizes) {
        Hash h(asked);
        ASSERT_NE(h.p, nullptr);
        EXPECT_EQ(h.p->nSlots, 31);
        EXPECT_EQ(h.p->cbSpace, pool);
        EXPECT_EQ(h.p->cbFree, pool);
        EXPECT_EQ(h.p->nUsed, 0);
        EXPECT_EQ(h.p->pFree, Pool(h.p));
        for (int i = 0; i < 31; ++i)
            EXPECT_TRUE(!h.p->slot[i].key && !h.p->slot[i].value);
    }
    SZ_HASH *exact = VLIBISzHashAllocate(7, 10);
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(exact->nSlots, 7);
    EXPECT_EQ(exact->cbSpace, 10);
    VLIBCSzHashFree(exact);
    EXPECT_EQ(VLIBISzHashAllocate(-1, 10), nullptr);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    VLIBCSzHashFree(nullptr);
}

TEST(SzHash, HomeSlots) {
    struct Case {
        const char *key;
        int slots31;
        int slots119;
    };
    // Sums of little-endian 4-byte words, the last one padded with zeros.
    const Case cases[] = {
        {"", 0, 0},           {"x", 27, 1},
        {"ab", 13, 76},       {"ba", 6, 59},  // two swapped bytes: another slot
        {"abcd", 13, 3},      {"abcdefgh", 10, 73},
        {"efghabcd", 10, 73},                                  // two swapped words: the same slot
        {"key1", 19, 4},      {"\xFF\xFF\xFF\xFF\x01", 0, 0},  // unsigned, wrapping at 2^32
    };
    for (const Case &c : cases) {
        EXPECT_EQ(VLIBISzHashSlot(c.key, 31), c.slots31) << c.key;
        EXPECT_EQ(VLIBISzHashSlot(c.key, 119), c.slots119) << c.key;
        EXPECT_EQ(Model::Home(c.key, 31), c.slots31) << c.key;
    }
    EXPECT_EQ(VLIBISzHashSlot(nullptr, 31), -1);
    EXPECT_EQ(VLIBISzHashSlot("a", 0), -1);
}

TEST(SzHash, SetGetReplace) {
    Hash h;
    const int s = VLIBCSzHashSetValue(&h.p, "model", "DS1821+");
    EXPECT_EQ(s, VLIBISzHashSlot("model", 31));
    EXPECT_STREQ(VLIBCSzHashGetValue(h.p, "model"), "DS1821+");
    EXPECT_EQ(VLIBCSzHashGetValue(h.p, "absent"), nullptr);
    EXPECT_EQ(h.p->cbFree, 512 - 6 - 8);

    // Not longer: in place, same block and slot, no pool used.
    SZ_HASH *block = h.p;
    char *value = VLIBCSzHashGetValue(h.p, "model");
    for (const char *shorter : {"RS", "DS"}) {  // shorter, then as long
        EXPECT_EQ(VLIBCSzHashSetValue(&h.p, "model", shorter), s);
        EXPECT_EQ(h.p, block);
        EXPECT_EQ(VLIBCSzHashGetValue(h.p, "model"), value);
        EXPECT_STREQ(value, shorter);
        EXPECT_EQ(h.p->cbFree, 512 - 14);
    }
    // Longer: stored anew; the old text stays behind as garbage.
    EXPECT_EQ(VLIBCSzHashSetValue(&h.p, "model", "DS1823xs+"), s);
    EXPECT_EQ(h.p->cbFree, 512 - 14 - 10);
    EXPECT_STREQ(VLIBCSzHashGetValue(h.p, "model"), "DS1823xs+");
    EXPECT_STREQ(value, "DS");
    EXPECT_EQ(h.p->nUsed, 1);

    EXPECT_EQ(VLIBCSzHashSetValue(&h.p, "", "empty key"), 0);
    EXPECT_STREQ(VLIBCSzHashGetValue(h.p, ""), "empty key");
}

TEST(SzHash, NullArgumentsChangeNothing) {
    Hash h;
    VLIBCSzHashSetValue(&h.p, "k", "v");
    SZ_HASH *none = nullptr;
    EXPECT_EQ(VLIBCSzHashSetValue(&h.p, "k", nullptr), -1);
    EXPECT_EQ(VLIBCSzHashSetValue(&h.p, nullptr, "v"), -1);
    EXPECT_EQ(VLIBCSzHashSetValue(&none, "k", "v"), -1);
    EXPECT_EQ(VLIBCSzHashSetValue(nullptr, "k", "v"), -1);
    EXPECT_EQ(h.p->nUsed, 1);
    EXPECT_EQ(h.p->cbFree, 512 - 4);
    EXPECT_STREQ(VLIBCSzHashGetValue(h.p, "k"), "v");
    EXPECT_EQ(VLIBCSzHashGetValue(nullptr, "k"), nullptr);
    EXPECT_EQ(VLIBCSzHashGetValue(h.p, nullptr), nullptr);
    EXPECT_EQ(VLIBCSzHashRemoveKey(nullptr, "k"), nullptr);
    EXPECT_EQ(VLIBCSzHashRemoveKey(h.p, nullptr), nullptr);
    EXPECT_EQ(VLIBCSzHashRemoveKey(h.p, "absent"), nullptr);
    EXPECT_EQ(h.p->nUsed, 1);
}

TEST(SzHash, TombstonesAndProbing) {
    Hash h;
    const int home = 10;
    const Strings k = KeysWithHome(home, 31, 4);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(VLIBCSzHashSetValue(&h.p, k[i].c_str(), ("v" + k[i]).c_str()), home + i);

    // Removing the middle one leaves a tombstone that probes pass.
    char *old = VLIBCSzHashRemoveKey(h.p, k[1].c_str());
    EXPECT_EQ(("v" + k[1]), old);
    EXPECT_EQ(h.p->slot[home + 1].key, nullptr);
    EXPECT_EQ(h.p->slot[home + 1].value, old);
    EXPECT_EQ(h.p->nUsed, 2);
    EXPECT_EQ(VLIBCSzHashGetValue(h.p, k[1].c_str()), nullptr);
    EXPECT_STREQ(VLIBCSzHashGetValue(h.p, k[2].c_str()), ("v" + k[2]).c_str());

    // A new key of that home takes the first tombstone after the home slot.
    EXPECT_EQ(VLIBCSzHashSetValue(&h.p, k[3].c_str(), "four"), home + 1);
    // A tombstone in the home slot itself is passed over.
    VLIBCSzHashRemoveKey(h.p, k[0].c_str());
    EXPECT_EQ(VLIBCSzHashSetValue(&h.p, k[0].c_str(), "again"), home + 3);
    EXPECT_EQ(VLIBCSzHashSetValue(&h.p, k[1].c_str(), "again"), home + 4);
    EXPECT_EQ(h.p->nUsed, 4);

    // Probing wraps from the last slot to the first.
    const Strings last = KeysWithHome(30, 31, 2);
    EXPECT_EQ(VLIBCSzHashSetValue(&h.p, last[0].c_str(), "a"), 30);
    EXPECT_EQ(VLIBCSzHashSetValue(&h.p, last[1].c_str(), "b"), 0);
    EXPECT_STREQ(VLIBCSzHashGetValue(h.p, last[1].c_str()), "b");
}

TEST(SzHash, GrowthPoints) {
    Hash h;
    Model m;
    Strings keys;
    for (int i = 0; i < 24; ++i) {
        keys.push_back("key" + std::to_string(i));
        ASSERT_EQ(VLIBCSzHashSetValue(&h.p, keys.back().c_str(), "v"), m.Set(keys.back(), "v"));
    }
    // 24 live keys in 31 slots: still 31, the block never moved.
    EXPECT_EQ(h.p->nSlots, 31);
    ExpectSameAs(h.p, m);
    List before;
    EXPECT_EQ(VLIBCSzHashEnumKey(h.p, &before.p), 24);
    EXPECT_EQ(before.Items(), m.Keys());

    // The 25th finds fewer than a quarter free: 4 * 31 - 5 slots, pool kept.
    SZ_HASH *old = h.p;
    ASSERT_GE(VLIBCSzHashSetValue(&h.p, "key24", "v"), 0);
    m.Set("key24", "v");
    EXPECT_NE(h.p, old);
    EXPECT_EQ(h.p->nSlots, 119);
    EXPECT_EQ(h.p->cbSpace, 512);
    ExpectSameAs(h.p, m);
    List after;
    EXPECT_EQ(VLIBCSzHashEnumKey(h.p, &after.p), 25);
    EXPECT_EQ(after.Items(), m.Keys());
    Strings before_plus(before.Items());
    before_plus.push_back("key24");
    EXPECT_NE(after.Items(), before_plus);  // the order follows the slot count
    for (const std::string &key : keys)
        EXPECT_STREQ(VLIBCSzHashGetValue(h.p, key.c_str()), "v");
}

TEST(SzHash, PoolGrowthArithmetic) {
    // Nothing live yet: the pair's own size stands in for the average.
    {
        Hash h;
        const std::string big(600, 'x');
        ASSERT_GE(VLIBCSzHashSetValue(&h.p, "a", big.c_str()), 0);
        EXPECT_EQ(h.p->nSlots, 31);
        EXPECT_EQ(h.p->cbSpace, 512 + 603 * 31 + 603);
        EXPECT_EQ(h.p->cbFree, h.p->cbSpace - 603);
    }
    // Four pairs of 104 bytes: 96 left, not enough for a fifth; the average
    // is 512 / 4 = 128 bytes per pair for the 27 free slots.
    {
        Hash h;
        const std::string value(100, 'v');
        for (const char *key : {"k1", "k2", "k3", "k4"})
            ASSERT_GE(VLIBCSzHashSetValue(&h.p, key, value.c_str()), 0);
        EXPECT_EQ(h.p->cbFree, 96);
        ASSERT_GE(VLIBCSzHashSetValue(&h.p, "k5", value.c_str()), 0);
        EXPECT_EQ(h.p->cbSpace, 512 + 128 * 27 + 104);
        EXPECT_EQ(h.p->cbFree, h.p->cbSpace - 5 * 104);
    }
    // Free bytes equal to the need are not enough (strictly greater is); the
    // average of three is truncated (512 / 3 = 170).
    {
        Hash h;
        ASSERT_GE(VLIBCSzHashSetValue(&h.p, "a", std::string(198, 'x').c_str()), 0);
        ASSERT_GE(VLIBCSzHashSetValue(&h.p, "b", std::string(198, 'x').c_str()), 0);
        ASSERT_GE(VLIBCSzHashSetValue(&h.p, "c", std::string(7, 'x').c_str()), 0);
        ASSERT_EQ(h.p->cbFree, 100);
        ASSERT_GE(VLIBCSzHashSetValue(&h.p, "d", std::string(97, 'x').c_str()), 0);
        EXPECT_EQ(h.p->cbSpace, 512 + 170 * 28 + 100);
    }
}

TEST(SzHash, TextsOfTheHashItselfSurviveARebuild) {
    Hash h;
    for (int i = 0; i < 24; ++i)
        VLIBCSzHashSetValue(&h.p, ("key" + std::to_string(i)).c_str(),
                            ("value" + std::to_string(i)).c_str());
    // The 25th pair, taken from the hash, is stored while the block is rebuilt.
    ASSERT_GE(VLIBCSzHashSetValue(&h.p, VLIBCSzHashGetValue(h.p, "key3"),
                                  VLIBCSzHashGetValue(h.p, "key7")),
              0);
    EXPECT_EQ(h.p->nSlots, 119);
    EXPECT_STREQ(VLIBCSzHashGetValue(h.p, "value3"), "value7");
    // A longer value taken from the hash, stored while the pool grows.
    Hash small;
    const std::string big(400, 'b');
    VLIBCSzHashSetValue(&small.p, "big", big.c_str());
    VLIBCSzHashSetValue(&small.p, "small", "s");
    SZ_HASH *before = small.p;
    ASSERT_GE(VLIBCSzHashSetValue(&small.p, "small", VLIBCSzHashGetValue(small.p, "big")), 0);
    EXPECT_NE(small.p, before);
    EXPECT_EQ(VLIBCSzHashGetValue(small.p, "small"), big);
}

TEST(SzHash, EnumKey) {
    Hash h;
    List list;
    VLIBCSzListPush(&list.p, "kept");
    EXPECT_EQ(VLIBCSzHashEnumKey(h.p, &list.p), 0);  // nothing live: list untouched
    EXPECT_EQ(list.Items(), (Strings{"kept"}));

    for (const char *key : {"x", "ab", "ba", "key1"})
        VLIBCSzHashSetValue(&h.p, key, "v");
    VLIBCSzHashRemoveKey(h.p, "ab");
    EXPECT_EQ(VLIBCSzHashEnumKey(h.p, nullptr), 3);  // only counted
    EXPECT_EQ(VLIBCSzHashEnumKey(h.p, &list.p), 3);
    // Slot order: ba 6, key1 19, x 27.
    EXPECT_EQ(list.Items(), (Strings{"kept", "ba", "key1", "x"}));

    SZ_LIST *none = nullptr;
    EXPECT_EQ(VLIBCSzHashEnumKey(h.p, &none), -1);
    EXPECT_EQ(VLIBCSzHashEnumKey(nullptr, &list.p), -1);
}

TEST(SzHashModel, RandomOperations) {
    std::mt19937 rng(7);
    Hash h;
    Model m;
    // A growing key space, so that the hash passes 31, 119 and 471 slots.
    for (int step = 0; step < 30000; ++step) {
        const int space = 20 + step / 60;
        const std::string key = "k" + std::to_string(rng() % space);
        const std::string value(rng() % (rng() % 8 == 0 ? 300 : 12), 'a' + rng() % 26);
        switch (rng() % 10) {
            case 0:
            case 1: {
                auto want = m.Remove(key);
                char *got = VLIBCSzHashRemoveKey(h.p, key.c_str());
                ASSERT_EQ(got != nullptr, want.has_value()) << step;
                if (got) {
                    ASSERT_EQ(std::string(got), *want);
                }
                break;
            }
            case 2: {
                char *got = VLIBCSzHashGetValue(h.p, key.c_str());
                const int i = m.Find(key);
                ASSERT_EQ(got != nullptr, i >= 0) << step;
                if (got) {
                    ASSERT_EQ(std::string(got), m.table[i].value);
                }
                break;
            }
            default:
                ASSERT_EQ(VLIBCSzHashSetValue(&h.p, key.c_str(), value.c_str()), m.Set(key, value))
                    << step;
        }
        if (step % (h.p->nSlots > 119 ? 10 : 1) == 0)
            ExpectSameAs(h.p, m);
        if (step % 1000 == 0) {
            List keys;
            ASSERT_EQ(VLIBCSzHashEnumKey(h.p, &keys.p), m.live);
            ASSERT_EQ(keys.Items(), m.Keys());
        }
    }
    EXPECT_GE(h.p->nSlots, 471);
}
