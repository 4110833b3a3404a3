#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string_view>

#include "internal/vlibi_scan.h"

namespace {

using vlibi::ScanResult;

TEST(ScanInt, ReadsTheLeadingNumberAndRefusesWhatDoesNotFit) {
    struct Case {
        std::string_view text;
        ScanResult result;
        long long value;
        std::string_view rest;
    };
    const Case cases[] = {
        {" \t42 tail", ScanResult::kOk, 42, " tail"},
        {"+7", ScanResult::kOk, 7, ""},
        {"-2147483648x", ScanResult::kOk, INT_MIN, "x"},
        {"2147483647", ScanResult::kOk, INT_MAX, ""},
        {"2147483648", ScanResult::kOutOfRange, 0, "2147483648"},
        {"-2147483649", ScanResult::kOutOfRange, 0, "-2147483649"},
        {"99999999999999999999999", ScanResult::kOutOfRange, 0, "99999999999999999999999"},
        {"", ScanResult::kNoNumber, 0, ""},
        {"  - 1", ScanResult::kNoNumber, 0, "  - 1"},
        {"x1", ScanResult::kNoNumber, 0, "x1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string_view text = c.text;
        int value = 0;
        EXPECT_EQ(vlibi::ScanInt(text, value), c.result);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(text, c.rest);
    }
}

TEST(ScanInt, WideAndUnsignedTypes) {
    std::string_view text = "-9223372036854775808";
    int64_t wide = 0;
    EXPECT_EQ(vlibi::ScanInt(text, wide), ScanResult::kOk);
    EXPECT_EQ(wide, INT64_MIN);
    text = "-1";
    unsigned int u = 5;
    EXPECT_EQ(vlibi::ScanInt(text, u), ScanResult::kOutOfRange);
    EXPECT_EQ(u, 5u);
    text = "4294967295";
    EXPECT_EQ(vlibi::ScanInt(text, u), ScanResult::kOk);
    EXPECT_EQ(u, 4294967295u);
}

TEST(ScanSaturated, ReadsAsStrtolDoes) {
    EXPECT_EQ(vlibi::ScanSaturated<int>("25556\n"), 25556);
    EXPECT_EQ(vlibi::ScanSaturated<int>("\"7\""), 0);
    EXPECT_EQ(vlibi::ScanSaturated<int>(""), 0);
    EXPECT_EQ(vlibi::ScanSaturated<int>(" 99999999999"), INT_MAX);
    EXPECT_EQ(vlibi::ScanSaturated<int>(" -99999999999"), INT_MIN);
    EXPECT_EQ(vlibi::ScanSaturated<int64_t>("5000000000"), 5000000000LL);
}

TEST(ParseNumber, TakesOnlyTheWholeText) {
    EXPECT_EQ(vlibi::ParseNumber<int>("15"), 15);
    EXPECT_EQ(vlibi::ParseNumber<unsigned>("fd", 16), 0xfdu);
    EXPECT_EQ(vlibi::ParseNumber<int>("15 "), std::nullopt);
    EXPECT_EQ(vlibi::ParseNumber<int>(""), std::nullopt);
    EXPECT_EQ(vlibi::ParseNumber<int>("+1"), std::nullopt);
    EXPECT_EQ(vlibi::ParseNumber<unsigned>("-1"), std::nullopt);
    EXPECT_EQ(vlibi::ParseNumber<int>("2147483648"), std::nullopt);
}

}  // namespace
