#include <scsi/sg.h>

#include <cstring>

#include <vlibc/err.h>
#include <vornhw/device_io.h>
#include <vornhw/smart.h>

namespace {

// Every command goes with 10 bytes, the 6-byte ones padded with zeros.
constexpr int kCdbSize = 10;
constexpr int kSenseSize = 32;
constexpr unsigned kTimeoutMs = 30000;
constexpr unsigned kInquiryLength = 36;
constexpr unsigned kUnitSerialLength = 252;
constexpr unsigned kModeSelectLength = 24;
constexpr unsigned char kModeSenseLength = 64;

enum class Direction { kNone, kIn, kOut };

struct ScsiCommand {
    unsigned char cdb[kCdbSize];
    Direction direction;
    unsigned length;  // bytes moved
};

// LOG SENSE(10) of the page's cumulative values.
constexpr ScsiCommand LogSense(unsigned char page, unsigned short allocation) {
    return {{0x4D, 0, static_cast<unsigned char>(0x40 | page), 0, 0, 0, 0,
             static_cast<unsigned char>(allocation >> 8),
             static_cast<unsigned char>(allocation & 0xff), 0},
            Direction::kIn,
            SMART_SECTOR_SIZE};
}

constexpr ScsiCommand ModeSense(unsigned char page) {
    return {{0x1A, 0, page, 0, kModeSenseLength}, Direction::kIn, SMART_SECTOR_SIZE};
}

bool CommandOf(int command, const unsigned char *data, ScsiCommand &out) {
    switch (command) {
        case SMART_CMD_INQUIRY:
            out = {{0x12, 0, 0, 0, kInquiryLength}, Direction::kIn, kInquiryLength};
            return true;
        case SMART_CMD_INQUIRY_UNIT_SERIAL:
            out = {{0x12, 0x01, 0x80, 0, kUnitSerialLength}, Direction::kIn, kUnitSerialLength};
            return true;
        case SMART_CMD_LOG_SENSE_READ_ERRORS:
            out = LogSense(0x03, 0x0040);
            return true;
        case SMART_CMD_LOG_SENSE_WRITE_ERRORS:
            out = LogSense(0x02, 0x0038);
            return true;
        case SMART_CMD_LOG_SENSE_VERIFY_ERRORS:
            out = LogSense(0x05, 0x0040);
            return true;
        case SMART_CMD_LOG_SENSE_TEMPERATURE:
            out = LogSense(0x0D, 0x0010);
            return true;
        case SMART_CMD_LOG_SENSE_BACKGROUND_SCAN:
            out = LogSense(0x15, 0x0014);
            return true;
        case SMART_CMD_LOG_SENSE_SELFTEST:
            out = LogSense(0x10, 0x0194);
            return true;
        case SMART_CMD_MODE_SELECT:
            // PF and SP.
            out = {{0x15, 0x11, 0, 0, kModeSelectLength}, Direction::kOut, kModeSelectLength};
            return true;
        case SMART_CMD_MODE_SENSE_IEC:
            out = ModeSense(0x1C);
            return true;
        case SMART_CMD_MODE_SENSE_IEC_CHANGEABLE:
            out = ModeSense(0x5C);
            return true;
        case SMART_CMD_MODE_SENSE_CONTROL:
            out = ModeSense(0x0A);
            return true;
        case SMART_CMD_REQUEST_SENSE:
            out = {{0x03, 0, 0, 0, 18}, Direction::kIn, SMART_SECTOR_SIZE};
            return true;
        case SMART_CMD_START_STOP_UNIT:
            // IMMED; START from the caller.
            out = {{0x1B, 0x01, 0, 0, static_cast<unsigned char>(data ? data[0] & 0x01 : 0)},
                   Direction::kNone,
                   0};
            return true;
        case SMART_CMD_SYNCHRONIZE_CACHE:
            out = {{0x35}, Direction::kNone, 0};
            return true;
        case SMART_CMD_TEST_UNIT_READY:
            out = {{0x00}, Direction::kNone, 0};
            return true;
        default:
            return false;
    }
}

}  // namespace

int sas_command_interface(int fd, int command, unsigned char *data) {
    ScsiCommand scsi{};
    if (!CommandOf(command, data, scsi)) {
        VLIBC_LOG_ERR("sas_command_interface unknown command:%d", command);
        return -1;
    }
    if (scsi.direction != Direction::kNone && !data)
        return -1;
    if (command == SMART_CMD_INQUIRY_UNIT_SERIAL)
        data[1] = 0;

    unsigned char sense[kSenseSize] = {};
    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = kCdbSize;
    io.cmdp = scsi.cdb;
    io.mx_sb_len = kSenseSize;
    io.sbp = sense;
    io.timeout = kTimeoutMs;
    io.dxfer_len = scsi.length;
    switch (scsi.direction) {
        case Direction::kNone:
            io.dxfer_direction = SG_DXFER_NONE;
            break;
        case Direction::kIn:
            io.dxfer_direction = SG_DXFER_FROM_DEV;
            io.dxferp = data;
            break;
        case Direction::kOut:
            io.dxfer_direction = SG_DXFER_TO_DEV;
            io.dxferp = data;
            break;
    }
    if (vornhw::DevIoctl(fd, VORN_SG_IO, &io) != 0) {
        VLIBC_LOG_ERR("ioctl SG_IO failed. command:%d", command);
        return -1;
    }
    if (command == SMART_CMD_TEST_UNIT_READY && data)
        data[0] = io.status;
    return 0;
}
