#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vorn::test {

namespace {

[[noreturn]] void Fail(const std::string &what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

PseudoTerminal::PseudoTerminal(std::string node, Attach attach)
    : node_(std::move(node)), attach_(attach) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        Fail("pseudo-terminal");
    const char *slave_name = ::ptsname(master_);
    if (!slave_name)
        Fail("ptsname");
    slave_ = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0)
        Fail("open " + std::string(slave_name));
    // A link or a bind mount: the kernel opens a slave only through its
    // devpts node.
    ::unlink(node_.c_str());
    if (attach_ == Attach::kLink) {
        if (::symlink(slave_name, node_.c_str()) != 0)
            Fail("symlink " + node_);
        return;
    }
    const int fd = ::open(node_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        Fail("create " + node_);
    ::close(fd);
    if (::mount(slave_name, node_.c_str(), nullptr, MS_BIND, nullptr) != 0)
        Fail("bind " + std::string(slave_name) + " over " + node_);
    // Raw: the bytes arrive as they were written.
    termios raw;
    if (::tcgetattr(slave_, &raw) != 0)
        Fail("tcgetattr");
    ::cfmakeraw(&raw);
    if (::tcsetattr(slave_, TCSANOW, &raw) != 0)
        Fail("tcsetattr");
}

PseudoTerminal::~PseudoTerminal() {
    if (attach_ == Attach::kBind)
        ::umount2(node_.c_str(), MNT_DETACH);
    ::unlink(node_.c_str());
    ::close(slave_);
    ::close(master_);
}

std::string PseudoTerminal::Read(int timeout_ms) {
    std::string got;
    pollfd pfd{master_, POLLIN, 0};
    int wait_ms = timeout_ms;
    while (::poll(&pfd, 1, wait_ms) > 0 && (pfd.revents & POLLIN)) {
        char buf[256];
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, static_cast<size_t>(n));
        wait_ms = 100;
    }
    return got;
}

}  // namespace vorn::test
