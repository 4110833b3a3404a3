// What a run of the updater reports: its progress line, its update log and
// its syslog lines, read back the way the appliance's other programs read
// them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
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

// `text` with the characters that a regular expression treats specially
// escaped.
std::string RegexEscaped(std::string_view text);

// A pattern for a syslog message of the driver ("updater.cpp:<line> text").
std::string DriverLine(std::string_view text);

// The messages, one per line, for failure output.
std::string Joined(const std::vector<std::string> &messages);

// Fails the test unless every pattern matches a whole message, in this order,
// with other messages between them.
void ExpectInOrder(const std::vector<std::string> &messages,
                   const std::vector<std::string> &patterns);

// The number of messages that `pattern` matches whole.
size_t CountMatches(const std::vector<std::string> &messages, const std::string &pattern);

// True when `pattern` is found in some message.
bool AnyMatch(const std::vector<std::string> &messages, const std::string &pattern);

}  // namespace vorn::test
