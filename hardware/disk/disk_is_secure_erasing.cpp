#include <sys/types.h>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/proc.h>
#include <vornhw/disk_info.h>

#include "internal/vlibi_scan.h"

int DiskIsSecureErasing(const char *szDevice) {
    if (!szDevice) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    // Any local user can write "/tmp": only the system's own register counts.
    if (VLIBCFileIsTrusted(SZF_DISK_ERASING_PID) != 1)
        return 0;
    char value[1024];
    if (VLIBCFileGetKeyValue(SZF_DISK_ERASING_PID, szDevice, value, sizeof value, 0) <= 0)
        return 0;
    // Only a positive decimal pid names a job: a text without digits must
    // not become 0, which the probe would find alive.
    const auto pid = vlibi::ParseNumber<pid_t>(value);
    if (!pid || *pid <= 0)
        return 0;
    return VLIBCProcIsPidAlive(*pid) ? 1 : 0;
}
