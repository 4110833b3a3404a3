#include <signal.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/proc.h>

#include "internal/vlibi_file.h"
#include "internal/vlibi_scan.h"

namespace {

constexpr uint32_t kNoFile = 0xFFFFFFFF;

// The pid as a signed number, or 0 when the file names none.
pid_t PidOf(const char *path) {
    return static_cast<pid_t>(static_cast<int32_t>(VLIBCProcReadPidFile(path)));
}

}  // namespace

uint32_t VLIBCProcReadPidFile(const char *path) {
    if (!path)
        return kNoFile;
    vlibi::UniqueFile fp(std::fopen(path, "re"));
    if (!fp)
        return kNoFile;
    char buf[4096];  // far more than a pid file holds
    const size_t n = std::fread(buf, 1, sizeof buf, fp.get());
    std::string_view text(buf, n);
    // Digits only, no sign; a number that does not fit 32 bits is no pid,
    // never a wrapped one that names another process.
    const size_t start = text.find_first_not_of(" \t\n\v\f\r");
    uint32_t pid = 0;
    if (start == text.npos || !std::isdigit(static_cast<unsigned char>(text[start])) ||
        vlibi::ScanInt(text, pid) != vlibi::ScanResult::kOk)
        return 0;
    return pid;
}

int VLIBCProcSignalByPidFile(const char *path, int sig) {
    if (!path || sig < 0) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    // 0 or below would address a process group or every process.
    const pid_t pid = PidOf(path);
    if (pid <= 0) {
        VLIBC_ERR_SET(ERR_OPEN);
        return -1;
    }
    if (::kill(pid, sig) != 0) {
        VLIBC_ERR_SET(ERR_PIPE);
        return -1;
    }
    return 0;
}

int VLIBCProcIsAliveByPidFile(const char *path) {
    const pid_t pid = PidOf(path);
    return pid > 0 && ::kill(pid, 0) == 0 ? 1 : 0;
}

int VLIBCProcIsPidAlive(pid_t pid) {
    if (pid <= 0)
        return 0;
    return ::kill(pid, 0) == 0 || errno == EPERM ? 1 : 0;
}
