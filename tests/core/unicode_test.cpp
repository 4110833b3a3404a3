#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <vlibc/err.h>
#include <vlibc/string.h>

namespace {

// UTF-8 spellings used below.
#define SHARP_S "\xC3\x9F"           // U+00DF
#define E_ACUTE "\xC3\xA9"           // U+00E9
#define COMBINING_ACUTE "\xCC\x81"   // U+0301
#define DOTLESS_I "\xC4\xB1"         // U+0131
#define DOTTED_CAP_I "\xC4\xB0"      // U+0130
#define LIGATURE_FFI "\xEF\xAC\x83"  // U+FB03, upper case "FFI"

char16_t *HeapUnits(size_t n) {
    return static_cast<char16_t *>(std::malloc(n * sizeof(char16_t)));
}

}  // namespace

TEST(UnicodeCaseCmp, Table) {
    struct Case {
        const char *a;
        const char *b;
        int want;
    };
    const Case cases[] = {
        {"abc", "ABC", 0},
        {"stra" SHARP_S "e", "STRASSE", 0},
        {"Stra" SHARP_S "e", "strasse", 0},
        {"\xCE\xB1\xCE\xB2\xCE\xB3", "\xCE\x91\xCE\x92\xCE\x93", 0},  // Greek
        {"\xD0\xBF\xD1\x80\xD0\xB8", "\xD0\x9F\xD0\xA0\xD0\x98", 0},  // Cyrillic
        {LIGATURE_FFI "x", "FFIX", 0},
        {E_ACUTE, "e" COMBINING_ACUTE, 0},  // precomposed or combined
        {E_ACUTE, "E", 1},                  // accents count
        {DOTLESS_I, "i", 0},                // both upper-case to I
        {DOTTED_CAP_I, "i", 1},
        {"a", "b", -1},
        {"b", "A", 1},
        {"file10", "file9", -1},  // no numeric ordering
        {"1", "a", -1},           // digits before letters
        {"_", "a", -1},           // punctuation before digits and letters
        {"", "", 0},
        {"", "a", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " <> " + c.b);
        EXPECT_EQ(VLIBCUnicodeUtf8StrCaseCmp(c.a, c.b), c.want);
        EXPECT_EQ(VLIBCUnicodeUtf8StrCaseCmp(c.b, c.a), -c.want);
    }
}

TEST(UnicodeCaseCmp, Errors) {
    const std::pair<const char *, const char *> malformed[] = {
        {"a", "\xFF"},
        {"\xC3", "a"},          // cut sequence
        {"\xED\xA0\x80", "a"},  // encoded surrogate
        {"ok", "\xC0\xAF"},     // overlong
    };
    for (auto [a, b] : malformed) {
        VLIBCErrSet(0, nullptr, 0);
        EXPECT_EQ(VLIBCUnicodeUtf8StrCaseCmp(a, b), -2);
        EXPECT_EQ(VLIBCErrGet(), ERR_UNICODE);
    }
    EXPECT_EQ(VLIBCUnicodeUtf8StrCaseCmp(nullptr, "a"), -2);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCUnicodeUtf8StrCaseCmp("a", nullptr), -2);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

