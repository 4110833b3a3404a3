#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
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

PseudoTerminal::PseudoTerminal(std::string node) : node_(std::move(node)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        Fail("pseudo-terminal");
    const char *slave_name = ::ptsname(master_);
    if (!slave_name)
        Fail("ptsname");
    slave_ = ::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0)
        Fail("open " + std::string(slave_name));
    // A link: the kernel opens a slave only through its devpts node.
    ::unlink(node_.c_str());
    if (::symlink(slave_name, node_.c_str()) != 0)
        Fail("symlink " + node_);
}

PseudoTerminal::~PseudoTerminal() {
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
