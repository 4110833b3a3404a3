#include <vlibc/conf.h>
#include <vlibc/err.h>
#include <vornhw/disk_info.h>
#include <vornhw/nvme.h>

int DiskScsiProtocolGet(const char *szDevice) {
    if (!szDevice) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return DISK_PROTOCOL_ATA;
    }
    if (VLIBCConfIsVirtualPlatform())
        return DISK_PROTOCOL_SCSI;
    if (VORNNVMeSupportCheck(szDevice))
        return DISK_PROTOCOL_NVME;
    return DISK_PROTOCOL_ATA;
}