TEST(UnicodeUtf8Upper, TableWithBufferSizes) {
    const std::pair<const char *, const char *> cases[] = {
        {"abc", "ABC"},
        {"stra" SHARP_S "e", "STRASSE"},  // one letter becomes two
        {LIGATURE_FFI, "FFI"},            // one unit becomes three
        {"\xC5\x89",
         "\xCA\xBC"
         "N"},  // U+0149 -> U+02BC N
        {DOTLESS_I " i", "I I"},
        {"e" COMBINING_ACUTE, "E" COMBINING_ACUTE},
        {"\xCF\x89mega 123", "\xCE\xA9MEGA 123"},
        {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},  // Deseret, outside the BMP
        {"ALREADY UPPER", "ALREADY UPPER"},
    };
    for (auto [src, want] : cases) {
        SCOPED_TRACE(src);
        const int len = static_cast<int>(std::strlen(want));
        EXPECT_EQ(VLIBCUnicodeUtf8StrUpper(src, nullptr, 0), len);  // size query

        char dst[64];
        std::memset(dst, '#', sizeof dst);
        EXPECT_EQ(VLIBCUnicodeUtf8StrUpper(src, dst, len + 1), len);  // exact fit
        EXPECT_STREQ(dst, want);

        // No room for the NUL: the length, and an empty text rather than a cut one.
        std::memset(dst, '#', sizeof dst);
        VLIBCErrSet(0, nullptr, 0);
        EXPECT_EQ(VLIBCUnicodeUtf8StrUpper(src, dst, len), len);
        EXPECT_STREQ(dst, "");
        EXPECT_EQ(VLIBCErrGet(), 0u);
    }
}

TEST(UnicodeUtf8Upper, EmptyAndErrors) {
    char dst[4] = "xyz";
    EXPECT_EQ(VLIBCUnicodeUtf8StrUpper("", dst, sizeof dst), 0);
    EXPECT_STREQ(dst, "");
    EXPECT_EQ(VLIBCUnicodeUtf8StrUpper("", nullptr, 0), 0);

    struct Case {
        const char *src;
        char *dst;
        int cb;
        uint32_t code;
    } cases[] = {
        {nullptr, dst, 4, ERR_BAD_PARAM},      {"a", dst, -1, ERR_BAD_PARAM},
        {"a", nullptr, 4, ERR_BAD_PARAM},      {"a\xFF", dst, 4, ERR_UNICODE},
        {"\xE2\x82", nullptr, 0, ERR_UNICODE},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(VLIBCUnicodeUtf8StrUpper(c.src, c.dst, c.cb), -1);
        EXPECT_EQ(VLIBCErrGet(), c.code);
    }
}

TEST(UnicodeUtf16Upper, GrowsUntilTheResultIsTerminated) {
    struct Case {
        const char16_t *src;
        int cap;
        const char16_t *want;
    };
    const Case cases[] = {
        {u"abc", 4, u"ABC"},     // fits with its NUL
        {u"\uFB03", 3, u"FFI"},  // exactly fills: no NUL, so it grows
        {u"\uFB03", 1, u"FFI"}, {u"\u00DF\u00DF", 2, u"SSSS"}, {u"", 1, u""},
    };
    for (const Case &c : cases) {
        char16_t *buf = HeapUnits(static_cast<size_t>(c.cap));
        const int len = static_cast<int>(std::char_traits<char16_t>::length(c.want));
        EXPECT_EQ(VLIBCUnicodeUtf16StrUpper(c.src, &buf, c.cap), len);
        EXPECT_EQ(std::u16string(buf), std::u16string(c.want));  // reads up to the NUL
        std::free(buf);
    }
}

TEST(UnicodeUtf16Upper, BadArguments) {
    char16_t *buf = HeapUnits(4);
    char16_t *none = nullptr;
    EXPECT_EQ(VLIBCUnicodeUtf16StrUpper(nullptr, &buf, 4), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCUnicodeUtf16StrUpper(u"a", nullptr, 4), -1);
    EXPECT_EQ(VLIBCUnicodeUtf16StrUpper(u"a", &none, 4), -1);
    EXPECT_EQ(VLIBCUnicodeUtf16StrUpper(u"a", &buf, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    std::free(buf);
}

TEST(UnicodeCollator, OpenedOnceForAllThreads) {
    std::vector<UCollator *> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = VLIBCUnicodeOpenCollator(); });
    for (auto &t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    for (UCollator *c : seen)
        EXPECT_EQ(c, seen[0]);
    EXPECT_EQ(VLIBCUnicodeOpenCollator(), seen[0]);
}
