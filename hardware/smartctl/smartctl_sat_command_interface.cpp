/*
 * Sends one SMART or power-mode command to a disk by wrapping its ATA registers in a 16-byte SCSI
 * pass-through block and issuing that through SG_IO. The command number is first looked up as a
 * register set, which decides the protocol, the flags and the transfer direction. A read fills the
 * caller's sector buffer, while a power-mode check takes its one-byte answer from the sense buffer
 * instead.
 */
#include <scsi/sg.h>

#include <cstring>

#include <vlibc/err.h>
#include <vornhw/device_io.h>
#include <vornhw/smart.h>

#include "smart_ata.h"

using namespace vornhw::smart;

// The header below is the sg_io_hdr_t of <scsi/sg.h> but goes out under VORN_SG_IO, so the build
// must stop if the two request numbers ever differ.
static_assert(VORN_SG_IO == SG_IO);

namespace {

constexpr int kCdbSize = 16;
constexpr int kSenseSize = 32;
constexpr unsigned kTimeoutMs = 20000;
constexpr unsigned char kAtaPassThrough16 = 0x85;
constexpr unsigned char kProtocolPioIn = 4;
constexpr unsigned char kProtocolNonData = 3;
// T_DIR from the device, BYT_BLOK, T_LENGTH in the sector count.
constexpr unsigned char kFlagsRead = 0x0E;
constexpr unsigned char kFlagsNonData = 0x0C;
// CK_COND: the registers come back in the sense data.
constexpr unsigned char kFlagsCheckCondition = 0x20;
// The sector count of the ATA return descriptor in descriptor-format sense.
constexpr int kSenseSectorCount = 13;

}  // namespace

int sat_command_interface(int fd, int command, unsigned char *data) {
    // Answered before the lookup and the buffer check, so a probe succeeds with a null data
    // pointer and sends nothing to the disk.
    if (command == SMART_CMD_PROBE)
        return 0;
    const std::optional<AtaRegisters> regs = AtaRegistersOf(command);
    if (!regs || command == SMART_CMD_IDLE) {
        VLIBC_LOG_ERR("unknown command:%d \n", command);
        return -1;
    }
    const bool powerMode = command == SMART_CMD_CHECK_POWER_MODE;
    if ((regs->read || powerMode) && !data)
        return -1;

    unsigned char cdb[kCdbSize] = {};
    cdb[0] = kAtaPassThrough16;
    // The protocol starts at bit 1 of this byte: PIO-in 4 becomes 0x08 and non-data 3 becomes
    // 0x06.
    cdb[1] = static_cast<unsigned char>((regs->read ? kProtocolPioIn : kProtocolNonData) << 1);
    cdb[2] = regs->read ? kFlagsRead : kFlagsNonData;
    if (powerMode)
        cdb[2] |= kFlagsCheckCondition;
    cdb[4] = regs->feature;
    cdb[6] = regs->count;
    cdb[8] = regs->lbaLow;
    // A drive accepts a SMART command only with this signature in LBA mid and high; other commands
    // leave both at zero.
    if (regs->command == kAtaSmart) {
        cdb[10] = kSmartLbaMid;
        cdb[12] = kSmartLbaHigh;
    }
    cdb[14] = regs->command;

    unsigned char sense[kSenseSize] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = kCdbSize;
    io.cmdp = cdb;
    io.mx_sb_len = kSenseSize;
    io.sbp = sense;
    io.timeout = kTimeoutMs;
    if (regs->read) {
        // Cleared first, so a transfer shorter than a sector leaves zeros behind it and not the
        // caller's old bytes.
        std::memset(data, 0, SMART_SECTOR_SIZE);
        io.dxfer_direction = SG_DXFER_FROM_DEV;
        io.dxfer_len = SMART_SECTOR_SIZE;
        io.dxferp = data;
    } else {
        io.dxfer_direction = SG_DXFER_NONE;
    }
    if (vornhw::DevIoctl(fd, VORN_SG_IO, &io) != 0) {
        VLIBC_LOG_ERR("sat ioctl HDIO_DRIVE_CMD error \n");
        return -1;
    }
    if (powerMode && io.sb_len_wr > 0)
        data[0] = sense[kSenseSectorCount];
    return 0;
}
