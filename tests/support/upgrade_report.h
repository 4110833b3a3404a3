// What a run of the updater reports in its files: the progress line and the
// update log, read back the way the appliance's other programs read them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorn::test {

inline const std::string kProgressFile = "/tmp/update.progress";
inline const std::string kUpdateLogFile = "/var/log/vornupdate.log";
inline const std::string kMessageFile = "/tmp/update.message";

// The progress file up to its blanks (a line is written over the start of
// the previous one, whose rest the blanks cover); none when there is no file.
// A line with fewer than six trailing blanks is a test failure.
std::optional<std::string> ProgressLine();

// The texts of the update log, each line checked for its time stamp.
std::vector<std::string> UpdateLogTexts();

}  // namespace vorn::test
