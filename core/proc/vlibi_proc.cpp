#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include <vlibc/cred.h>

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

}  // namespace

namespace vlibi {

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

int WaitChild(pid_t pid, int &status) {
    for (;;) {
        if (::waitpid(pid, &status, 0) >= 0)
            return 0;
        if (errno != EINTR)
            return errno;
    }
}

void ExecChild(const char *path, const char *const argv[], bool ownerCred, int failureCode) {
    if (!ownerCred || CredentialsApplyByExecutableForExec(path, true))
        ::execv(path, const_cast<char *const *>(argv));
    ::_exit(failureCode);
}

std::vector<const char *> ArgVector(const char *path, va_list args) {
    std::vector<const char *> argv{path};
    while (const char *arg = va_arg(args, const char *))
        argv.push_back(arg);
    argv.push_back(nullptr);
    return argv;
}

}  // namespace vlibi
