// syslog-tap: receives what programs send to syslog through the datagram
// socket at /dev/log and prints each message on a line of standard output,
// until SIGTERM or SIGINT. The appliance sandbox has no syslog daemon; the
// main-job command shows with it what the updater logged.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnStop(int) {
    g_stop = 1;
}

// "<PRI>Mmm dd hh:mm:ss TAG[PID]: message" without its priority, and
// without the line end that some senders add.
void Print(std::string_view raw) {
    if (raw.size() > 2 && raw[0] == '<') {
        const size_t close = raw.find('>');
        if (close != std::string_view::npos)
            raw.remove_prefix(close + 1);
    }
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\0'))
        raw.remove_suffix(1);
    std::fwrite(raw.data(), 1, raw.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    const char *path = argc > 1 ? argv[1] : "/dev/log";
    sockaddr_un addr{};
    if (std::strlen(path) >= sizeof addr.sun_path) {
        std::fprintf(stderr, "syslog-tap: path too long: %s\n", path);
        return 2;
    }
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        std::perror("syslog-tap: socket");
        return 1;
    }
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path);
    ::unlink(path);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        std::fprintf(stderr, "syslog-tap: bind %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    ::chmod(path, 0666);

    struct sigaction stop {};
    stop.sa_handler = OnStop;  // no SA_RESTART: the wait for a message ends
    ::sigaction(SIGTERM, &stop, nullptr);
    ::sigaction(SIGINT, &stop, nullptr);

    static char buf[65536];
    while (!g_stop) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n >= 0)
            Print(std::string_view(buf, static_cast<size_t>(n)));
        else if (errno != EINTR)
            break;
    }
    // What was sent before the stop is still printed.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) >= 0;)
        Print(std::string_view(buf, static_cast<size_t>(n)));
    ::close(fd);
    ::unlink(path);
    return 0;
}
