#include "updater_reports.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "appliance.h"

namespace vorn::test {

namespace {

const std::string kProgress = "/tmp/update.progress";
const std::string kMessage = "/tmp/update.message";
const std::string kUpdateLog = "/var/log/vornupdate.log";

}  // namespace

std::optional<std::string> ProgressLine() {
    if (!Exists(kProgress))
        return std::nullopt;
    std::string line = ReadFile(kProgress);
    const size_t end = line.find_last_not_of(' ');
    EXPECT_GE(line.size() - (end + 1), 6u) << "[" << line << "]";
    line.erase(end + 1);
    return line;
}

std::optional<std::string> ExtraMessage() {
    if (!Exists(kMessage))
        return std::nullopt;
    static const std::regex extramsg(R"re(extramsg="(.*)")re");
    std::istringstream in(ReadFile(kMessage));
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, extramsg))
            return m[1];
    }
    return std::nullopt;
}

std::vector<std::string> UpdateLogTexts() {
    std::vector<std::string> texts;
    if (!Exists(kUpdateLog))
        return texts;
    static const std::regex stamped(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\t(.*))");
    std::istringstream in(ReadFile(kUpdateLog));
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
    for (const std::string &path : {kProgress, kUpdateLog, kMessage, std::string("/tmp/.dualhead"),
                                    std::string("/tmp/.not.dualhead")})
        ::unlink(path.c_str());
}

}  // namespace vorn::test
