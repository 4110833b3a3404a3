#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include <vlibc/wait.h>

namespace {

std::atomic<VLIBCWaitFunc> g_wait{nullptr};

uint64_t MonotonicMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u +
           static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// Through sleep(3) and usleep(3) by name: the built program's tests preload
// replacements of exactly these two, which return at once. sleep(3) reports
// an interruption only through errno (its count of seconds left is cut), so
// an interrupted wait goes on from the deadline.
void RealWait(uint64_t usec) {
    const uint64_t deadline = MonotonicMicroseconds() + usec;
    for (uint64_t left = usec; left > 0;) {
        errno = 0;
        if (left >= 1000000u) {
            const unsigned whole = static_cast<unsigned>(left / 1000000u);
            if (::sleep(whole) == 0 && errno != EINTR) {
                left -= uint64_t{whole} * 1000000u;
                continue;
            }
        } else if (::usleep(static_cast<useconds_t>(left)) == 0 || errno != EINTR) {
            return;
        }
        const uint64_t now = MonotonicMicroseconds();
        left = now >= deadline ? 0 : deadline - now;
    }
}

}  // namespace

void VLIBCWaitMicroseconds(uint64_t usec) {
    if (VLIBCWaitFunc wait = g_wait.load())
        wait(usec);
    else
        RealWait(usec);
}

VLIBCWaitFunc VLIBCWaitSet(VLIBCWaitFunc wait) {
    return g_wait.exchange(wait);
}
