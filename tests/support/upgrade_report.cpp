#include "upgrade_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "appliance.h"

namespace vorn::test {

std::optional<std::string> ProgressLine() {
    if (!Exists(kProgressFile))
        return std::nullopt;
    std::string line = ReadFile(kProgressFile);
    const size_t end = line.find_last_not_of(' ');
    const size_t kept = end == std::string::npos ? 0 : end + 1;
    EXPECT_GE(line.size() - kept, 6u) << "[" << line << "]";
    line.erase(kept);
    return line;
}

std::vector<std::string> UpdateLogTexts() {
    std::vector<std::string> texts;
    if (!Exists(kUpdateLogFile))
        return texts;
    static const std::regex stamped(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\t(.*))");
    std::istringstream in(ReadFile(kUpdateLogFile));
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, stamped))
            texts.push_back(m[1]);
        else
            ADD_FAILURE() << "update log line without its stamp: " << line;
    }
    return texts;
}

std::string RegexEscaped(std::string_view text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(std::string(text), special, R"(\$&)");
}

std::string DriverLine(std::string_view text) {
    return "updater\\.cpp:\\d+ " + RegexEscaped(text);
}

std::string Joined(const std::vector<std::string> &messages) {
    std::string text;
    for (const std::string &line : messages)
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

size_t CountMatches(const std::vector<std::string> &messages, const std::string &pattern) {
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
