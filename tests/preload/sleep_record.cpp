// Preloaded into the programs that tests run: sleep() returns at once and
// appends the seconds asked for to the file named by VORN_SLEEP_RECORD, so a
// test sees a program's waits without spending them.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

extern "C" unsigned int sleep(unsigned int seconds) {
    const char *record = std::getenv("VORN_SLEEP_RECORD");
    if (!record)
        return 0;
    const int fd = ::open(record, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    char line[16];
    const int n = std::snprintf(line, sizeof line, "%u\n", seconds);
    if (n > 0 && ::write(fd, line, static_cast<size_t>(n)) != n)
        std::fputs("sleep record: short write\n", stderr);
    ::close(fd);
    return 0;
}
