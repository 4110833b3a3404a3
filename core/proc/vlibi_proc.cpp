#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <vlibc/cred.h>
#include <vlibc/proc.h>

#include "internal/vlibi_proc.h"

namespace {

void CloseDescriptorsBelowLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t end = limit.rlim_cur < static_cast<rlim_t>(INT_MAX) ? limit.rlim_cur : INT_MAX;
    for (rlim_t fd = 3; fd < end; ++fd)
        ::close(static_cast<int>(fd));
}

// Puts `fd` on `target`; a descriptor that already is `target` only loses
// close-on-exec.
bool PutOn(int fd, int target) {
    if (fd == target)
        return ::fcntl(fd, F_SETFD, 0) == 0;
    return ::dup2(fd, target) == target;
}

// The child's side: nothing here allocates.
[[noreturn]] void RunInChild(const vlibi::ChildSpec &job) {
    for (int target = 0; target <= 2; ++target)
        if (job.stdio[target] >= 0 && !PutOn(job.stdio[target], target))
            ::_exit(job.setupFailedCode);
    if (job.output) {
        const int fd = ::open(job.output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        // dup2 leaves the copy open across the exec.
        if (fd < 0 || ::dup2(fd, STDOUT_FILENO) != STDOUT_FILENO)
            ::_exit(job.setupFailedCode);
        if (fd != STDOUT_FILENO)
            ::close(fd);
    }
    if (job.cwd && ::chdir(job.cwd) != 0)
        ::_exit(job.setupFailedCode);
    if (job.beforeExec)
        job.beforeExec(job.context);
    const char *path = job.path ? job.path : job.argv[0];
    char *const *argv = const_cast<char *const *>(job.argv);
    if (!job.ownerCred || CredentialsApplyByExecutableForExec(path, true)) {
        if (job.envp)
            ::execve(path, argv, const_cast<char *const *>(job.envp));
        else
            ::execv(path, argv);
    }
    ::_exit(job.notRunCode);
}

}  // namespace

namespace vlibi {

ChildEnd ChildEnd::Of(int status) {
    ChildEnd end;
    end.status_ = status;
    return end;
}

ChildEnd ChildEnd::Unwaited(int err) {
    ChildEnd end;
    end.err_ = err;
    return end;
}

ChildEnd ChildEnd::NotStarted() {
    ChildEnd end;
    end.started_ = false;
    return end;
}

bool ChildEnd::Exited() const {
    return Waited() && WIFEXITED(status_);
}

int ChildEnd::ExitCode() const {
    return Exited() ? WEXITSTATUS(status_) : -1;
}

bool ChildEnd::Signaled() const {
    return Waited() && WIFSIGNALED(status_);
}

int ChildEnd::Signal() const {
    return Signaled() ? WTERMSIG(status_) : 0;
}

int ChildEnd::ShellCode() const {
    if (Exited())
        return ExitCode();
    if (Signaled())
        return 128 + Signal();
    return -1;
}

pid_t StartChild(const ChildSpec &job) {
    const pid_t pid = job.fork ? job.fork(job.setup) : VLIBCProcForkEx(job.setup);
    if (pid == 0)
        RunInChild(job);
    return pid;
}

ChildEnd WaitForChild(pid_t pid) {
    int status = 0;
    for (;;) {
        if (::waitpid(pid, &status, 0) >= 0)
            return ChildEnd::Of(status);
        if (errno != EINTR)
            return ChildEnd::Unwaited(errno);
    }
}

std::optional<ChildEnd> PollChild(pid_t pid) {
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return ChildEnd::Of(status);
        if (done == 0)
            return std::nullopt;
        if (errno != EINTR)
            return ChildEnd::Unwaited(errno);
    }
}

ChildEnd RunChild(const ChildSpec &job) {
    const pid_t pid = StartChild(job);
    if (pid < 0)
        return ChildEnd::NotStarted();
    return WaitForChild(pid);
}

void NullStdio() {
    // Not close-on-exec: when it lands on 0, 1 or 2 itself it must survive exec.
    int fd = ::open("/dev/null", O_RDWR);
    if (fd < 0)
        return;
    for (int target = 0; target <= 2; ++target)
        if (fd != target)
            ::dup2(fd, target);
    if (fd > 2)
        ::close(fd);
}

void CloseDescriptorsFrom3() {
    // One system call whatever the limit: a loop over a raised limit of a
    // million descriptors would cost every child far more than its exec.
    if (::close_range(3, ~0U, 0) == 0)
        return;
    CloseDescriptorsBelowLimit();
}

std::vector<const char *> ArgVector(const char *path, va_list args) {
    std::vector<const char *> argv{path};
    while (const char *arg = va_arg(args, const char *))
        argv.push_back(arg);
    argv.push_back(nullptr);
    return argv;
}

}  // namespace vlibi
