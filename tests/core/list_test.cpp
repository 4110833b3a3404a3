/*
 * Exercises a string list that lives in one memory block, with item pointers growing up from the
 * header and texts packed down from the end. List owns the block and frees it on scope exit. Calls
 * that may have to enlarge the block take the address of the owner's pointer, because growth moves
 * the list. ExpectConsistent rechecks the layout after operations, and Gaps tells padding slots
 * from stored texts. Fixed cases cover results and recorded errors, then a table covers unions of
 * two lists, and finally seeded random runs compare the list with a std::vector model. The
 * recorded error outlives the call that set it, so tests that expect none reset it first.
 */
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/ucol.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vlibc/list.h>
#include <vlibc/string.h>

#include "appliance.h"
#include "list_owner.h"

using namespace vorn::test;

namespace {

using Strings = std::vector<std::string>;

// The first item slot follows the header directly, so an empty list of cbAlloc bytes has cbAlloc -
// kHeader bytes free.
constexpr int kHeader = static_cast<int>(sizeof(SZ_LIST));
// What an item costs besides its text. A gap costs this and nothing more.
constexpr int kSlot = static_cast<int>(sizeof(char *));

// Adds construction from literals to the owner. The default block is used, so many or long items
// make it grow while it is being filled.
struct List : OwnedList {
    using OwnedList::OwnedList;
    List(std::initializer_list<const char *> items, int type = SZ_LIST_PLAIN) {
        // EXPECT rather than ASSERT, since a fatal assertion returns from the function and cannot
        // be used in a constructor.
        for (const char *s : items)
            EXPECT_GE(VLIBCSzListPush(&p, s), 0);
        // The type is stamped on after the pushes and nothing is sorted, so the items keep the
        // order given. A caller that passes a sorted type must list them in that order already.
        p->type = type;
    }
};

// The layout rules that hold after every operation.
void ExpectConsistent(const SZ_LIST *list) {
    // The ASSERTs below leave just this helper when they fail; the calling test carries on.
    const char *begin = reinterpret_cast<const char *>(list);
    const char *end = begin + list->cbAlloc;
    // The block's last byte is a shared empty string. A slot that points at exactly this address
    // is a gap, so the address must be right and the byte must stay zero.
    ASSERT_EQ(list->empty, end - 1);
    ASSERT_EQ(*list->empty, '\0');
    // Free space is the hole between the end of the slot array and the lowest stored text. If the
    // two met and crossed, cbFree would turn negative and slots would overwrite texts.
    ASSERT_EQ(list->cbFree, list->pool - reinterpret_cast<const char *>(&list->item[list->nItem]));
    ASSERT_GE(list->cbFree, 0);
    for (int i = 0; i < list->nItem; ++i) {
        const char *s = list->item[i];
        // An item is either the gap marker or a text that starts in the pool and has its
        // terminator inside the block.
        ASSERT_TRUE(s == list->empty || (s >= list->pool && s + std::strlen(s) < end)) << i;
    }
}

// Which items are gaps.
std::vector<bool> Gaps(const SZ_LIST *list) {
    // Compared by address, not by content: a stored empty text also reads as "" but is not a gap.
    std::vector<bool> out;
    for (int i = 0; i < list->nItem; ++i)
        out.push_back(list->item[i] == list->empty);
    return out;
}

}  // namespace

TEST(SzList, AllocSizesAndNewLayout) {
    // Requests below 512, negative ones included, are raised to 512. Larger ones are taken
    // exactly: 513 gives 513, with no rounding up.
    const std::pair<int, int> sizes[] = {{0, 512},   {-5, 512},  {511, 512},
                                         {512, 512}, {513, 513}, {4096, 4096}};
    for (auto [asked, got] : sizes) {
        List list(asked);
        ASSERT_NE(list.p, nullptr);
        EXPECT_EQ(list.p->cbAlloc, got);
        EXPECT_EQ(list.p->nItem, 0);
        EXPECT_EQ(list.p->type, SZ_LIST_PLAIN);
        EXPECT_EQ(list.p->cbFree, got - kHeader);
        // The pool starts one past the block although the last byte is the gap marker. The first
        // text can then use that zero byte as its own terminator.
        EXPECT_EQ(list.p->pool, reinterpret_cast<char *>(list.p) + got);
        ExpectConsistent(list.p);
    }
}

TEST(SzList, PushAccountsAndGrowsByDoubling) {
    List list;
    std::vector<SZ_LIST *> blocks{list.p};
    Strings want;
    for (int i = 0; i < 200; ++i) {
        const std::string s = "item-" + std::to_string(i);
        const int free_before = list.p->cbFree;
        const int size_before = list.p->cbAlloc;
        ASSERT_EQ(VLIBCSzListPush(&list.p, s.c_str()), i);
        want.push_back(s);
        if (list.p->cbAlloc == size_before) {
            // Without growth a push costs text, terminator and slot: "item-7" with 8-byte pointers
            // takes 6 + 1 + 8 = 15 bytes.
            EXPECT_EQ(list.p->cbFree, free_before - static_cast<int>(s.size()) - 1 - kSlot);
        } else {
            // One doubling has to be enough for these short texts, and the list must have moved to
            // a new address, which the push wrote back through &list.p.
            EXPECT_EQ(list.p->cbAlloc, 2 * size_before);
            EXPECT_NE(list.p, blocks.back());
            blocks.push_back(list.p);
        }
        ExpectConsistent(list.p);
    }
    // The texts take 1690 bytes and the slots add 1600 with 8-byte pointers. That passes 2048, so
    // the sizes run 512, 1024, 2048, 4096: four blocks with the first one counted.
    EXPECT_GE(blocks.size(), 4u);
    EXPECT_EQ(list.Items(), want);
    // The first string stored ends on the block's last byte.
    EXPECT_EQ(list.p->item[0] + want[0].size(), list.p->empty);
}

