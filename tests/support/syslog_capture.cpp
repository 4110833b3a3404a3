#include "syslog_capture.h"

#include "internal/vlibi_scan.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <stdexcept>
#include <string_view>

namespace vorn::test {

namespace {

constexpr const char *kLogPath = "/dev/log";
constexpr std::string_view kMarker = "\x01syslog-capture-marker ";

sockaddr_un LogAddress() {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, kLogPath);
    return addr;
}

// "<PRI>Mmm dd hh:mm:ss TAG[PID]: message"
SyslogCapture::Line Parse(std::string_view raw) {
    SyslogCapture::Line line;
    if (raw.size() > 2 && raw[0] == '<') {
        size_t close_at = raw.find('>');
        line.priority = vlibi::ParseNumber<int>(raw.substr(1, close_at - 1)).value_or(-1);
        raw.remove_prefix(close_at + 1);
    }
    if (raw.size() > 16)
        raw.remove_prefix(16);
    size_t colon = raw.find(": ");
    if (colon != std::string_view::npos)
        raw.remove_prefix(colon + 2);
    line.message = std::string(raw);
    return line;
}

}  // namespace

SyslogCapture::SyslogCapture() {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0 || pipe2(stop_, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("syslog capture: ") + std::strerror(errno));
    int size = 8 << 20;
    setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    sockaddr_un addr = LogAddress();
    unlink(kLogPath);
    if (bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        throw std::runtime_error(std::string("bind /dev/log: ") + std::strerror(errno));
    chmod(kLogPath, 0666);
    reader_ = std::thread([this] { Receive(); });
}

SyslogCapture::~SyslogCapture() {
    if (write(stop_[1], "x", 1) < 0) {
    }
    reader_.join();
    close(stop_[0]);
    close(stop_[1]);
    close(fd_);
    unlink(kLogPath);
}

void SyslogCapture::Receive() {
    std::vector<char> buf(1 << 16);
    pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        for (;;) {
            ssize_t n = recv(fd_, buf.data(), buf.size(), MSG_DONTWAIT);
            if (n < 0)
                break;
            std::string_view raw(buf.data(), static_cast<size_t>(n));
            std::lock_guard<std::mutex> lock(mutex_);
            if (raw.substr(0, kMarker.size()) == kMarker) {
                ++markers_seen_;
                seen_.notify_all();
            } else {
                lines_.push_back(Parse(raw));
            }
        }
    }
}

std::vector<SyslogCapture::Line> SyslogCapture::Lines() {
    // A marker sent now arrives after everything sent before it.
    uint64_t marker = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        marker = ++markers_sent_;
    }
    int client = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr = LogAddress();
    const std::string text = std::string(kMarker) + std::to_string(marker);
    bool sent = client >= 0 && sendto(client, text.data(), text.size(), 0,
                                      reinterpret_cast<sockaddr *>(&addr), sizeof addr) >= 0;
    if (client >= 0)
        close(client);
    std::unique_lock<std::mutex> lock(mutex_);
    if (sent)
        seen_.wait_for(lock, std::chrono::seconds(30), [&] { return markers_seen_ >= marker; });
    return lines_;
}

std::vector<std::string> SyslogCapture::Messages() {
    std::vector<std::string> out;
    for (const Line &line : Lines())
        out.push_back(line.message);
    return out;
}

bool SyslogCapture::Contains(const std::string &regex) {
    std::regex re(regex);
    for (const Line &line : Lines())
        if (std::regex_search(line.message, re))
            return true;
    return false;
}

}  // namespace vorn::test
