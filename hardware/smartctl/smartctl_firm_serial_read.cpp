#include <fcntl.h>
#include <syslog.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include <vlibc/cred.h>
#include <vlibc/err.h>
#include <vlibc/string.h>
#include <vornhw/disk_compat.h>
#include <vornhw/disk_info.h>
#include <vornhw/nvme.h>
#include <vornhw/smart.h>

#include "internal/vlibi_fd.h"

namespace {

constexpr int kFirmwareMin = 8;
constexpr int kSerialMin = 20;
constexpr int kAtaStringMax = 64;

// IDENTIFY DEVICE fields.
constexpr int kAtaSerial = 20;
constexpr int kAtaSerialLength = 20;
constexpr int kAtaFirmware = 46;
constexpr int kAtaFirmwareLength = 8;
constexpr int kIntegritySignature = 510;
constexpr unsigned char kIntegrityValid = 0xA5;

// SCSI: the unit serial number page and the standard INQUIRY data.
constexpr int kPageLength = 3;
constexpr int kPageText = 4;
constexpr int kProductRevision = 32;
constexpr size_t kScsiFirmwareSize = 5;  // at most 4 characters

// The serial's character that the maker's mask turns from "0" into "1".
constexpr int kMaskedCharacter = 3;

// Text into a buffer of cb bytes, cut to fit.
void CopyOut(char *dst, size_t cb, const char *text) {
    const size_t n = strnlen(text, cb - 1);
    std::memcpy(dst, text, n);
    dst[n] = '\0';
}

int ScsiSmartFirmAndSerialRead(int fd, char *firmware, char *serial, int cbSerial) {
    unsigned char buf[SMART_SECTOR_SIZE] = {};
    if (sas_command_interface(fd, SMART_CMD_INQUIRY_UNIT_SERIAL, buf) != 0) {
        VLIBC_LOG_ERR("sas_command_interface get temp failed.");
        return -1;
    }
    buf[kPageText + buf[kPageLength]] = 0;
    CopyOut(serial, static_cast<size_t>(cbSerial), reinterpret_cast<const char *>(buf + kPageText));
    std::memset(buf, 0, sizeof buf);
    if (sas_command_interface(fd, SMART_CMD_INQUIRY, buf) != 0) {
        VLIBC_LOG_ERR("sas_command_interface get temp failed.");
        return -1;
    }
    CopyOut(firmware, kScsiFirmwareSize, reinterpret_cast<const char *>(buf + kProductRevision));
    return 0;
}

int AtaSmartFirmAndSerialRead(int fd, SMART_COMMAND_INTERFACE command, char *firmware,
                              int cbFirmware, char *serial, int cbSerial) {
    unsigned char block[SMART_SECTOR_SIZE] = {};
    if (command(fd, SMART_CMD_IDENTIFY, block) != 0 &&
        command(fd, SMART_CMD_IDENTIFY_PACKET, block) != 0)
        return -1;
    // Only a block that carries the signature carries a checksum.
    if (block[kIntegritySignature] == kIntegrityValid && SmartChecksum(block) != 0) {
        syslog(LOG_ERR, "Read identify failed\n");
        return -1;
    }
    char text[kAtaStringMax + 1];
    SmartAtaStringGet(text, block + kAtaSerial, kAtaSerialLength);
    CopyOut(serial, static_cast<size_t>(cbSerial), text);
    SmartAtaStringGet(text, block + kAtaFirmware, kAtaFirmwareLength);
    CopyOut(firmware, static_cast<size_t>(cbFirmware), text);
    return 0;
}

// Trimmed, then blank by blank to "_" (at most cbSerial of them).
void SerialNormalise(char *serial, int cbSerial) {
    VLIBCStringTrimSpace(serial, nullptr);
    for (int k = 0; k < cbSerial; ++k) {
        if (VLIBCStringReplace(serial, " ", "_", nullptr, cbSerial) <= 0)
            break;
    }
}

void SerialMaskApply(const char *device, char *serial) {
    if (std::strlen(serial) > kMaskedCharacter && serial[kMaskedCharacter] == '0' &&
        DiskIsMaskSerial(device) == 1 && DiskIsSsd(device) == 0 && DiskIsVornatic(device) == 1)
        serial[kMaskedCharacter] = '1';
}

// The read itself, between the root bracket's enter and leave; the device
// it opens is closed after the leave.
int FirmAndSerialRead(const char *device, char *firmware, int cbFirmware, char *serial,
                      int cbSerial, int noMask, vlibi::UniqueFd &fd) {
    if (!device || !firmware || cbFirmware < kFirmwareMin || !serial || cbSerial < kSerialMin) {
        syslog(LOG_ERR, "%s(%d) bad parameter", "DoSmartFirmAndSerialRead", __LINE__);
        return -1;
    }
    if (DiskScsiProtocolGet(device) == DISK_PROTOCOL_NVME) {
        if (VORNNVMeFirmAndSerialRead(device, firmware, cbFirmware, serial, cbSerial) < 0) {
            syslog(LOG_ERR, "%s(%d) VORNNVMeFirmAndSerialRead", "DoSmartFirmAndSerialRead",
                   __LINE__);
            return -1;
        }
    } else {
        fd.Reset(::open(device, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd) {
            syslog(LOG_ERR, "%s(%d) open device %s fail", "DoSmartFirmAndSerialRead", __LINE__,
                   device);
            return -1;
        }
        const SMART_COMMAND_INTERFACE command = SmartCommandInterfaceGet(device);
        if (command == sas_command_interface) {
            if (ScsiSmartFirmAndSerialRead(fd.Get(), firmware, serial, cbSerial) != 0) {
                syslog(LOG_ERR, "%s(%d) ScsiSmartFirmAndSerialRead fail",
                       "DoSmartFirmAndSerialRead", __LINE__);
                return -1;
            }
        } else if (AtaSmartFirmAndSerialRead(fd.Get(), command, firmware, cbFirmware, serial,
                                             cbSerial) != 0) {
            syslog(LOG_ERR, "%s(%d) AtaSmartFirmAndSerialRead fail", "DoSmartFirmAndSerialRead",
                   __LINE__);
            return -1;
        }
    }
    SerialNormalise(serial, cbSerial);
    if (!noMask)
        SerialMaskApply(device, serial);
    return 0;
}

}  // namespace

void SmartAtaStringGet(char *szDst, const unsigned char *pField, int len) {
    if (!szDst)
        return;
    szDst[0] = '\0';
    if (!pField || len <= 0)
        return;
    len = len > kAtaStringMax ? kAtaStringMax : len;
    char work[72] = {};
    for (int k = 0; k + 1 < len; k += 2) {
        work[k] = static_cast<char>(pField[k + 1]);
        work[k + 1] = static_cast<char>(pField[k]);
    }
    work[len] = '\0';
    const char *begin = work;
    while (*begin && std::isspace(static_cast<unsigned char>(*begin)))
        ++begin;
    const char *end = begin + std::strlen(begin);
    while (end > begin && std::isspace(static_cast<unsigned char>(end[-1])))
        --end;
    const size_t n = static_cast<size_t>(end - begin);
    std::memcpy(szDst, begin, n);
    szDst[n] = '\0';
}

int DoSmartFirmAndSerialRead(const char *szDevice, char *szFirmware, int cbFirmware, char *szSerial,
                             int cbSerial, int noMask) {
    vlibi::UniqueFd fd;
    int result = 0;
    {
        ENTERCriticalSection;
        result =
            FirmAndSerialRead(szDevice, szFirmware, cbFirmware, szSerial, cbSerial, noMask, fd);
        LEAVECriticalSection;
    }
    return result;
}

int SmartFirmAndSerialRead(const char *szDevice, char *szFirmware, int cbFirmware, char *szSerial,
                           int cbSerial) {
    return DoSmartFirmAndSerialRead(szDevice, szFirmware, cbFirmware, szSerial, cbSerial, 1);
}

int SmartSerialRead(const char *szDevice, char *szSerial, int cbSerial) {
    char firmware[32] = {};
    return DoSmartFirmAndSerialRead(szDevice, firmware, sizeof firmware, szSerial, cbSerial, 0);
}
