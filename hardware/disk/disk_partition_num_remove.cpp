#include <algorithm>
#include <cstring>
#include <string_view>

#include <vlibc/err.h>
#include <vornhw/disk.h>

#include "disk/disk_partition_name.h"

int DiskPartitionNumRemove(const char *szPartPath, char *szDiskPath, int cbDiskPath) {
    if (!szDiskPath || cbDiskPath <= 0 || !szPartPath) {
        VLIBC_LOG(LOG_DEBUG, "Bad parameters");
        return -1;
    }
    const std::string_view part(szPartPath);
    if (part.size() + 1 > static_cast<size_t>(cbDiskPath)) {
        VLIBC_LOG_ERR(
            "buffer size of szDiskPath should be longer than string length of szPartPath");
        return -1;
    }
    size_t cut = part.size();
    if (vornhw::disk::PartitionAfterP(part)) {
        const size_t p = part.rfind('p');
        if (p != std::string_view::npos && p + 1 < part.size() && part[p + 1] >= '0' &&
            part[p + 1] <= '9')
            cut = p;
    } else {
        cut = std::min(cut, part.find_first_of("0123456789"));
    }
    std::memcpy(szDiskPath, part.data(), cut);
    szDiskPath[cut] = '\0';
    return 0;
}
