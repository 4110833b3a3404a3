/*
 * Reads the progress line and the update log from their fixed paths, treating an absent file as no
 * report and a malformed one as a test failure.
 */
#include "upgrade_report.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "appliance.h"

namespace vorn::test {

std::optional<std::string> ProgressLine() {
    if (!Exists(kProgressFile))
        return std::nullopt;
    std::string line = ReadFile(kProgressFile);
    const size_t end = line.find_last_not_of(' ');
    // A file of blanks alone has nothing to keep, so all of it counts as padding and the result is
    // an empty string.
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
        // The stamp must end in a tab, and only the text behind it is returned.
        if (std::regex_match(line, m, stamped))
            texts.push_back(m[1]);
        else
            ADD_FAILURE() << "update log line without its stamp: " << line;
    }
    return texts;
}

}  // namespace vorn::test
