#include <sys/resource.h>
#include <sys/wait.h>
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

void KeepOnlyPath() {
    const char *path = std::getenv("PATH");
    const bool had_path = path != nullptr;
    const std::string saved = had_path ? path : "";
    ::clearenv();
    if (had_path)
        ::setenv("PATH", saved.c_str(), 1);
}

// The middle process of a detached start ends here; only the grandchild
// returns.
void Detach() {
    pid_t pid = ::fork();
    if (pid < 0) {
        VLIBC_LOG_ERR("Failed to fork(). errno=[%d/%m]", errno);
        ::_exit(255);
    }
    if (pid > 0)
        ::_exit(0);
    ::usleep(1);
}

void SetUpChild(int flags) {
    if (flags & PROC_FORK_NICE0)
        ::setpriority(PRIO_PROCESS, 0, 0);
    if (flags & PROC_FORK_PATH_ENV_ONLY)
        KeepOnlyPath();
    if (flags & (PROC_FORK_CLOSE_LOCKS | PROC_FORK_CLOSE_FDS))
        VLIBIFileLockTableCloseAll();
    if (flags & PROC_FORK_NULL_STDIO)
        vlibi::NullStdio();
    if (flags & PROC_FORK_CLOSE_FDS)
        vlibi::CloseDescriptorsFrom3();
    if (flags & PROC_FORK_DAEMON)
        Detach();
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
pid_t WaitForMiddle(pid_t pid) {
    int status = 0;
    const int err = vlibi::WaitChild(pid, status);
    if (err == ECHILD)
        return 1;
    if (err == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return 1;
    VLIBC_ERR_SET(ERR_FORK);
    return -1;
}

}  // namespace

pid_t VLIBCProcForkEx(int flags) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        VLIBC_ERR_SET(ERR_FORK);
        return -1;
    }
    if (pid == 0) {
        SetUpChild(flags);
        return 0;
    }
    if (flags & PROC_FORK_DAEMON)
        return WaitForMiddle(pid);
    return pid;
}
