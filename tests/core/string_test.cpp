#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vlibc/list.h>
#include <vlibc/string.h>

#include "list_owner.h"

namespace {

using List = vorn::test::OwnedList;

using Strings = std::vector<std::string>;

}  // namespace

TEST(StringSplit, TokAndSepTable) {
    struct Case {
        const char *text;
        const char *delims;
        Strings tokens;  // VLIBCStringTok
        Strings fields;  // VLIBCStringSep
    };
    const Case cases[] = {
        {"a,b,c", ",", {"a", "b", "c"}, {"a", "b", "c"}},
        {",a,,b,", ",", {"a", "b"}, {"", "a", "", "b", ""}},
        {",", ",", {}, {"", ""}},
        {"", ",", {}, {""}},
        {"  ", " ", {}, {"", "", ""}},
        {"a b\tc", " \t", {"a", "b", "c"}, {"a", "b", "c"}},
        {"k=v;w", ";=", {"k", "v", "w"}, {"k", "v", "w"}},
        {"no delimiter", ",", {"no delimiter"}, {"no delimiter"}},
        {"abc", "", {"abc"}, {"abc"}},
        {"stra\xC3\x9F"
         "e/\xC3\xA9t\xC3\xA9",
         "/",
         {"stra\xC3\x9F"
          "e",
          "\xC3\xA9t\xC3\xA9"},
         {"stra\xC3\x9F"
          "e",
          "\xC3\xA9t\xC3\xA9"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\" by \"" + c.delims + "\"");
        // Pieces are appended after what the list holds already.
        List tok;
        ASSERT_GE(VLIBCSzListPush(&tok.p, "before"), 0);
        EXPECT_EQ(VLIBCStringTok(c.text, c.delims, &tok.p), static_cast<int>(c.tokens.size()));
        Strings want_tokens{"before"};
        want_tokens.insert(want_tokens.end(), c.tokens.begin(), c.tokens.end());
        EXPECT_EQ(tok.Items(), want_tokens);

        List sep;
        EXPECT_EQ(VLIBCStringSep(c.text, c.delims, &sep.p), static_cast<int>(c.fields.size()));
        EXPECT_EQ(sep.Items(), c.fields);
    }
}

TEST(StringSplit, ManyFieldsGrowTheList) {
    std::string text;
    Strings want;
    for (int i = 0; i < 3000; ++i) {
        want.push_back("field" + std::to_string(i));
        text += want.back() + ",";
    }
    List tok;
    SZ_LIST *before = tok.p;
    EXPECT_EQ(VLIBCStringTok(text.c_str(), ",", &tok.p), 3000);
    EXPECT_NE(tok.p, before);
    EXPECT_EQ(tok.Items(), want);

    List sep;
    EXPECT_EQ(VLIBCStringSep(text.c_str(), ",", &sep.p), 3001);
    want.push_back("");
    EXPECT_EQ(sep.Items(), want);
}

TEST(StringSplit, SepPairTable) {
    struct Case {
        const char *text;
        bool ok;
        const char *key;
        const char *value;
    };
    const Case cases[] = {
        {" \"key\" = \" v a l \" ", true, "key", " v a l "},
        {"k=v=w", true, "k", "v=w"},
        {"k=", true, "k", ""},
        {"\tk\t=\t\r\n", true, "k", ""},
        {"k=\"\"", true, "k", ""},
        {"=v", false, nullptr, nullptr},
        {"   =v", false, nullptr, nullptr},
        {"\"\"=v", false, nullptr, nullptr},
        {"no equals", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        List list;
        int result = VLIBCStringSepPair(c.text, &list.p);
        if (c.ok) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(list.Items(), (Strings{c.key, c.value}));
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
            EXPECT_EQ(list.p->nItem, 0);
        }
    }
}

TEST(StringSplit, BadArguments) {
    List list;
    SZ_LIST *none = nullptr;
    struct Case {
        const char *text;
        const char *delims;
        SZ_LIST **pp;
    } cases[] = {
        {nullptr, ",", &list.p},
        {"a", nullptr, &list.p},
        {"a", ",", nullptr},
        {"a", ",", &none},
    };
    for (const Case &c : cases) {
        VLIBCErrSet(0, nullptr, 0);
        EXPECT_EQ(VLIBCStringTok(c.text, c.delims, c.pp), -1);
        EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
        VLIBCErrSet(0, nullptr, 0);
        EXPECT_EQ(VLIBCStringSep(c.text, c.delims, c.pp), -1);
        EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
        if (c.delims) {
            VLIBCErrSet(0, nullptr, 0);
            EXPECT_EQ(VLIBCStringSepPair(c.text ? "k=v" : nullptr, c.pp), -1);
            EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
        }
    }
    EXPECT_EQ(list.p->nItem, 0);
}

TEST(StringSplit, SepNonEmptySteps) {
    char text[] = "::a::bc:";
    char *cursor = text;
    EXPECT_STREQ(VLIBIStringSepNonEmpty(&cursor, ":"), "a");
    EXPECT_STREQ(VLIBIStringSepNonEmpty(&cursor, ":"), "bc");
    EXPECT_EQ(VLIBIStringSepNonEmpty(&cursor, ":"), nullptr);
    EXPECT_EQ(cursor, nullptr);
    EXPECT_EQ(VLIBIStringSepNonEmpty(&cursor, ":"), nullptr);
    EXPECT_EQ(VLIBIStringSepNonEmpty(nullptr, ":"), nullptr);
    char other[] = "x";
    cursor = other;
    EXPECT_EQ(VLIBIStringSepNonEmpty(&cursor, nullptr), nullptr);
}

TEST(StringTrim, Table) {
    struct Case {
        const char *src;
        const char *chars;
        const char *want;
    };
    const Case cases[] = {
        {"/volume1/share/", "/", "volume1/share"},
        {"///", "/", ""},
        {"", "/", ""},
        {" \t\n\rx y\r\n ", nullptr, "x y"},
        {"\"quoted\"", nullptr, "\"quoted\""},  // no quote handling
        {"xax", "", "xax"},
        {"abXcba", "ab", "Xc"},
        {"\xC3\xA9t\xC3\xA9 ", nullptr, "\xC3\xA9t\xC3\xA9"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.src);
        const int want_len = static_cast<int>(std::strlen(c.want));
        char buf[64];
        std::strcpy(buf, c.src);
        EXPECT_EQ(VLIBCStringTrim(buf, nullptr, c.chars), want_len);
        EXPECT_STREQ(buf, c.want);

        std::strcpy(buf, c.src);
        char out[64];
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(VLIBCStringTrim(buf, out, c.chars), want_len);
        EXPECT_STREQ(out, c.want);
        EXPECT_STREQ(buf, c.src);  // the source stays
    }
}

TEST(StringTrim, OverlapAndNull) {
    // A destination before the source copies forward safely.
    char buf[32] = "xx  abc  ";
    EXPECT_EQ(VLIBCStringTrim(buf + 2, buf, nullptr), 3);
    EXPECT_STREQ(buf, "abc");

    // Inside the source after its start, up to its NUL: refused, nothing written.
    for (size_t at : {1u, 3u, 4u}) {
        char text[] = "  ab";
        EXPECT_EQ(VLIBCStringTrim(text, text + at, nullptr), -1) << at;
        EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
        EXPECT_STREQ(text, "  ab");
        EXPECT_EQ(VLIBCStringTrimSpace(text, text + at), -1) << at;
    }
    EXPECT_EQ(VLIBCStringTrim(nullptr, buf, "/"), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

TEST(StringReplace, Table) {
    struct Case {
        const char *src;
        const char *old;
        const char *replacement;
        int cb;
        int result;
        const char *want;  // dst after the call
    };
    const Case cases[] = {
        {"hello world", "world", "there", 64, 1, "hello there"},
        {"aaa", "a", "bb", 64, 1, "bbaa"},  // first occurrence only
        {"abc", "", "X", 64, 1, "Xabc"},    // empty old matches at the start
        {"abc", "z", "X", 64, 0, "untouched"},
        {"abc", "b", "XY", 5, 1, "aXYc"},  // exact fit
        {"abc", "b", "XY", 4, -1, "untouched"},
        {"abc", "z", "XY", 4, -1, "untouched"},  // too small even when absent
        {"abc", "abc", "", 1, 1, ""},
        {"a\xC3\xA9z", "\xC3\xA9", "e", 64, 1, "aez"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.src) + " / " + c.old + " / " + c.replacement);
        char dst[64] = "untouched";
        EXPECT_EQ(VLIBCStringReplace(c.src, c.old, c.replacement, dst, c.cb), c.result);
        EXPECT_STREQ(dst, c.want);
        if (c.result < 0) {
            EXPECT_EQ(VLIBCErrGet(), ERR_BUF_TOO_SMALL);
        }
    }
}

TEST(StringReplace, InPlaceAndArguments) {
    char buf[16] = "a-b-c";
    EXPECT_EQ(VLIBCStringReplace(buf, "-", "--", nullptr, sizeof buf), 1);
    EXPECT_STREQ(buf, "a--b-c");
    // The replacement may be a piece of the text itself.
    EXPECT_EQ(VLIBCStringReplace(buf, "c", buf, nullptr, sizeof buf), 1);
    EXPECT_STREQ(buf, "a--b-a--b-c");
    EXPECT_EQ(VLIBCStringReplace(buf, "zz", "y", nullptr, sizeof buf), 0);
    EXPECT_STREQ(buf, "a--b-a--b-c");

    char dst[8];
    for (auto [src, old, rep] :
         {std::tuple<const char *, const char *, const char *>{nullptr, "a", "b"},
          {"a", nullptr, "b"},
          {"a", "a", nullptr}}) {
        EXPECT_EQ(VLIBCStringReplace(src, old, rep, dst, sizeof dst), -1);
        EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    }
}

TEST(StringCaseLower, Table) {
    const std::pair<const char *, const char *> cases[] = {
        {"ABC def", "abc def"},
        {"MiXeD-123_Z", "mixed-123_z"},
        {"\xC3\x84\xC3\x96 STRA\xC3\x9F"
         "E",
         "\xC3\x84\xC3\x96 stra\xC3\x9F"
         "e"},  // bytes outside ASCII unchanged
        {"", ""},
    };
    for (auto [src, want] : cases) {
        SCOPED_TRACE(src);
        const int need = static_cast<int>(std::strlen(src)) + 1;
        char dst[32];
        EXPECT_EQ(VLIBCStringCaseLower(src, dst, need), dst);  // exact fit
        EXPECT_STREQ(dst, want);
        if (need > 1) {
            EXPECT_EQ(VLIBCStringCaseLower(src, dst, need - 1), nullptr);
            EXPECT_EQ(VLIBCErrGet(), ERR_BUF_TOO_SMALL);
        }
        char in_place[32];
        std::strcpy(in_place, src);
        EXPECT_EQ(VLIBCStringCaseLower(in_place, nullptr, 0), in_place);
        EXPECT_STREQ(in_place, want);
    }
    char dst[8];
    EXPECT_EQ(VLIBCStringCaseLower("A", dst, -1), nullptr);
    EXPECT_EQ(VLIBCErrGet(), ERR_BUF_TOO_SMALL);
    EXPECT_EQ(VLIBCStringCaseLower(nullptr, dst, 8), nullptr);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}
