#include "log_match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace vorn::test {

std::string Escaped(std::string_view text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(std::string(text), special, R"(\$&)");
}

std::string DriverLine(std::string_view text) {
    return "updater\\.cpp:\\d+ " + Escaped(text);
}

std::string Joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines)
        text += "  " + line + "\n";
    return text;
}

void ExpectInOrder(const std::vector<std::string> &messages,
                   const std::vector<std::string> &patterns) {
    auto at = messages.begin();
    for (const std::string &pattern : patterns) {
        const std::regex re(pattern);
        at = std::find_if(at, messages.end(),
                          [&](const std::string &m) { return std::regex_match(m, re); });
        if (at == messages.end()) {
            ADD_FAILURE() << "no message " << pattern << " (in order) among:\n" << Joined(messages);
            return;
        }
        ++at;
    }
}

size_t CountMatching(const std::vector<std::string> &messages, const std::string &pattern) {
    const std::regex re(pattern);
    return static_cast<size_t>(std::count_if(
        messages.begin(), messages.end(), [&](const auto &m) { return std::regex_match(m, re); }));
}

bool AnyMatch(const std::vector<std::string> &messages, const std::string &pattern) {
    const std::regex re(pattern);
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string &m) { return std::regex_search(m, re); });
}

}  // namespace vorn::test
