// Names of the cases of a parameterised test: the row's `name`, with every
// character that a test name cannot hold made "_".
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

namespace vorn::test {

inline std::string CaseName(std::string_view text) {
    std::string name;
    for (char c : text)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

// For INSTANTIATE_TEST_SUITE_P, for rows with a `name`.
struct RowName {
    template <class Row>
    std::string operator()(const testing::TestParamInfo<Row> &info) const {
        return CaseName(info.param.name);
    }
};

}  // namespace vorn::test
