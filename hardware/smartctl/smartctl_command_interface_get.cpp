#include <vlibc/err.h>
#include <vornhw/disk.h>
#include <vornhw/disk_info.h>
#include <vornhw/smart.h>

namespace {

// The protocol the SCSI-ATA translation layer reports for bridged disks.
constexpr int kProtocolSat = 1;

}  // namespace

SMART_COMMAND_INTERFACE SmartCommandInterfaceGet(const char *szDevice) {
    int container = 0;
    if (DiskContainerGet(szDevice, &container) != 0) {
        VLIBC_LOG_ERR("Failed to get container of %s, return ata_command_interface instead",
                      szDevice ? szDevice : "(null)");
        return ata_command_interface;
    }
    const int protocol = DiskScsiProtocolGet(szDevice);
    if (protocol == DISK_PROTOCOL_NVME) {
        VLIBC_LOG_ERR(
            "NVMe device has no smart command interface. Return ata_command_interface instead.");
        return ata_command_interface;
    }
    if (protocol == kProtocolSat || container == DISK_CONTAINER_USB)
        return sat_command_interface;
    if (protocol == DISK_PROTOCOL_SCSI)
        return sas_command_interface;
    if (DiskIsMvSocDriver(szDevice) == 1)
        return marvell_command_interface;
    if (DiskIsMv1475Driver(szDevice) == 1)
        return sat_command_interface;
    return ata_command_interface;
}
