#include <cstring>
#include <string_view>

#include <vlibc/err.h>
#include <vornhw/disk.h>

#include "disk/disk_partition_name.h"
#include "internal/vlibi_scan.h"

int DiskPartitionNumGet(const char *szName, char *szDisk, int cbDisk) {
    if (!szDisk || cbDisk <= 0 || !szName) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    const std::string_view name(szName);
    const bool afterP = vornhw::disk::PartitionAfterP(name);
    auto inDisk = [afterP](char c) { return afterP ? c != 'p' : !(c >= '1' && c <= '9'); };

    // The disk part runs to the separator or until the buffer is full.
    const size_t width = static_cast<size_t>(cbDisk) - 1;
    size_t length = 0;
    while (length < name.size() && length < width && inDisk(name[length]))
        ++length;
    std::memset(szDisk, 0, static_cast<size_t>(cbDisk));
    if (name.empty())
        return -1;
    std::memcpy(szDisk, name.data(), length);
    if (length == name.size())
        return 0;

    int partition = -1;
    std::string_view rest = name.substr(length);
    if (length > 0 && (!afterP || rest.starts_with('p'))) {
        if (afterP)
            rest.remove_prefix(1);
        int number = 0;
        if (vlibi::ScanInt(rest, number) == vlibi::ScanResult::kOk)
            partition = number;
    }
    return partition;
}
