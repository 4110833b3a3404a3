#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include <vlibc/err.h>
#include <vornha/ha.h>

#include "ha_priority_raise.h"
#include "internal/vlibi_file.h"

namespace {

constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassBestEffort = 2;

constexpr int kRaisedNice = -15;
constexpr int kRaisedIoprio = 1 << kIoprioClassShift;  // real time, level 0
constexpr int kRaisedOomScoreAdj = -900;
constexpr int kRaisedOomAdj = -13;

// True when "<value>\n" reached the /proc entry.
bool WriteNumber(const char *path, int value) {
    vlibi::UniqueFd fd(::open(path, O_WRONLY | O_CLOEXEC));
    if (!fd)
        return false;
    const std::string text = std::to_string(value) + "\n";
    return ::write(fd.Get(), text.data(), text.size()) > 0;
}

}  // namespace

void HASetPriority(int nice, int ioprio, int oomScoreAdj, int oomAdj) {
    ::setpriority(PRIO_PROCESS, 0, nice);
    if (ioprio >= 0) {
        // Class 0 ("none") cannot be set: it is best effort at that level.
        if ((ioprio >> kIoprioClassShift) == 0)
            ioprio |= kIoprioClassBestEffort << kIoprioClassShift;
        ::syscall(SYS_ioprio_set, kIoprioWhoProcess, ::getpid(), ioprio);
    }
    if (oomScoreAdj == INT_MIN)
        VLIBC_ERR_SET(ERR_BAD_PARAM);
    else if (WriteNumber("/proc/self/oom_score_adj", oomScoreAdj))
        return;
    if (oomAdj == INT_MIN)
        VLIBC_ERR_SET(ERR_BAD_PARAM);
    else if (WriteNumber("/proc/self/oom_adj", oomAdj))
        return;
    VLIBC_ERR_SET(ERR_WRITE);
}

namespace vornha {

PriorityRaise::PriorityRaise() {
    if (HACheckIfChangePriority() != 1 ||
        HAGetPriority(&nice_, &ioprio_, &oomScoreAdj_, &oomAdj_) != 1)
        return;
    HASetPriority(kRaisedNice, ioprio_ >= 0 ? kRaisedIoprio : -1, kRaisedOomScoreAdj,
                  kRaisedOomAdj);
    raised_ = true;
}

PriorityRaise::~PriorityRaise() {
    if (!raised_)
        return;
    // The wrapped operation's error record and errno are its result's.
    const uint32_t code = VLIBCErrGet();
    const char *file = VLIBCErrFileGet();
    const uint32_t line = VLIBCErrLineGet();
    const int savedErrno = errno;
    HASetPriority(nice_, ioprio_, oomScoreAdj_, oomAdj_);
    VLIBCErrSet(code, file, line);
    errno = savedErrno;
}

}  // namespace vornha
