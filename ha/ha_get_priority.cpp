#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

#include <vlibc/err.h>
#include <vornha/ha.h>

#include "internal/vlibi_file.h"
#include "internal/vlibi_scan.h"

namespace {

constexpr int kIoprioWhoProcess = 1;

// The decimal number that a /proc entry holds.
std::optional<int> ReadNumber(const char *path) {
    vlibi::UniqueFile fp(std::fopen(path, "re"));
    char text[32] = "";
    if (!fp || !std::fgets(text, sizeof text, fp.get()))
        return std::nullopt;
    std::string_view rest(text);
    int value = 0;
    if (vlibi::ScanInt(rest, value) != vlibi::ScanResult::kOk)
        return std::nullopt;
    return value;
}

}  // namespace

int HAGetPriority(int *nice, int *ioprio, int *oomScoreAdj, int *oomAdj) {
    if (!nice || !ioprio || !oomScoreAdj || !oomAdj) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    *nice = ::getpriority(PRIO_PROCESS, 0);
    // -1 when it cannot be read: the raise then leaves the I/O priority alone,
    // since it could not be restored.
    *ioprio = static_cast<int>(::syscall(SYS_ioprio_get, kIoprioWhoProcess, ::getpid()));
    if (const std::optional<int> value = ReadNumber("/proc/self/oom_score_adj")) {
        *oomScoreAdj = *value;
        return 1;
    }
    if (const std::optional<int> value = ReadNumber("/proc/self/oom_adj")) {
        *oomAdj = *value;
        return 1;
    }
    VLIBC_ERR_SET(ERR_READ);
    return 0;
}
