#include <cstring>
#include <string_view>

#include <vlibc/err.h>
#include <vornhw/disk.h>

#include "internal/vlibi_scan.h"

namespace {

bool IsPartitionDigit(char c) {
    return c >= '1' && c <= '9';
}

}  // namespace

int DevPartitionParse(const char *szDevPartName, char *szDevName, int cbDevName) {
    VLIBC_CHECK_ARG(((void *)0) != szDevPartName, -1);
    VLIBC_CHECK_ARG(((void *)0) != szDevName, -1);
    VLIBC_CHECK_ARG(0 < cbDevName, -1);

    std::string_view name(szDevPartName);
    if (name.starts_with("/dev/"))
        name.remove_prefix(5);
    // "sd" names keep their letters and split at the number; the others
    // (nvme0n1p1, mmcblk0p2) carry digits in the disk's own name.
    const bool splitAtDigit = name.starts_with("sd") || name.starts_with("isd");
    const size_t width = static_cast<size_t>(cbDevName) - 1;
    size_t length = 0;
    while (length < name.size() && length < width &&
           (splitAtDigit ? !IsPartitionDigit(name[length]) : name[length] != 'p'))
        ++length;
    std::memset(szDevName, 0, static_cast<size_t>(cbDevName));
    // An empty name, or one that begins with its partition separator, holds
    // no device name.
    if (length == 0) {
        VLIBC_LOG_ERR("Failed to scanf partition number from %s", szDevPartName);
        return -1;
    }
    std::memcpy(szDevName, name.data(), length);

    std::string_view rest = name.substr(length);
    if (!splitAtDigit) {
        if (!rest.starts_with('p'))
            return 0;
        rest.remove_prefix(1);
    }
    int partition = 0;
    if (vlibi::ScanInt(rest, partition) != vlibi::ScanResult::kOk)
        return 0;
    return partition;
}
