#include <signal.h>

#include <cerrno>

#include "internal/vlibi_proc.h"

namespace vlibi {

WaitableChildren::WaitableChildren() {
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

WaitableChildren::~WaitableChildren() {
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

}  // namespace vlibi
