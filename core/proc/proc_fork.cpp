#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <vlibc/err.h>
#include <vlibc/lock.h>
#include <vlibc/proc.h>

#include "internal/vlibi_proc.h"

namespace {

// Everything the child's set-up steps need is made here, before the fork:
// between fork and exec the child only assigns and calls the kernel. In a
// process with threads, another thread may hold the allocator's or the
// environment's lock at the fork, and the child would wait for it for good.
// Per thread, since the forking thread is the one that goes on in the child.
thread_local std::string t_pathEntry;
thread_local char *t_pathOnlyEnv[2];
// The middle process of a detached start tells a failed second fork's errno
// here, for the caller to log.
struct DetachReport {
    int read = -1;
    int write = -1;
};

void PreparePathOnly() {
    const char *path = std::getenv("PATH");
    t_pathOnlyEnv[1] = nullptr;
    if (!path) {
        t_pathOnlyEnv[0] = nullptr;
        return;
    }
    t_pathEntry = std::string("PATH=") + path;
    t_pathOnlyEnv[0] = t_pathEntry.data();
}

// The middle process of a detached start ends here; only the grandchild
// returns.
void Detach(const DetachReport &report) {
    pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        if (report.write >= 0 && ::write(report.write, &err, sizeof err) != sizeof err) {
            // the caller logs what it can
        }
        ::_exit(255);
    }
    if (pid > 0)
        ::_exit(0);
    if (report.read >= 0)
        ::close(report.read);
    if (report.write >= 0)
        ::close(report.write);
    ::usleep(1);
}

void SetUpChild(int flags, const DetachReport &report) {
    if (flags & PROC_FORK_NICE0)
        ::setpriority(PRIO_PROCESS, 0, 0);
    if (flags & PROC_FORK_PATH_ENV_ONLY)
        environ = t_pathOnlyEnv;
    if (flags & (PROC_FORK_CLOSE_LOCKS | PROC_FORK_CLOSE_FDS))
        VLIBIFileLockTableCloseAll();
    if (flags & PROC_FORK_NULL_STDIO)
        vlibi::NullStdio();
    if (flags & PROC_FORK_CLOSE_FDS)
        vlibi::CloseDescriptorsFrom3();
    if (flags & PROC_FORK_DAEMON)
        Detach(report);
    if (flags & PROC_FORK_SETSID)
        ::setsid();
    if (flags & PROC_FORK_CHDIR_ROOT) {
        if (::chdir("/") != 0) {
            // carries on in the directory it has
        }
    }
}

// The middle process of a detached start: 1 when it ended with 0. A middle
// process reaped elsewhere cannot be judged and counts as started.
pid_t WaitForMiddle(pid_t pid, const DetachReport &report) {
    const vlibi::ChildEnd end = vlibi::WaitForChild(pid);
    if (end.ReapedElsewhere() || end.ExitCode() == 0)
        return 1;
    int forkErr = 0;
    if (report.read >= 0 && ::read(report.read, &forkErr, sizeof forkErr) == sizeof forkErr) {
        errno = forkErr;
        VLIBC_LOG_ERR("Failed to fork(). errno=[%d/%m]", forkErr);
    }
    VLIBC_ERR_SET(ERR_FORK);
    return -1;
}

}  // namespace

pid_t VLIBCProcForkEx(int flags) {
    if (flags & PROC_FORK_PATH_ENV_ONLY)
        PreparePathOnly();
    DetachReport report;
    int ends[2];
    if ((flags & PROC_FORK_DAEMON) && ::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0)
        report = {ends[0], ends[1]};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        SetUpChild(flags, report);
        return 0;
    }
    if (report.write >= 0)
        ::close(report.write);
    report.write = -1;
    pid_t result = pid;
    if (pid < 0)
        VLIBC_ERR_SET(ERR_FORK);
    else if (flags & PROC_FORK_DAEMON)
        result = WaitForMiddle(pid, report);
    if (report.read >= 0)
        ::close(report.read);
    return pid < 0 ? -1 : result;
}
