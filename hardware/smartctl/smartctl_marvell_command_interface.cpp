#include <scsi/scsi_ioctl.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <vlibc/err.h>
#include <vornhw/device_io.h>
#include <vornhw/smart.h>

#include "smart_ata.h"

using namespace vornhw::smart;

static_assert(VORN_SCSI_IOCTL_SEND_COMMAND == SCSI_IOCTL_SEND_COMMAND);

namespace {

constexpr uint32_t kDataLength = 540;
constexpr int kCommandLength = 6;
constexpr unsigned char kVendorPassThrough = 0x0C;
// Within the area after the two length words: the ATA registers follow the
// command bytes, and the driver answers from the same place.
constexpr int kRegisters = 6;
constexpr int kReturnedCount = kRegisters + 3;

// What SCSI_IOCTL_SEND_COMMAND takes: the two 32-bit lengths, then the
// command bytes and the data the kernel reads (inlen) and writes back
// (outlen), so the block holds every byte the announced lengths reach.
constexpr int kLengths = 8;
constexpr int kBlockSize = kLengths + kCommandLength + kDataLength;
static_assert(kBlockSize == 554);

}  // namespace

int marvell_command_interface(int fd, int command, unsigned char *data) {
    if (command == SMART_CMD_PROBE) {
        if (vornhw::DevIoctl(fd, VORN_SCSI_IOCTL_SEND_COMMAND, nullptr) == 0 || errno == EINVAL)
            return 0;
        VLIBC_LOG_ERR("marvell ioctl SCSI_IOCTL_SEND_COMMAND error \n");
        return -1;
    }
    const std::optional<AtaRegisters> regs = AtaRegistersOf(command);
    if (!regs || command > SMART_CMD_PROBE)
        return -1;
    const bool powerMode = command == SMART_CMD_CHECK_POWER_MODE;
    if ((regs->read || powerMode || command == SMART_CMD_IDLE) && !data)
        return -1;

    unsigned char block[kBlockSize] = {};
    std::memcpy(block, &kDataLength, sizeof kDataLength);      // inlen
    std::memcpy(block + 4, &kDataLength, sizeof kDataLength);  // outlen
    unsigned char *area = block + kLengths;
    area[0] = kVendorPassThrough;
    area[4] = kCommandLength;
    area[kRegisters + 0] = regs->command;
    area[kRegisters + 1] = regs->lbaLow;
    area[kRegisters + 2] = regs->feature;
    area[kRegisters + 3] = command == SMART_CMD_IDLE ? data[0] : regs->count;
    if (vornhw::DevIoctl(fd, VORN_SCSI_IOCTL_SEND_COMMAND, block) != 0) {
        VLIBC_LOG_ERR("marvell ioctl SCSI_IOCTL_SEND_COMMAND error \n");
        return -1;
    }
    if (powerMode)
        data[0] = area[kReturnedCount];
    else if (regs->read)
        std::memcpy(data, area + kRegisters, SMART_SECTOR_SIZE);
    return 0;
}
