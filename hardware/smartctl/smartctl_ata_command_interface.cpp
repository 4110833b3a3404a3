#include <linux/hdreg.h>

#include <cerrno>
#include <cstring>

#include <vlibc/err.h>
#include <vornhw/device_io.h>
#include <vornhw/smart.h>

#include "smart_ata.h"

using namespace vornhw::smart;

static_assert(VORN_HDIO_DRIVE_CMD == HDIO_DRIVE_CMD);
static_assert(VORN_HDIO_GET_IDENTITY == HDIO_GET_IDENTITY);

namespace {

constexpr int kHeader = 4;
// Word 0 bit 15 of the identity: a packet (ATAPI) device.
constexpr unsigned char kPacketDeviceBit = 0x80;

// The kernel's cached identity tells a packet device, which answers only
// the other IDENTIFY.
unsigned char IdentifyCommandFor(int fd, unsigned char asked) {
    unsigned char identity[SMART_SECTOR_SIZE] = {};
    if (vornhw::DevIoctl(fd, VORN_HDIO_GET_IDENTITY, identity) != 0 ||
        !(identity[1] & kPacketDeviceBit))
        return asked;
    return asked == kAtaIdentify ? kAtaIdentifyPacket : kAtaIdentify;
}

}  // namespace

int ata_command_interface(int fd, int command, unsigned char *data) {
    if (command == SMART_CMD_PROBE) {
        // The kernel refuses a missing argument with EINVAL once it knows the request.
        if (vornhw::DevIoctl(fd, VORN_HDIO_DRIVE_CMD, nullptr) == 0 || errno == EINVAL)
            return 0;
        VLIBC_ERR_SET(ERR_ATA_IOCTL);
        return -1;
    }
    const std::optional<AtaRegisters> regs = AtaRegistersOf(command);
    if (!regs || command == SMART_CMD_IDLE)
        return -1;
    const bool wantsData = regs->read || command == SMART_CMD_CHECK_POWER_MODE;
    if (wantsData && !data)
        return -1;

    // The header the kernel reads, then the sector it writes.
    unsigned char buf[kHeader + SMART_SECTOR_SIZE] = {};
    buf[0] = regs->command;
    buf[1] = regs->lbaLow;
    buf[2] = regs->feature;
    buf[3] = regs->count;
    if (command == SMART_CMD_IDENTIFY || command == SMART_CMD_IDENTIFY_PACKET)
        buf[0] = IdentifyCommandFor(fd, regs->command);

    if (vornhw::DevIoctl(fd, VORN_HDIO_DRIVE_CMD, buf) != 0) {
        VLIBC_ERR_SET(ERR_ATA_IOCTL);
        return -1;
    }
    if (command == SMART_CMD_CHECK_POWER_MODE)
        data[0] = buf[2];  // the returned sector count
    else if (regs->read)
        std::memcpy(data, buf + kHeader, SMART_SECTOR_SIZE);
    return 0;
}
