#include <vlibc/conf.h>
#include <vlibc/err.h>
#include <vornhw/disk_info.h>
#include <vornhw/disk_status.h>

int DiskIsSataDisk(const char *szDevice) {
    if (!szDevice) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    switch (DiskScsiProtocolGet(szDevice)) {
        case DISK_PROTOCOL_SAT:
            return 1;
        case DISK_PROTOCOL_ATA:
            return VLIBCConfSupportSAS() ? 0 : 1;
        default:
            return 0;
    }
}
