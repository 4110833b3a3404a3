// A program for the priority tests: reports its own nice value, I/O priority
// and oom_score_adj as "<nice> <ioprio> <oom_score_adj>" lines.
//   priority-report --as NAME MODE...  runs again with NAME as its argv[0]
//   priority-report wrap          before, inside the raise, after it
//   priority-report early         the same, the raise left by an early return
//   priority-report set IOPRIO    HASetPriority(0, IOPRIO, ...), then one line
//   priority-report interface-set before and after HAConfInterfaceSet("eth2", ...)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <vornha/ha.h>

#include "ha_priority_raise.h"

namespace {

void Report() {
    int oom = 0;
    std::ifstream("/proc/self/oom_score_adj") >> oom;
    std::printf("%d %ld %d\n", getpriority(PRIO_PROCESS, 0), syscall(SYS_ioprio_get, 1, getpid()),
                oom);
    std::fflush(stdout);
}

int Wrapped() {
    return vornha::WithRaisedPriority([] {
        Report();
        return 0;
    });
}

int EarlyReturn(int rounds) {
    const vornha::PriorityRaise raise;
    for (int i = 0; i < rounds; ++i) {
        Report();
        if (i == 0)
            return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--as") == 0) {
        // Run again with the given program name in argv[0].
        execv("/proc/self/exe", argv + 2);
        return 127;
    }
    if (argc < 2)
        return 2;
    const std::string mode = argv[1];
    if (mode == "set" && argc == 3) {
        HASetPriority(0, static_cast<int>(std::strtol(argv[2], nullptr, 0)), INT_MIN, INT_MIN);
        Report();
        return 0;
    }
    Report();
    if (mode == "interface-set")
        HAConfInterfaceSet("eth2", "10.0.2.1", "255.255.0.0", 1);
    else if (mode == "wrap")
        Wrapped();
    else if (mode == "early")
        EarlyReturn(3);
    else
        return 2;
    Report();
    return 0;
}
