#include <signal.h>

#include <cerrno>
#include <cstdarg>
#include <vector>

#include <vlibc/err.h>
#include <vlibc/proc.h>

#include "internal/vlibi_proc.h"

namespace {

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

    vlibi::WaitableChildren waitable;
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
    vlibi::WaitableChildren waitable;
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
