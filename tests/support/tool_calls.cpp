/*
 * Writes shell scripts in place of tools; each script first appends its call to one log file and
 * then picks its exit by the first argument. Calls reads that log back, one line per call.
 */
#include "tool_calls.h"

#include <cctype>
#include <sstream>
#include <stdexcept>

#include "appliance.h"

namespace vorn::test {

namespace {

constexpr char kLog[] = "/run/tool-calls.log";

// The words go into the script unquoted.
void CheckWord(const std::string &word) {
    // An empty word passes, as the key for a call without arguments needs. The cast matters
    // because isalnum is undefined for negative values.
    for (char c : word) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.')
            throw std::invalid_argument("not a plain word: " + word);
    }
}

std::string Answer(int code) {
    return code < 0 ? "kill -" + std::to_string(-code) + " $$" : "exit " + std::to_string(code);
}

}  // namespace

// The log is one fixed file, so constructing another ToolCalls also drops the calls noted for
// earlier ones.
ToolCalls::ToolCalls() {
    Clear();
}

void ToolCalls::Add(const std::string &path, const std::map<std::string, int> &answers,
                    int otherwise) {
    // The expansion adds a blank and the arguments only if there is a first argument, so a bare
    // call logs the path alone.
    std::string script = "printf '%s\\n' \"$0${1+ $*}\" >> " + std::string(kLog) + "\n";
    script += "case \"$1\" in\n";
    for (const auto &[arg, code] : answers) {
        CheckWord(arg);
        script += "\"" + arg + "\") " + Answer(code) + " ;;\n";
    }
    // Reached only when no listed answer ended the script; -9 becomes "kill -9 $$", the shell
    // killing itself.
    script += "esac\n" + Answer(otherwise);
    StandIn(path, "", 0, script);
}

std::vector<std::string> ToolCalls::Calls() const {
    std::vector<std::string> calls;
    std::istringstream in(ReadFile(kLog));
    for (std::string line; std::getline(in, line);)
        calls.push_back(line);
    return calls;
}

void ToolCalls::Clear() {
    WriteFile(kLog, "");
}

}  // namespace vorn::test
