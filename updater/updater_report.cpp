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
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/wait.h>

#include "internal/vlibi_file.h"

namespace {

constexpr int kLockRetries = 20;
constexpr unsigned int kLockRetryUsec = 337;

// Any user can put a link, a pipe or a socket at a name in /tmp. Such an entry
// is removed, never followed or opened, so that the name is a plain file again.
void DropPlantedEntry(const char *path) {
    struct stat st;
    if (::lstat(path, &st) != 0)
        return;
    if (S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
        ::unlink(path);
}

// Opened for update in place; created when absent. Never truncated.
vlibi::UniqueFd OpenForUpdate(const char *path) {
    int fd = ::open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        fd = ::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    return vlibi::UniqueFd(fd);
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

bool WriteWhole(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

int UPDTWriteFileLocked(const char *path, const char *text, int wait) {
    if (!path || !text)
        return -1;
    DropPlantedEntry(path);
    vlibi::UniqueFd fd = OpenForUpdate(path);
    if (!fd)
        return -1;
    if (!Lock(fd.Get(), wait != 0))
        return -2;
    int result = WriteWhole(fd.Get(), text) ? 0 : -3;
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
    DropPlantedEntry(UPDT_MESSAGE_FILE);
    // A file that the driver created itself in the sticky /tmp cannot be
    // swapped for a link by another user before the writer below opens it.
    int fd = ::open(UPDT_MESSAGE_FILE, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0)
        ::close(fd);
    struct stat st;
    if (::lstat(UPDT_MESSAGE_FILE, &st) != 0 || !S_ISREG(st.st_mode)) {
        VLIBC_ERR_SET(ERR_OPEN);
        return -1;
    }
    return VLIBCFileSetKeyValue(UPDT_MESSAGE_FILE, "extramsg", text, "%s=\"%s\"\n");
}
