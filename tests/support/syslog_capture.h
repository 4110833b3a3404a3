// Receives what this process and its children send to syslog, through a
// datagram socket bound at /dev/log inside the sandbox.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vorn::test {

class SyslogCapture {
  public:
    struct Line {
        int priority = 0;  // facility | level
        std::string message;
    };
    SyslogCapture();
    SyslogCapture(const SyslogCapture &) = delete;
    SyslogCapture &operator=(const SyslogCapture &) = delete;
    ~SyslogCapture();

    // Everything sent so far, in arrival order (kept across calls).
    std::vector<Line> Lines();
    std::vector<std::string> Messages();
    // True when some message matches the ECMAScript regular expression.
    bool Contains(const std::string &regex);

  private:
    void Receive();

    int fd_ = -1;
    int stop_[2] = {-1, -1};
    std::mutex mutex_;
    std::condition_variable seen_;
    std::vector<Line> lines_;
    uint64_t markers_sent_ = 0;
    uint64_t markers_seen_ = 0;
    // Queued datagrams count against their sender's buffer until read, so a
    // program that logs much would block: a thread reads them as they come.
    std::thread reader_;
};

}  // namespace vorn::test
