// Running a program of the system while the test keeps receiving its syslog
// lines, and looking at the program in its last moment.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "appliance.h"

namespace vorn::test {

// RunProgram while `log` keeps receiving on a thread of its own: the socket
// queues only a few datagrams (10), and a program that sends more than that
// would otherwise wait for the test for ever. `log` is not used by anyone
// else meanwhile.
RunResult RunLogged(const std::vector<std::string> &argv, SyslogCapture &log,
                    const RunOptions &options = {});

// Adds `library` to the libraries preloaded into the runs given `options`
// (LD_PRELOAD there), after those already set.
void Preload(RunOptions &options, const std::string &library);

// Runs of a built program in which sleep() and usleep() return at once: the
// waits it asked for are recorded instead, in order.
class RecordedSleeps {
  public:
    RecordedSleeps();
    RecordedSleeps(const RecordedSleeps &) = delete;
    RecordedSleeps &operator=(const RecordedSleeps &) = delete;
    // Makes the runs given `options` record their sleeps here.
    void Apply(RunOptions &options) const;
    // The sleep() calls, in seconds.
    std::vector<unsigned> Seconds() const;
    // Every wait, sleep() and usleep() alike, in microseconds.
    std::vector<uint64_t> Microseconds() const;

  private:
    std::string record_;
};

// A program seen as it ends, after its last instruction and before the
// kernel takes its process apart.
struct ExitView {
    int status = -1;  // exit status, or 128 + signal
    std::string cwd;  // its working directory
    // What its open descriptors name ("/dev/null", "socket:[...]", a path).
    std::vector<std::string> fds;
};

// Runs `argv` (standard streams on /dev/null) as a traced child that is
// looked at in its exit stop, with `log` receiving meanwhile.
ExitView RunToExit(const std::vector<std::string> &argv, SyslogCapture &log,
                   const RunOptions &options = {});

}  // namespace vorn::test
