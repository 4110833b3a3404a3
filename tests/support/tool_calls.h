// Stand-in tools that answer by their first argument and note every call in
// one log shared by all of them, so that a test sees which tools ran, with
// which arguments, in which order.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vorn::test {

class ToolCalls {
  public:
    // Starts an empty log.
    ToolCalls();

    // An executable at `path` (replacing what is there) that exits with
    // answers[first argument] ("" for a call without arguments), else with
    // `otherwise`. A negative answer -N makes the tool die of signal N.
    // Arguments are plain words (letters, digits, "-", "_", ".").
    void Add(const std::string &path, const std::map<std::string, int> &answers, int otherwise = 0);

    // "<path> <arguments>" of every call since the start or the last Clear.
    std::vector<std::string> Calls() const;
    void Clear();
};

}  // namespace vorn::test
