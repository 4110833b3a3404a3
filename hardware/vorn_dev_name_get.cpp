/*
 * Reduces a device path or bare name to the disk's own name, so that "/dev/sda1" becomes "sda", by
 * checking the buffer and leaving the split to DevPartitionParse.
 */
#include <cstring>

#include <vlibc/err.h>
#include <vornhw/disk.h>

int DevNameGet(const char *szPath, char *szDevName, int cbDevName) {
    if (!szDevName || cbDevName <= 0 || !szPath) {
        VLIBC_LOG_ERR("Incorrect parameter");
        return -1;
    }
    // The whole path must fit, not just the result: "/dev/sda1" needs 10 bytes although "sda"
    // takes 4.
    if (std::strlen(szPath) + 1 > static_cast<size_t>(cbDevName)) {
        VLIBC_LOG_ERR("cbDevName should be longer than string length of szPath");
        return -1;
    }
    const char *name = std::strncmp(szPath, "/dev/", 5) == 0 ? szPath + 5 : szPath;
    // Results other than -1 are a partition number or 0, and both count as success here.
    if (DevPartitionParse(name, szDevName, cbDevName) == -1) {
        VLIBC_LOG_ERR("Failed to remove the partion number of %s", szPath);
        return -1;
    }
    return 0;
}
