// The progress file, the message file and the update log. Other programs of
// the appliance read the first two while the driver runs.
#define VORN_SOURCE_FILE "updater_util.cpp"

#include "updater_report.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/wait.h>

#include "internal/vlibi_file.h"

namespace {

constexpr int kLockRetries = 20;
constexpr unsigned int kLockRetryUsec = 337;

// Opened for update in place, never truncated, as the system's own file:
// another user's file, a link, a pipe or a socket at the name in /tmp is
// removed and the file created afresh.
// A directory there is left alone (it cannot be opened or created over), and
// a device of root's (only root makes them) is written as it is.
vlibi::UniqueFd OpenForUpdate(const char *path) {
    struct stat st {};
    if (::lstat(path, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return vlibi::UniqueFd();
        }
        if ((S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) && st.st_uid == 0)
            return vlibi::UniqueFd(::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    }
    return vlibi::UniqueFd(VLIBCFileOpenOwn(path, O_RDWR, 0666));
}

bool TryLock(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// The wait is bounded so that a reader that keeps the lock never stalls the run.
bool Lock(int fd, bool wait) {
    if (TryLock(fd))
        return true;
    if (!wait)
        return false;
    for (int i = 0; i < kLockRetries; ++i) {
        VLIBCWaitMicroseconds(kLockRetryUsec);
        if (TryLock(fd))
            return true;
    }
    return false;
}

}  // namespace

int UPDTWriteFileLocked(const char *path, const char *text, int wait) {
    if (!path || !text)
        return -1;
    vlibi::UniqueFd fd = OpenForUpdate(path);
    if (!fd)
        return -1;
    if (!Lock(fd.Get(), wait != 0))
        return -2;
    int result = vlibi::WriteWhole(fd.Get(), text, std::strlen(text)) ? 0 : -3;
    ::flock(fd.Get(), LOCK_UN);
    return result;
}

void UPDTSetProgress(char stage, int value) {
    // The blanks cover what is left of a longer earlier line: the file is
    // rewritten from its start and never truncated.
    // Only a value far outside the percentages and exit statuses is cut.
    char line[16];
    if (std::snprintf(line, sizeof line, "%c:%d:      ", stage, value > 100 ? 100 : value) < 0)
        return;
    UPDTWriteFileLocked(UPDT_PROGRESS_FILE, line, 1);
}

void UPDTLog(const char *text) {
    if (!text)
        return;
    char stamp[64] = "";
    std::time_t now = std::time(nullptr);
    struct tm local;
    if (::localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    std::string line;
    try {
        line.reserve(std::strlen(text) + 24);
        line.append(stamp).append("\t").append(text);
    } catch (const std::bad_alloc &) {
        return;
    }
    VLIBCErrorLogSet(UPDT_LOG_FILE, line.c_str());
}

int UPDTWriteMessage(const char *text) {
    if (!text) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    // The replacement below keeps the old file's owner: it must be root's own
    // first, and once it is, no other user can swap it in the sticky /tmp.
    if (!OpenForUpdate(UPDT_MESSAGE_FILE)) {
        VLIBC_ERR_SET(ERR_OPEN);
        return -1;
    }
    return VLIBCFileSetKeyValue(UPDT_MESSAGE_FILE, "extramsg", text, "%s=\"%s\"\n");
}