TEST(SzList, InsertPositionsAndGaps) {
    List list;
    // Inserting past the end pads with gaps: position 5 in an empty list makes slots 0 to 4 gaps
    // and puts the text in slot 5.
    EXPECT_EQ(VLIBCSzListInsert(&list.p, 5, "five"), 5);
    EXPECT_EQ(list.p->nItem, 6);
    EXPECT_EQ(Gaps(list.p), (std::vector<bool>{true, true, true, true, true, false}));
    EXPECT_STREQ(VLIBCSzListGet(list.p, 0), "");
    // Five gap slots and one item: the gaps cost a slot each, no pool bytes.
    EXPECT_EQ(list.p->cbFree, 512 - kHeader - 6 * kSlot - 5);
    EXPECT_EQ(VLIBCSzListFind(list.p, ""), -1);  // gaps are not found
    ExpectConsistent(list.p);

    // Inserting inside the list shifts the later items up. "five" moves from 5 to 6 here and to 7
    // after the insert at the front, so the push lands at 8.
    EXPECT_EQ(VLIBCSzListInsert(&list.p, 2, "two"), 2);
    EXPECT_EQ(VLIBCSzListInsertFirst(&list.p, "first"), 0);
    EXPECT_EQ(VLIBCSzListPush(&list.p, "last"), 8);
    EXPECT_EQ(list.Items(), (Strings{"first", "", "", "two", "", "", "", "five", "last"}));
    EXPECT_EQ(VLIBCSzListFind(list.p, "five"), 7);
    EXPECT_EQ(VLIBCSzListCaseFind(list.p, "FIVE"), 7);

    char buf[64];
    // Gaps are written as empty fields, separators included: 16 letters and 8 commas give 24. The
    // result leaves out the terminator.
    EXPECT_EQ(VLIBCSzListDump2Str(list.p, ",", buf, sizeof buf), 24);
    EXPECT_STREQ(buf, "first,,,two,,,,five,last");
    ExpectConsistent(list.p);
}

TEST(SzList, EmptyTextIsAnItemNotAGap) {
    // The first string stored ends on the block's last byte; an empty one
    // would be that byte itself and read as a gap.
    List list;
    ASSERT_EQ(VLIBCSzListPush(&list.p, ""), 0);
    EXPECT_EQ(Gaps(list.p), (std::vector<bool>{false}));
    EXPECT_EQ(VLIBCSzListFind(list.p, ""), 0);
    ExpectConsistent(list.p);
    VLIBCSzListPush(&list.p, "b");
    // Expand returns the new block and cannot update the owner itself. The result is checked
    // before it is stored, because after a failure the old pointer is still the one to keep.
    SZ_LIST *grown = VLIBCSzListExpand(list.p);
    ASSERT_NE(grown, nullptr);
    list.p = grown;
    // Repacking places the texts afresh, so the empty one could land on the marker byte again. It
    // must still count as an item here.
    EXPECT_EQ(Gaps(list.p), (std::vector<bool>{false, false}));
    ASSERT_EQ(VLIBCSzListSort(list.p, SZ_LIST_SORTED), 0);
    EXPECT_EQ(list.Items(), (Strings{"", "b"}));
    ExpectConsistent(list.p);
}

TEST(SzList, InsertsOwnItemAcrossGrowth) {
    // Pushing an item of the list itself while the block must grow.
    List list;
    // Two texts of 301 bytes with their terminators cannot share a 512-byte block, so the second
    // push has to grow.
    const std::string big(300, 'x');
    ASSERT_EQ(VLIBCSzListPush(&list.p, big.c_str()), 0);
    SZ_LIST *before = list.p;
    // The source text lies in the block that growth replaces. It has to be copied before that
    // block is given up, or the new item would be read from released memory.
    ASSERT_EQ(VLIBCSzListPush(&list.p, VLIBCSzListGet(list.p, 0)), 1);
    EXPECT_NE(list.p, before);
    EXPECT_EQ(list.Items(), (Strings{big, big}));
}

