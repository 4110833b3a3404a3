#include <fcntl.h>
#include <syslog.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include <vlibc/conf.h>
#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/proc.h>
#include <vlibc/wait.h>
#include <vornhw/board.h>
#include <vornhw/device_io.h>

#include "internal/vlibi_file.h"

namespace {

struct SerialCommand {
    int code;
    std::string_view bytes;
    unsigned int pause_usec;  // waited before the port is opened
};

constexpr SerialCommand kSerialCommands[] = {
    {0x4002, "4", 0},   {0x4003, "5", 0},       {0x5100, "B", 0},      {0x5101, "@", 0},
    {0x5102, "A", 0},   {0x5200, "8", 0},       {0x5201, ":", 0},      {0x5202, ";", 0},
    {0x5203, "7", 0},   {0x5204, "9", 0},       {0x5205, "LA1", 0},    {0x5206, "LA2", 0},
    {0x5207, "LA3", 0}, {0x5301, "3", 1200000}, {0x5302, "2", 600000}, {0x5400, "1", 0},
    {0x5500, "q", 0},   {0x5600, "p", 0},       {0x5700, "s", 0},      {0x5701, "r", 0},
    {0x5800, "u", 0},   {0x5801, "t", 0},
};

// The bytes that stand for `code` on the serial port; a code without its own
// bytes is sent as one zero byte.
SerialCommand SerialFor(int code) {
    for (const SerialCommand &command : kSerialCommands) {
        if (command.code == code)
            return command;
    }
    switch ((code >> 8) & 0xff) {
        case 0x08:
        case 0x10:
            return {code, "8", 0};
        case 0x09:
        case 0x11:
            return {code, ";", 0};
        default:
            return {code, std::string_view("\0", 1), 0};
    }
}

bool ControlTypeValid(int type) {
    return (type >= 1 && type <= 8) || (type >= 101 && type <= 104);
}

int SendSerial(int command) {
    const SerialCommand serial = SerialFor(command);
    if (serial.pause_usec)
        VLIBCWaitMicroseconds(serial.pause_usec);
    vlibi::UniqueFd fd(::open("/dev/ttyS1", O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        syslog(LOG_ERR, "open uart2 error, error=(%d)%s", errno, std::strerror(errno));
        return -1;
    }
    if (VLIBCSerialPortInit(fd.Get()) != 0)
        return -1;
    if (VLIBCProcWrite(fd.Get(), serial.bytes.data(), serial.bytes.size()) > 0)
        return 0;
    syslog(LOG_ERR, "write to uart2 error, error=(%d)%s", errno, std::strerror(errno));
    return -1;
}

int SendToDriver(int command, int length, const char *data) {
    VORN_HW_CONTROL record{};
    record.command = command;
    record.length = length;
    if (data)
        std::strncpy(record.data, data, sizeof record.data - 1);
    vlibi::UniqueFd fd(VORNBiosDevOpen());
    if (!fd)
        return -1;
    return vornhw::DevIoctl(fd.Get(), VORN_IOCTL_HW_CONTROL, &record);
}

}  // namespace

int VORNBiosDevOpen() {
    return ::open("/dev/vornbios", O_RDWR | O_CLOEXEC);
}

int VORNHwExternalControl(int command, int length, const char *data, int controlType) {
    if (VLIBCFileIsTrusted("/tmp/hwexternalctl_dbg"))
        VLIBC_LOG_ERR("CheckControlType, type=%d", controlType);
    if (!ControlTypeValid(controlType)) {
        VLIBC_LOG_ERR("CheckControlType failed, type=%d", controlType);
        return -1;
    }
    if (length != 0 && !data)
        return -1;
    if (length < 0)
        return 0;
    // The serial road sends the command alone, never the data.
    return VLIBCConfSupportUart2() == 1 ? SendSerial(command) : SendToDriver(command, length, data);
}
