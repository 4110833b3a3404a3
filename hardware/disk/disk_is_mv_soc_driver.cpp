#include <glob.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <vlibc/err.h>
#include <vornhw/disk_info.h>

#include "disk_read.h"
#include "glob_result.h"
#include "internal/vlibi_file.h"

namespace vornhw {

int DiskSataDriverIs(const char *device, std::string_view keyword) {
    if (!device) {
        VLIBC_LOG_ERR("Bad parameter");
        return -1;
    }
    char pattern[4096];
    std::snprintf(pattern, sizeof pattern, "/sys/block/%s/device/../../scsi_host/host*/proc_name",
                  LastComponent(device));
    GlobResult result;
    const glob_t &found = result.g;
    if (glob(pattern, 0, nullptr, &result.g) != 0) {
        VLIBC_LOG_ERR("Can't get sata chip name from pattern %s", pattern);
        return -1;
    }
    for (size_t i = 0; i < found.gl_pathc; ++i) {
        vlibi::UniqueFile fp(std::fopen(found.gl_pathv[i], "re"));
        if (!fp) {
            VLIBC_LOG_ERR("can't open %s", found.gl_pathv[i]);
            continue;
        }
        char line[16] = {};
        if (!std::fgets(line, sizeof line, fp.get()))
            continue;
        // Compared over the line's length (at most 8): an empty line would
        // match every keyword.
        const size_t n = std::min<size_t>(std::strlen(line), 8);
        if (n > 0 && keyword.substr(0, n) == std::string_view(line, n))
            return 1;
    }
    return 0;
}

}  // namespace vornhw

int DiskIsMvSocDriver(const char *szDevice) {
    return vornhw::DiskSataDriverIs(szDevice, "mvSata\n");
}
