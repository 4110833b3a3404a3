/*
 * Reads back the files a run leaves at fixed paths, and deletes them between runs. An absent file
 * gives an empty result, while a malformed line is reported as a test failure and reading
 * continues.
 */
#include "updater_reports.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "appliance.h"

namespace vorn::test {

std::optional<std::string> ProgressLine() {
    if (!Exists(kProgressFile))
        return std::nullopt;
    std::string line = ReadFile(kProgressFile);
    const size_t end = line.find_last_not_of(' ');
    // For a file of blanks alone the search gives npos, and npos + 1 wraps to 0, so the line
    // becomes empty.
    EXPECT_GE(line.size() - (end + 1), 6u) << "[" << line << "]";
    line.erase(end + 1);
    return line;
}

std::optional<std::string> ExtraMessage() {
    if (!Exists(kMessageFile))
        return std::nullopt;
    static const std::regex extramsg(R"re(extramsg="(.*)")re");
    std::istringstream in(ReadFile(kMessageFile));
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        // The whole line must match, and the first such line wins. The greedy group runs to the
        // last quote, so quotes inside the value are kept.
        if (std::regex_match(line, m, extramsg))
            return m[1];
    }
    return std::nullopt;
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

void ForgetLastRun() {
    // Without this a run that writes nothing would be judged by the files of the run before.
    for (const std::string &path :
         {kProgressFile, kUpdateLogFile, kMessageFile, std::string("/tmp/.dualhead"),
          std::string("/tmp/.not.dualhead")})
        ::unlink(path.c_str());
}

}  // namespace vorn::test
