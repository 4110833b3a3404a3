#include <signal.h>

#include <cerrno>
#include <cstdarg>
#include <vector>

#include <vlibc/err.h>
#include <vlibc/proc.h>

#include "internal/vlibi_proc.h"

namespace {

// For the length of a call, children must stay waitable: a SIGCHLD action
// with SA_NOCLDWAIT, or one that ignores SIGCHLD (the same in effect, and
// inherited from whoever started the program), would have the kernel reap
// them, and their failures would go unseen. The action is put back after.
class WaitableChildren {
  public:
    WaitableChildren() {
        struct sigaction action {};
        if (::sigaction(SIGCHLD, nullptr, &action) != 0)
            return;
        const bool noWait = (action.sa_flags & SA_NOCLDWAIT) != 0;
        const bool ignored = !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_IGN;
        if (!noWait && !ignored)
            return;
        action.sa_flags &= ~SA_NOCLDWAIT;
        if (ignored)
            action.sa_handler = SIG_DFL;
        if (::sigaction(SIGCHLD, &action, nullptr) != 0)
            return;
        removedNoWait_ = noWait;
        removedIgnore_ = ignored;
    }
    WaitableChildren(const WaitableChildren &) = delete;
    WaitableChildren &operator=(const WaitableChildren &) = delete;
    ~WaitableChildren() {
        if (!removedNoWait_ && !removedIgnore_)
            return;
        const int savedErrno = errno;
        struct sigaction action {};
        if (::sigaction(SIGCHLD, nullptr, &action) == 0) {
            if (removedNoWait_)
                action.sa_flags |= SA_NOCLDWAIT;
            if (removedIgnore_ && !(action.sa_flags & SA_SIGINFO) && action.sa_handler == SIG_DFL)
                action.sa_handler = SIG_IGN;
            ::sigaction(SIGCHLD, &action, nullptr);
        }
        errno = savedErrno;
    }

  private:
    bool removedNoWait_ = false;
    bool removedIgnore_ = false;
};

int ExecFailed() {
    VLIBC_ERR_SET(ERR_EXEC);
    return -1;
}

}  // namespace

int VLIBCExecl(const char *path, int flags, ...) {
    if (!path) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    va_list args;
    va_start(args, flags);
    const std::vector<const char *> argv = vlibi::ArgVector(path, args);
    va_end(args);

    WaitableChildren waitable;
    vlibi::ChildSpec job;
    job.argv = argv.data();
    job.setup = flags;
    job.ownerCred = (flags & PROC_EXEC_OWNER_CRED) != 0;
    if (flags & PROC_FORK_DAEMON)
        return vlibi::StartChild(job) < 0 ? ExecFailed() : 0;
    const vlibi::ChildEnd end = vlibi::RunChild(job);
    if (end.ReapedElsewhere())
        return 0;
    if (!end.Exited())
        return ExecFailed();
    return end.ExitCode();
}

int VLIBCExecStd(const char *path, const char *a1, const char *a2, const char *a3, const char *a4) {
    return VLIBCExecl(path, PROC_FORK_STD, a1, a2, a3, a4, nullptr);
}

int VLIBCExecv(const char *path, const char *const argv[], int blWait) {
    if (!path || !argv)
        return -1;
    WaitableChildren waitable;
    vlibi::ChildSpec job;
    job.argv = argv;
    job.path = path;
    job.setup = PROC_FORK_NULL_STDIO | (blWait ? 0 : PROC_FORK_DAEMON);
    if (!blWait)
        return vlibi::StartChild(job) < 0 ? -1 : 0;
    // Reaped elsewhere, it cannot be judged: a failure here.
    const vlibi::ChildEnd end = vlibi::RunChild(job);
    return end.Exited() ? end.ExitCode() : -1;
}
