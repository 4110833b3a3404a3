#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/list.h>
#include <vlibc/proc.h>

#include "internal/vlibi_file.h"
#include "internal/vlibi_pairs.h"
#include "internal/vlibi_scan.h"

namespace {

// 1 when `name` occurs in the first 256 bytes of the file, its NULs (but the
// last byte read) read as blanks; 0 otherwise or when it cannot be read.
int FileHolds(const std::string &path, const char *name) {
    vlibi::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        VLIBC_ERR_SET(ERR_OPEN);
        return 0;
    }
    char buf[256] = {};
    const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
    if (n < 0) {
        VLIBC_ERR_SET(ERR_READ);
        return 0;
    }
    buf[sizeof buf - 1] = '\0';
    for (ssize_t i = 0; i + 1 < n; ++i)
        if (buf[i] == '\0')
            buf[i] = ' ';
    return std::strstr(buf, name) ? 1 : 0;
}

// The pid that a "/proc" entry names, or 0.
pid_t EntryPid(const char *entry) {
    return vlibi::ParseNumber<pid_t>(entry).value_or(0);
}

}  // namespace

int VLIBIProcNameMatch(pid_t pid, const char *name) {
    const std::string dir = "/proc/" + std::to_string(static_cast<unsigned>(pid));
    if (FileHolds(dir + "/cmdline", name))
        return 1;
    return FileHolds(dir + "/stat", name);
}

int VLIBIProcIsOutsideDocker(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/cgroup";
    vlibi::UniqueFile fp(std::fopen(path.c_str(), "re"));
    if (!fp)
        return 0;
    vlibi::LineReader reader(fp.get());
    std::string_view line;
    if (!reader.Next(line))
        return 0;
    return line.find("docker") == line.npos ? 1 : 0;
}

int VLIBCProcPs(const char *name, pid_t *pids, int max) {
    if (!name || (pids && max <= 0)) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        VLIBC_LOG_ERR("Bad parameters");
        return -1;
    }
    vlibi::UniqueList list(1024);
    if (!list.Get()) {
        VLIBC_ERR_SET(ERR_OUT_OF_MEMORY);
        VLIBC_LOG_ERR("Fail to allocate list");
        return -1;
    }
    if (VLIBCFileEnumDir("/proc", nullptr, list.Address(), VLIBC_ENUM_DIRS) < 0) {
        VLIBC_LOG_ERR("Fail to enum /proc");
        return -1;
    }
    // On the host, processes inside containers do not count; inside a
    // container every process does.
    const bool onHost = VLIBIProcIsOutsideDocker(1) == 1;
    int count = 0;
    for (int i = 0; i < list.Get()->nItem; ++i) {
        const pid_t pid = EntryPid(VLIBCSzListGet(list.Get(), i));
        if (pid <= 0 || !VLIBIProcNameMatch(pid, name))
            continue;
        if (onHost && !VLIBIProcIsOutsideDocker(pid))
            continue;
        if (!pids)
            return 1;
        pids[count++] = pid;
        if (count >= max)
            break;
    }
    return count;
}
