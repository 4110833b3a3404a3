// Preloaded into the programs that tests run: sleep() and usleep() return at
// once and append what was asked for to the file named by VORN_SLEEP_RECORD
// (seconds as "<n>", microseconds as "<n>us"), so a test sees a program's
// waits without spending them.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

void Record(const char *line, int n) {
    const char *record = std::getenv("VORN_SLEEP_RECORD");
    if (!record || n <= 0)
        return;
    const int fd = ::open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (::write(fd, line, static_cast<size_t>(n)) != n)
        std::fputs("sleep record: short write\n", stderr);
    ::close(fd);
}

}  // namespace

extern "C" unsigned int sleep(unsigned int seconds) {
    char line[16];
    Record(line, std::snprintf(line, sizeof line, "%u\n", seconds));
    return 0;
}

extern "C" int usleep(useconds_t usec) {
    char line[24];
    Record(line, std::snprintf(line, sizeof line, "%uus\n", static_cast<unsigned>(usec)));
    return 0;
}
