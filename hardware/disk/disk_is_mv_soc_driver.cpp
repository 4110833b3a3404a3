#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vornhw/disk_info.h>

#include "disk_read.h"
#include "internal/vlibi_file.h"

namespace {

struct DirClose {
    void operator()(DIR *dir) const { closedir(dir); }
};

// The names of the "host*" entries of a directory, in name order.
std::vector<std::string> HostNames(DIR *dir) {
    std::vector<std::string> hosts;
    while (const dirent *entry = readdir(dir)) {
        if (std::string_view(entry->d_name).starts_with("host"))
            hosts.emplace_back(entry->d_name);
    }
    std::sort(hosts.begin(), hosts.end());
    return hosts;
}

}  // namespace

namespace vornhw {

int DiskSataDriverIs(const char *device, std::string_view keyword) {
    if (!device) {
        VLIBC_LOG_ERR("Bad parameter");
        return -1;
    }
    char dirPath[4096];
    std::snprintf(dirPath, sizeof dirPath, "/sys/block/%s/device/../../scsi_host",
                  LastComponent(device));
    // As "host*/proc_name" globs them, with the long path walked once.
    std::unique_ptr<DIR, DirClose> dir(opendir(dirPath));
    bool found = false;
    for (const std::string &host : dir ? HostNames(dir.get()) : std::vector<std::string>()) {
        const std::string file = host + "/proc_name";
        vlibi::UniqueFd fd(openat(dirfd(dir.get()), file.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd && (errno == ENOENT || errno == ENOTDIR))
            continue;
        found = true;
        vlibi::UniqueFile fp(fd ? fdopen(fd.Get(), "re") : nullptr);
        if (!fp) {
            VLIBC_LOG_ERR("can't open %s/%s", dirPath, file.c_str());
            continue;
        }
        fd.Release();
        char line[16] = {};
        if (!std::fgets(line, sizeof line, fp.get()))
            continue;
        // Compared over the line's length (at most 8): an empty line would
        // match every keyword.
        const size_t n = std::min<size_t>(std::strlen(line), 8);
        if (n > 0 && keyword.substr(0, n) == std::string_view(line, n))
            return 1;
    }
    if (!found) {
        VLIBC_LOG_ERR("Can't get sata chip name from pattern %s/host*/proc_name", dirPath);
        return -1;
    }
    return 0;
}

}  // namespace vornhw

int DiskIsMvSocDriver(const char *szDevice) {
    return vornhw::DiskSataDriverIs(szDevice, "mvSata\n");
}
