// Syslog messages in tests: the driver's lines as patterns, and checks of
// which messages came and in which order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::test {

// `text` as a regular expression that matches exactly that text.
std::string Escaped(std::string_view text);

// A syslog line of the driver ("updater.cpp:<line> <text>") with this text.
std::string DriverLine(std::string_view text);

// One message a line, indented, for failure output.
std::string Joined(const std::vector<std::string> &lines);

// The patterns match whole messages, in this order, with others between;
// a failure of the test otherwise.
void ExpectInOrder(const std::vector<std::string> &messages,
                   const std::vector<std::string> &patterns);

// How many messages the pattern matches whole.
size_t CountMatching(const std::vector<std::string> &messages, const std::string &pattern);

// True when the pattern matches within some message.
bool AnyMatch(const std::vector<std::string> &messages, const std::string &pattern);

}  // namespace vorn::test