TEST(SzList, BadArgumentsAndOverflow) {
    List list{"a"};
    SZ_LIST *none = nullptr;
    // Inserts that must be refused with -1. The last position is in range as an int, but its slot
    // array is not: with 8-byte pointers INT_MAX / 8 + 1 slots need 2^31 bytes, one more than
    // INT_MAX.
    struct Case {
        SZ_LIST **pp;
        int pos;
        const char *s;
    } inserts[] = {
        {nullptr, 0, "x"},  {&none, 0, "x"},         {&list.p, 0, nullptr},
        {&list.p, -1, "x"}, {&list.p, INT_MAX, "x"}, {&list.p, INT_MAX / kSlot, "x"},
    };
    for (const Case &c : inserts) {
        // Reset for each row, so that an error left by the row before cannot pass for this one's.
        VLIBCErrSet(0, nullptr, 0);
        EXPECT_EQ(VLIBCSzListInsert(c.pp, c.pos, c.s), -1) << c.pos;
        EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    }
    EXPECT_EQ(VLIBCSzListPush(nullptr, "x"), -1);
    EXPECT_EQ(VLIBCSzListPush(&none, "x"), -1);
    EXPECT_EQ(VLIBCSzListInsertFirst(&list.p, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    // None of the refused calls may have changed the list.
    EXPECT_EQ(list.Items(), (Strings{"a"}));

    EXPECT_EQ(VLIBCSzListGet(list.p, 1), nullptr);
    EXPECT_EQ(VLIBCSzListGet(list.p, -1), nullptr);
    EXPECT_EQ(VLIBCSzListGet(nullptr, 0), nullptr);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);

    // A block that cannot double within the int arithmetic is not grown.
    const int real_size = list.p->cbAlloc;
    // 1073741824 doubled is 2147483648, just above INT_MAX. The header is falsified because a real
    // block of that size would be impractical, and Expand must refuse before it touches the block.
    list.p->cbAlloc = INT_MAX / 2 + 1;
    EXPECT_EQ(VLIBCSzListExpand(list.p), nullptr);
    EXPECT_EQ(VLIBCErrGet(), ERR_OUT_OF_MEMORY);
    // The header describes the real block again before the list is used further.
    list.p->cbAlloc = real_size;
    EXPECT_EQ(VLIBCSzListExpand(nullptr), nullptr);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

TEST(SzList, SortedInsertsGoInFrontOfEqualItems) {
    List list;
    // Sorting an empty list just sets its type, which makes the inserts that follow sorted ones.
    VLIBCSzListSort(list.p, SZ_LIST_SORTED);
    EXPECT_EQ(VLIBCSzListInsert(&list.p, 0, "b"), 0);
    // Equal texts can be told apart only by address. The list stays small enough not to grow, so
    // this pointer remains valid for the comparison below.
    char *first_b = list.p->item[0];
    // On a sorted list a push returns the place the order gives, not the last index: "a" goes to
    // 0, in front of "b".
    EXPECT_EQ(VLIBCSzListPush(&list.p, "a"), 0);
    EXPECT_EQ(VLIBCSzListInsert(&list.p, 99, "b"), 1);  // the position is ignored
    EXPECT_EQ(list.Items(), (Strings{"a", "b", "b"}));
    EXPECT_EQ(list.p->item[2], first_b);
    EXPECT_EQ(list.p->nItem, 3);  // no gaps

    List nocase;
    VLIBCSzListSort(nocase.p, SZ_LIST_SORTED_NOCASE);
    for (const char *s : {"b", "A", "\xC3\xA4", "a", "B", "Z", "\xC3\x84"})
        ASSERT_GE(VLIBCSzListPush(&nocase.p, s), 0);
    // Case-equal items: the later one in front; a-umlaut between a and b.
    EXPECT_EQ(nocase.Items(), (Strings{"a", "A", "\xC3\x84", "\xC3\xA4", "B", "b", "Z"}));
}

TEST(SzList, RemoveGivesBackOnlyTheSlot) {
    List list{"one", "two", "three", "four"};
    const int free_before = list.p->cbFree;
    char *removed = VLIBCSzListRemove(list.p, 1);
    EXPECT_STREQ(removed, "two");
    // The slot comes back but the text's bytes do not, since removal leaves the pool as it is.
    // Repeated pushes and removals therefore use up the block until it is repacked or cleared.
    EXPECT_EQ(list.p->cbFree, free_before + kSlot);
    EXPECT_STREQ(VLIBCSzListRemoveFirst(list.p), "one");
    EXPECT_STREQ(VLIBCSzListRemoveLast(list.p), "four");
    EXPECT_EQ(list.Items(), (Strings{"three"}));
    EXPECT_STREQ(removed, "two");  // still readable in the pool
    ExpectConsistent(list.p);

    // Growth repacks only the live items, reclaiming the removed texts.
    List gaps;
    VLIBCSzListPush(&gaps.p, std::string(100, 'r').c_str());
    // The list is now the long text, two gaps and "kept". Removing item 0 leaves gap, gap, "kept",
    // with the 101 bytes of the removed text still taken.
    VLIBCSzListInsert(&gaps.p, 3, "kept");
    VLIBCSzListRemove(gaps.p, 0);
    // Set directly, because sorting would drop the gaps that this growth has to preserve.
    gaps.p->type = SZ_LIST_SORTED_NOCASE;
    SZ_LIST *grown = VLIBCSzListExpand(gaps.p);
    ASSERT_NE(grown, nullptr);
    gaps.p = grown;
    EXPECT_EQ(grown->cbAlloc, 1024);
    EXPECT_EQ(grown->type, SZ_LIST_SORTED_NOCASE);
    EXPECT_EQ(Gaps(grown), (std::vector<bool>{true, true, false}));
    // Just three slots and the 5 bytes of "kept" are charged, which shows that the removed text
    // was not carried over.
    EXPECT_EQ(grown->cbFree, 1024 - kHeader - 3 * kSlot - 5);
    ExpectConsistent(grown);

    // One item is left, so these are the nearest indexes outside the list on either side.
    for (int bad : {-1, 1}) {
        EXPECT_EQ(VLIBCSzListRemove(list.p, bad), nullptr);
        EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    }
    VLIBCSzListClear(list.p);
    EXPECT_EQ(VLIBCSzListRemoveFirst(list.p), nullptr);
    EXPECT_EQ(VLIBCSzListRemoveLast(list.p), nullptr);
    EXPECT_EQ(VLIBCSzListRemoveLast(nullptr), nullptr);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

TEST(SzList, ClearKeepsBlockAndType) {
    List list{"x", "y"};
    VLIBCSzListSort(list.p, SZ_LIST_SORTED);
    VLIBCSzListClear(list.p);
    EXPECT_EQ(list.p->nItem, 0);
    EXPECT_EQ(list.p->type, SZ_LIST_SORTED);
    // Unlike removal, clearing gives back the texts as well: free space is that of a new block.
    EXPECT_EQ(list.p->cbFree, 512 - kHeader);
    ExpectConsistent(list.p);
    // A null list is accepted and ignored.
    VLIBCSzListClear(nullptr);
}

TEST(SzList, FindersByType) {
    struct Case {
        int type;
        int find;       // VLIBCSzListFind("b")
        int case_find;  // VLIBCSzListCaseFind("B")
    };
    // A plain list is scanned, so both finders work. A sorted list accepts the finder that
    // compares the way it was ordered, as a binary search under another order could miss items
    // that are present.
    const Case cases[] = {
        {SZ_LIST_PLAIN, 1, 1},
        {SZ_LIST_SORTED, 1, -1},
        {SZ_LIST_SORTED_NOCASE, -1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        List list{"a", "b", "c"};
        VLIBCSzListSort(list.p, c.type);
        VLIBCErrSet(0, nullptr, 0);
        EXPECT_EQ(VLIBCSzListFind(list.p, "b"), c.find);
        // A refusal and a text that is absent both return -1; the recorded error is what separates
        // them.
        EXPECT_EQ(VLIBCErrGet(), c.find < 0 ? ERR_BAD_PARAM : 0u);
        VLIBCErrSet(0, nullptr, 0);
        EXPECT_EQ(VLIBCSzListCaseFind(list.p, "B"), c.case_find);
        EXPECT_EQ(VLIBCErrGet(), c.case_find < 0 ? ERR_BAD_PARAM : 0u);
    }
    List list{"a"};
    VLIBCErrSet(0, nullptr, 0);
    EXPECT_EQ(VLIBCSzListFind(list.p, "zz"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0u);  // not found records nothing
    EXPECT_EQ(VLIBCSzListFind(nullptr, "a"), -1);
    EXPECT_EQ(VLIBCSzListFind(list.p, nullptr), -1);
    EXPECT_EQ(VLIBCSzListCaseFind(nullptr, "a"), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

TEST(SzList, LinearFindsTakeTheFirstMatch) {
    // The last literal is split because a hex escape takes in every hex digit after it, and
    // "\x9Fe" would be read as one escape.
    List list{"x",
              "Dup",
              "dup",
              "\xFF",
              "DUP",
              "stra\xC3\x9F"
              "e"};
    EXPECT_EQ(VLIBCSzListFind(list.p, "dup"), 2);
    EXPECT_EQ(VLIBCSzListCaseFind(list.p, "dUp"), 1);
    // The sharp s becomes SS in upper case, so texts of different length can be equal. The
    // malformed item at 3 counts as no match and does not end the scan.
    EXPECT_EQ(VLIBCSzListCaseFind(list.p, "STRASSE"), 5);  // past the malformed item
    // Malformed text cannot be compared without case, so it does not match even an identical item.
    EXPECT_EQ(VLIBCSzListCaseFind(list.p, "\xFF"), -1);
}

TEST(SzList, BSearchArgumentsAndAnswers) {
    List list{"b", "d", "f"};
    VLIBCSzListSort(list.p, SZ_LIST_SORTED);
    const int hi = list.p->nItem - 1;
    // Equal: its index; absent: minus the insertion point minus one.
    const std::pair<const char *, int> cases[] = {{"a", -1}, {"b", 0}, {"c", -2}, {"d", 1},
                                                  {"e", -3}, {"f", 2}, {"g", -4}};
    for (auto [s, want] : cases)
        EXPECT_EQ(VLIBISzListBSearch(list.p, hi, 0, s, 0), want) << s;
    // hi comes first: a range of the upper items only.
    EXPECT_EQ(VLIBISzListBSearch(list.p, 2, 1, "b", 0), -2);
    // With hi below lo the range is empty, and the answer is the insertion point lo: -0 - 1 = -1.
    EXPECT_EQ(VLIBISzListBSearch(list.p, -1, 0, "b", 0), -1);
    EXPECT_EQ(VLIBISzListBSearch(list.p, 1, 0, "D", 1), 1);
    // A text that cannot be compared stops the search at the current low end.
    EXPECT_EQ(VLIBISzListBSearch(list.p, hi, 0, "\xFF", 1), -1);
    // -1 also means that the text belongs at index 0, so the recorded error is the only sign that
    // the comparison failed.
    EXPECT_EQ(VLIBCErrGet(), ERR_UNICODE);
}

TEST(SzList, Dump2StrSizes) {
    List list{"a", "bc"};
    struct Case {
        int cb;
        int result;
        // "a,bc" needs 5 bytes with its terminator. A separator and its item are written together
        // or not at all: with 4 bytes "a," would fit, yet the text stops at "a".
        const char *text;
    } cases[] = {{5, 4, "a,bc"}, {64, 4, "a,bc"}, {4, -1, "a"}, {2, -1, "a"}, {1, -1, ""}};
    for (const Case &c : cases) {
        char buf[64];
        // Filled with a visible character, so a terminator found later must have been written by
        // the call.
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(VLIBCSzListDump2Str(list.p, ",", buf, c.cb), c.result) << c.cb;
        EXPECT_STREQ(buf, c.text);
        if (c.result < 0) {
            EXPECT_EQ(VLIBCErrGet(), ERR_DUMP_BUF_SMALL);
        }
    }
    char buf[8];
    EXPECT_EQ(VLIBCSzListDump2Str(list.p, "", buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "abc");
    List empty;
    // An empty list needs one byte, for the terminator, and that is a success with length 0.
    EXPECT_EQ(VLIBCSzListDump2Str(empty.p, ", ", buf, 1), 0);
    EXPECT_STREQ(buf, "");
}

TEST(SzList, Dump2StrBadArgumentsAreLogged) {
    // Must exist before the calls whose messages it is to collect.
    SyslogCapture log;
    List list{"a"};
    char buf[8];
    EXPECT_EQ(VLIBCSzListDump2Str(nullptr, ",", buf, 8), -1);
    EXPECT_EQ(VLIBCSzListDump2Str(list.p, nullptr, buf, 8), -1);
    EXPECT_EQ(VLIBCSzListDump2Str(list.p, ",", nullptr, 8), -1);
    // A size of 0 leaves no room for a terminator, so it is a bad argument and not a buffer that
    // is too small.
    EXPECT_EQ(VLIBCSzListDump2Str(list.p, ",", buf, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    auto messages = log.Messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_TRUE(log.Contains(R"(^list_dump2str\.cpp:\d+ Parameter error$)"));
    // The mask strips the facility bits and leaves the severity.
    EXPECT_EQ(log.Lines()[0].priority & LOG_PRIMASK, LOG_ERR);
}

TEST(SzList, SortTypes) {
    // Plain with gaps, byte order: gaps go, upper case before lower.
    List list{"b", "a"};
    // Position 4 in a list of two adds gaps at 2 and 3, which the sort then has to drop.
    VLIBCSzListInsert(&list.p, 4, "B");
    EXPECT_EQ(VLIBCSzListSort(list.p, SZ_LIST_SORTED), 0);
    EXPECT_EQ(list.Items(), (Strings{"B", "a", "b"}));
    EXPECT_EQ(list.p->type, SZ_LIST_SORTED);
    ExpectConsistent(list.p);

    // Already sorted: only the type changes.
    EXPECT_EQ(VLIBCSzListSort(list.p, SZ_LIST_SORTED_NOCASE), 0);
    EXPECT_EQ(list.Items(), (Strings{"B", "a", "b"}));
    EXPECT_EQ(list.p->type, SZ_LIST_SORTED_NOCASE);

    // Type 0 on a sorted list makes it plain and keeps the order; on a plain
    // list it changes nothing, gaps included.
    EXPECT_EQ(VLIBCSzListSort(list.p, SZ_LIST_PLAIN), 0);
    EXPECT_EQ(list.p->type, SZ_LIST_PLAIN);
    // The list has three items, so this makes one gap, at index 3.
    VLIBCSzListInsert(&list.p, 4, "z");
    VLIBCSzListSort(list.p, SZ_LIST_PLAIN);
    EXPECT_EQ(list.Items(), (Strings{"B", "a", "b", "", "z"}));

    // The list is plain again, so this time it really is reordered. "B" stands before "b" because
    // it did so beforehand, and the gap is dropped.
    EXPECT_EQ(VLIBCSzListSort(list.p, SZ_LIST_SORTED_NOCASE), 0);
    EXPECT_EQ(list.Items(), (Strings{"a", "B", "b", "z"}));  // equal keys keep their order
    // A null list counts as nothing to sort, not as an error.
    EXPECT_EQ(VLIBCSzListSort(nullptr, SZ_LIST_SORTED), 0);
}

namespace {

// The test's own case-insensitive order, independent of the library: ICU's
// root collator, called directly, on the texts upper-cased in the root locale.
int OracleOrder(const char *a, const char *b) {
    // Lets unique_ptr close the collator at program exit; it is opened once, on first use.
    struct Closer {
        void operator()(UCollator *c) const { ucol_close(c); }
    };
    static const std::unique_ptr<UCollator, Closer> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UCollator, Closer>(ucol_open("", &status));
    }();
    icu::UnicodeString ua = icu::UnicodeString::fromUTF8(a);
    icu::UnicodeString ub = icu::UnicodeString::fromUTF8(b);
    // The collator by itself ranks upper and lower case as different. Mapping both texts to upper
    // case first makes "apple" and "APPLE" compare equal.
    ua.toUpper(icu::Locale::getRoot());
    ub.toUpper(icu::Locale::getRoot());
    return ucol_strcoll(collator.get(), ua.getBuffer(), ua.length(), ub.getBuffer(), ub.length());
}

}  // namespace

TEST(SzList, NoCaseSortFollowsTheRootCollationOfUpperCase) {
    // No text occurs twice byte for byte, so each can be traced back to its place here. That place
    // is the order of arrival that equal items must keep.
    const char *texts[] = {
        "zebra",
        "Apple",
        "apple",
        "APPLE",
        "\xC3\xA4pfel",
        "\xC3\x84PFEL",
        "apfel",
        "Stra\xC3\x9F"
        "e",
        "STRASSE",
        "strasse",
        "\xEF\xAC\x83"
        "x",
        "ffix",
        "e\xCC\x81t\xC3\xA9",
        "\xC3\xA9t\xC3\xA9",
        "ete",
        "ETE",
        "\xC4\xB1",
        "i",
        "\xC4\xB0",
        "I",
        "10",
        "9",
        "_x",
        "-y",
        "",
        "\xCE\xB1",
        "\xCE\x91",
        "\xD0\xB4",
        "\xD0\x94",
        "\xE4\xB8\xAD\xE6\x96\x87",
        "A b",
        "Ab",
    };
    List list;
    for (const char *s : texts)
        ASSERT_GE(VLIBCSzListPush(&list.p, s), 0);
    ASSERT_EQ(VLIBCSzListSort(list.p, SZ_LIST_SORTED_NOCASE), 0);
    ASSERT_EQ(list.p->nItem, static_cast<int>(std::size(texts)));
    // Every pair is in the oracle's order, and case-equal items keep the
    // order they came in.
    for (int i = 0; i < list.p->nItem; ++i) {
        // Every pair is checked, not just neighbours, so an order that does not carry over from
        // pair to pair would show too.
        for (int j = i + 1; j < list.p->nItem; ++j) {
            const int order = OracleOrder(list.p->item[i], list.p->item[j]);
            ASSERT_LE(order, 0) << list.p->item[i] << " before " << list.p->item[j];
            if (order == 0) {
                // Gives the original position of a text. It compares content because the list
                // holds copies.
                auto at = [&](const char *s) {
                    return std::find_if(std::begin(texts), std::end(texts),
                                        [&](const char *t) { return std::strcmp(t, s) == 0; });
                };
                EXPECT_LT(at(list.p->item[i]), at(list.p->item[j]));
            }
        }
    }
    // Each item is found by the binary search of its sorted list.
    for (const char *s : texts) {
        // The hit may be another member of the same group, such as "STRASSE" for "strasse", so it
        // is checked to be equal in order and not in bytes.
        const int found = VLIBCSzListCaseFind(list.p, s);
        ASSERT_GE(found, 0) << s;
        EXPECT_EQ(OracleOrder(list.p->item[found], s), 0) << s;
    }
}

TEST(SzList, NoCaseSortPutsMalformedTextFirst) {
    List list{"b",
              "\xFF"
              "2",
              "A", "\xC3", "c"};
    ASSERT_EQ(VLIBCSzListSort(list.p, SZ_LIST_SORTED_NOCASE), 0);
    // The two malformed texts keep their order of arrival; by bytes "\xC3" would come before
    // "\xFF".
    EXPECT_EQ(list.Items(), (Strings{"\xFF"
                                     "2",
                                     "\xC3", "A", "b", "c"}));
    // Where a sorted insert puts such a text too.
    EXPECT_EQ(VLIBCSzListPush(&list.p, "\xFE"), 0);
}

namespace {

// One union of dst and src with both outcomes: merged into dst, and built as a separate list.
// Types are given as numbers: 0 in the rows named plain, 1 in sorted, 16 in nocase.
struct OrCase {
    const char *name;
    std::initializer_list<const char *> dst;
    int dst_type;
    std::initializer_list<const char *> src;
    int src_type;
    // Order can change even for a plain dst: {"c", "a", "x"} with sorted {"a", "b"} gives c, x, a,
    // b, as the shared "a" takes its place among the src items.
    Strings in_place;
    int in_place_type;
    // Not just a copy of in_place. For {"a", "b"} and {"b", "c", "c"} the new list keeps both "c",
    // while the merge into dst adds one.
    Strings fresh;
    // Stays sorted when both inputs have the same sorted type; a plain list on either side makes
    // the new list plain.
    int fresh_type;
};

}  // namespace

TEST(SzListOr, TypeCombinations) {
    const OrCase cases[] = {
        {"plain plain",
         {"a", "b"},
         0,
         {"b", "c", "c"},
         0,
         {"a", "b", "c"},
         0,
         {"a", "b", "c", "c"},
         0},
        {"plain sorted",
         {"c", "a", "x"},
         0,
         {"a", "b"},
         1,
         {"c", "x", "a", "b"},
         0,
         {"a", "b", "c", "x"},
         0},
        {"plain nocase",
         {"C", "A", "x"},
         0,
         {"a", "b"},
         16,
         {"C", "x", "a", "b"},
         0,
         {"a", "b", "C", "x"},
         0},
        {"sorted plain",
         {"a", "c"},
         1,
         {"d", "b", "a", "d"},
         0,
         {"a", "b", "c", "d"},
         1,
         {"a", "c", "d", "b"},
         0},
        {"nocase plain",
         {"a", "C"},
         16,
         {"c", "B", "b"},
         0,
         {"a", "B", "C"},
         16,
         {"a", "C", "B"},
         0},
        {"sorted sorted",
         {"a", "c", "e"},
         1,
         {"b", "c", "f"},
         1,
         {"a", "b", "c", "e", "f"},
         1,
         {"a", "b", "c", "e", "f"},
         1},
        {"nocase nocase",
         {"a", "C"},
         16,
         {"A", "b", "d"},
         16,
         {"a", "b", "C", "d"},
         16,
         {"a", "b", "C", "d"},
         16},
        {"src ends first",
         {"a", "m", "x", "y"},
         1,
         {"b"},
         1,
         {"a", "b", "m", "x", "y"},
         1,
         {"a", "b", "m", "x", "y"},
         1},
        {"empty dst", {}, 1, {"a", "b"}, 1, {"a", "b"}, 1, {"a", "b"}, 1},
        {"empty src", {"q", "p"}, 0, {}, 1, {"q", "p"}, 0, {"q", "p"}, 0},
    };
    for (const OrCase &c : cases) {
        SCOPED_TRACE(c.name);
        List src(c.src, c.src_type);
        {
            List dst(c.dst, c.dst_type);
            SZ_LIST *fresh = VLIBCSzListOr(&dst.p, src.p, SZ_LIST_OR_NEW);
            ASSERT_NE(fresh, nullptr);
            // The result has to be a block of its own, even where src adds nothing, because the
            // caller frees it separately from dst.
            EXPECT_NE(fresh, dst.p);
            Strings got;
            for (int i = 0; i < fresh->nItem; ++i)
                got.emplace_back(fresh->item[i]);
            EXPECT_EQ(got, c.fresh);
            EXPECT_EQ(fresh->type, c.fresh_type);
            EXPECT_EQ(dst.Items(), Strings(c.dst.begin(), c.dst.end()));  // dst untouched
            VLIBCSzListFree(fresh);
        }
        // Built again from the row, so both modes start from the same items.
        List dst(c.dst, c.dst_type);
        EXPECT_EQ(VLIBCSzListOr(&dst.p, src.p, 0), dst.p);
        EXPECT_EQ(dst.Items(), c.in_place);
        EXPECT_EQ(dst.p->type, c.in_place_type);
        EXPECT_EQ(src.Items(), Strings(c.src.begin(), c.src.end()));
        ExpectConsistent(dst.p);
    }
}

TEST(SzListOr, InPlaceGrowthGapsAndItself) {
    List dst{"keep"};
    // Leaves two gaps between the items; the union is expected to drop them.
    VLIBCSzListInsert(&dst.p, 3, "after gaps");
    List src;
    Strings want{"keep", "after gaps"};
    for (int i = 0; i < 100; ++i) {
        const std::string s = "source item " + std::to_string(i);
        VLIBCSzListPush(&src.p, s.c_str());
        want.push_back(s);
    }
    SZ_LIST *before = dst.p;
    // The 100 texts do not fit in 512 bytes, so dst must move during the union. The returned
    // pointer and dst.p must both name the new block.
    SZ_LIST *result = VLIBCSzListOr(&dst.p, src.p, 0);
    EXPECT_NE(dst.p, before);
    EXPECT_EQ(result, dst.p);
    EXPECT_EQ(dst.Items(), want);

    for (int type : {SZ_LIST_PLAIN, SZ_LIST_SORTED, SZ_LIST_SORTED_NOCASE}) {
        List self{"b", "a", "B"};
        VLIBCSzListSort(self.p, type);
        const Strings items = self.Items();
        // Both arguments are the same block, so changing dst would change src while it is being
        // read. The items must come out as they were, for each type.
        EXPECT_EQ(VLIBCSzListOr(&self.p, self.p, 0), self.p) << type;
        EXPECT_EQ(self.Items(), items) << type;
    }
}

TEST(SzListOr, Refusals) {
    // A list type and a flag that the library does not know.
    constexpr int kUnknownType = 2;
    constexpr int kUnknownFlag = 0x20;
    List sorted{"a"}, nocase{"a"}, odd{"a"}, bad{"\xFF", "b"};
    VLIBCSzListSort(sorted.p, SZ_LIST_SORTED);
    VLIBCSzListSort(nocase.p, SZ_LIST_SORTED_NOCASE);
    odd.p->type = kUnknownType;
    bad.p->type = SZ_LIST_SORTED_NOCASE;  // as a sorted insert would have placed it
    SZ_LIST *none = nullptr;

    // The two lists are sorted by different rules, and no single pass could merge them.
    EXPECT_EQ(VLIBCSzListOr(&sorted.p, nocase.p, 0), nullptr);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCSzListOr(nullptr, sorted.p, 0), nullptr);
    EXPECT_EQ(VLIBCSzListOr(&none, sorted.p, 0), nullptr);
    EXPECT_EQ(VLIBCSzListOr(&sorted.p, nullptr, 0), nullptr);
    EXPECT_EQ(VLIBCSzListOr(&sorted.p, sorted.p, kUnknownFlag), nullptr);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);

    // An unknown sorted type: null and nothing recorded.
    VLIBCErrSet(0, nullptr, 0);
    EXPECT_EQ(VLIBCSzListOr(&odd.p, sorted.p, 0), nullptr);
    EXPECT_EQ(VLIBCSzListOr(&sorted.p, odd.p, SZ_LIST_OR_NEW), nullptr);
    EXPECT_EQ(VLIBCErrGet(), 0u);

    // A failing case-insensitive comparison ends the merge; dst stays usable.
    EXPECT_EQ(VLIBCSzListOr(&nocase.p, bad.p, SZ_LIST_OR_NEW), nullptr);
    EXPECT_EQ(VLIBCErrGet(), ERR_UNICODE);
    EXPECT_EQ(VLIBCSzListOr(&nocase.p, bad.p, 0), nullptr);
    EXPECT_EQ(VLIBCErrGet(), ERR_UNICODE);
    // The in-place merge failed on its first comparison and must not leave dst half merged.
    EXPECT_EQ(nocase.Items(), (Strings{"a"}));
}

namespace {

// The random operations below, on the list and on a model side by side. A
// model item without a value is a gap.
using Model = std::vector<std::optional<std::string>>;

// Joins up to four pieces from a small set, so equal, case-equal and empty texts turn up often.
// Each piece is whole UTF-8, so case-insensitive comparison does not fail on these texts.
std::string RandomText(std::mt19937 &rng) {
    static const char *const pieces[] = {"a",  "B", "c",        "\xC3\xA4", "\xC3\x84", "\xC3\x9F",
                                         "SS", "x", "\xCE\xA3", "\xCF\x83", "1",        " "};
    std::string s;
    const int n = static_cast<int>(rng() % 5);
    for (int i = 0; i < n; ++i)
        s += pieces[rng() % std::size(pieces)];
    if (rng() % 50 == 0)
        s += std::string(rng() % 400, 'l');  // now and then a long one, to grow the block
    return s;
}

}  // namespace

TEST(SzListModel, RandomPlainOperations) {
    // The fixed seed repeats the same run each time, and a failing step number can be reproduced.
    std::mt19937 rng(1234);
    List list;
    Model model;
    for (int step = 0; step < 20000; ++step) {
        const std::string s = RandomText(rng);
        const int n = static_cast<int>(model.size());
        switch (rng() % 10) {
            case 0:
            case 1:
                ASSERT_EQ(VLIBCSzListPush(&list.p, s.c_str()), n);
                model.emplace_back(s);
                break;
            case 2: {
                // Reaches up to three places past the end, so inserts also create gaps.
                const int pos = static_cast<int>(rng() % (n + 4));
                ASSERT_EQ(VLIBCSzListInsert(&list.p, pos, s.c_str()), pos);
                if (pos <= n) {
                    model.insert(model.begin() + pos, s);
                } else {
                    // With three items and position 5, the resize adds two items without value and
                    // the text becomes number 5, as the list does with its gaps.
                    model.resize(static_cast<size_t>(pos));
                    model.emplace_back(s);
                }
                break;
            }
            case 3:
                ASSERT_EQ(VLIBCSzListInsertFirst(&list.p, s.c_str()), 0);
                model.insert(model.begin(), s);
                break;
            case 4:
            case 5: {
                // Also keeps the modulo below from dividing by zero.
                if (n == 0) {
                    ASSERT_EQ(VLIBCSzListRemoveLast(list.p), nullptr);
                    break;
                }
                const int i = static_cast<int>(rng() % n);
                const char *removed = VLIBCSzListRemove(list.p, i);
                ASSERT_NE(removed, nullptr);
                // Removing a gap returns an empty text, not null, since null means failure.
                ASSERT_EQ(std::string(removed), model[i].value_or(""));
                model.erase(model.begin() + i);
                break;
            }
            case 6: {
                // An item without a value equals no text, so looking for "" passes over gaps and
                // finds stored empty texts, as the list must.
                auto it = std::find(model.begin(), model.end(), std::optional<std::string>(s));
                ASSERT_EQ(VLIBCSzListFind(list.p, s.c_str()),
                          it == model.end() ? -1 : static_cast<int>(it - model.begin()));
                break;
            }
            case 7: {
                char buf[128];
                std::string joined;
                for (size_t i = 0; i < model.size(); ++i)
                    joined += (i ? "|" : "") + model[i].value_or("");
                const int result = VLIBCSzListDump2Str(list.p, "|", buf, sizeof buf);
                // Fits means at most 127 characters, leaving one byte for the terminator.
                // Otherwise the buffer must hold a prefix of the full text.
                if (joined.size() < sizeof buf) {
                    ASSERT_EQ(result, static_cast<int>(joined.size()));
                    ASSERT_EQ(buf, joined);
                } else {
                    ASSERT_EQ(result, -1);
                    ASSERT_EQ(joined.compare(0, std::strlen(buf), buf), 0);
                }
                break;
            }
            case 8:
                // Expand doubles whether or not space is needed, so the limit stops these calls
                // from taking the block beyond 1 MiB.
                if (rng() % 20 == 0 && list.p->cbAlloc < (1 << 20)) {
                    SZ_LIST *grown = VLIBCSzListExpand(list.p);
                    ASSERT_NE(grown, nullptr);
                    list.p = grown;
                } else if (rng() % 40 == 0) {
                    VLIBCSzListClear(list.p);
                    model.clear();
                }
                break;
            case 9:
                if (rng() % 10 == 0) {
                    // Sorted and back: gaps gone, byte order, then plain again.
                    ASSERT_EQ(VLIBCSzListSort(list.p, SZ_LIST_SORTED), 0);
                    VLIBCSzListSort(list.p, SZ_LIST_PLAIN);
                    Strings sorted;
                    for (const auto &item : model) {
                        if (item)
                            sorted.push_back(*item);
                    }
                    // std::string compares characters as unsigned bytes, so the non-ASCII texts
                    // sort here as in the list's byte order.
                    std::sort(sorted.begin(), sorted.end());
                    model.assign(sorted.begin(), sorted.end());
                }
                break;
        }
        ASSERT_EQ(list.p->nItem, static_cast<int>(model.size())) << step;
        ExpectConsistent(list.p);
        for (size_t i = 0; i < model.size(); ++i) {
            // A slot is a gap exactly where the model has no value. The text comparison alone
            // could not tell a gap from a stored empty text.
            ASSERT_EQ(list.p->item[i] == list.p->empty, !model[i]) << step;
            ASSERT_STREQ(list.p->item[i], model[i].value_or("").c_str()) << step;
        }
    }
}

TEST(SzListModel, RandomSortedOperations) {
    for (int type : {SZ_LIST_SORTED, SZ_LIST_SORTED_NOCASE}) {
        SCOPED_TRACE(type);
        const bool nocase = type == SZ_LIST_SORTED_NOCASE;
        // The case-insensitive branch uses the library's own comparison, so this run checks that
        // inserts and searches agree with it, not that the order itself is right.
        auto less = [nocase](const std::string &a, const std::string &b) {
            return nocase ? VLIBCUnicodeUtf8StrCaseCmp(a.c_str(), b.c_str()) < 0 : a < b;
        };
        std::mt19937 rng(99 + type);
        List list;
        VLIBCSzListSort(list.p, type);
        Strings model;  // sorted; a new item goes in front of its equals
        for (int step = 0; step < 4000; ++step) {
            const std::string s = RandomText(rng);
            switch (rng() % 4) {
                case 0:
                case 1: {
                    const int pos = VLIBCSzListPush(&list.p, s.c_str());
                    ASSERT_GE(pos, 0);
                    // Any place among its equals is a sorted place.
                    auto lo = std::lower_bound(model.begin(), model.end(), s, less);
                    auto hi = std::upper_bound(model.begin(), model.end(), s, less);
                    // Both ends are allowed: with equal items at 3 and 4, inserting at 3, 4 or 5
                    // keeps the order. The model then follows the list's choice, so the two stay
                    // comparable item by item.
                    ASSERT_GE(pos, lo - model.begin());
                    ASSERT_LE(pos, hi - model.begin());
                    model.insert(model.begin() + pos, s);
                    break;
                }
                case 2:
                    if (!model.empty()) {
                        const int i = static_cast<int>(rng() % model.size());
                        ASSERT_EQ(std::string(VLIBCSzListRemove(list.p, i)), model[i]);
                        model.erase(model.begin() + i);
                    }
                    break;
                case 3: {
                    const int found = nocase ? VLIBCSzListCaseFind(list.p, s.c_str())
                                             : VLIBCSzListFind(list.p, s.c_str());
                    auto [lo, hi] = std::equal_range(model.begin(), model.end(), s, less);
                    if (lo == hi) {
                        ASSERT_EQ(found, -1);
                    } else {
                        // Any member of the equal group is a valid hit. The upper end is excluded
                        // here because a found index must name an existing item.
                        ASSERT_GE(found, lo - model.begin());
                        ASSERT_LT(found, hi - model.begin());
                    }
                    break;
                }
            }
            ASSERT_EQ(list.Items(), model) << step;
            ASSERT_TRUE(std::is_sorted(model.begin(), model.end(), less));
            ExpectConsistent(list.p);
        }
        // A full re-sort of the same items (as plain) gives an order the
        // inserts agree with.
        List resorted;
        for (const std::string &s : model)
            VLIBCSzListPush(&resorted.p, s.c_str());
        ASSERT_EQ(VLIBCSzListSort(resorted.p, type), 0);
        Strings items = resorted.Items();
        ASSERT_TRUE(std::is_sorted(items.begin(), items.end(), less));
        // Equal items may stand in a different order after the full sort. Ordering both sides by
        // bytes removes that difference and leaves a check that no text was lost, added or
        // altered.
        std::sort(items.begin(), items.end());
        Strings bytes = model;
        std::sort(bytes.begin(), bytes.end());
        ASSERT_EQ(items, bytes);
    }
}
