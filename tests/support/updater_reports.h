// What a run of the updater left for the rest of the appliance: the progress
// file, the message file and the update log.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vorn::test {

inline const std::string kProgressFile = "/tmp/update.progress";
inline const std::string kMessageFile = "/tmp/update.message";
inline const std::string kUpdateLogFile = "/var/log/vornupdate.log";

// The sentence of a successful run, in syslog and in the update log.
inline const std::string kDone =
    "Congratulations!! The update has been completed!! Do configupdate when next bootup.";

// The progress file up to its blanks (a line is written over the start of the
// previous one, whose rest the blanks cover); none when there is no file. A
// line without its six blanks fails the test.
std::optional<std::string> ProgressLine();

// The value of "extramsg" in the message file, without its quotes; none when
// the file or the key is absent.
std::optional<std::string> ExtraMessage();

// The texts of the update log, each line checked for its time stamp.
std::vector<std::string> UpdateLogTexts();

// Removes what one run leaves behind before the next: the three files and
// the dual-head markers.
void ForgetLastRun();

}  // namespace vorn::test
