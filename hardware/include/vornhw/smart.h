// SMART and identity commands to disks: four command interfaces behind one
// calling convention (the kernel's drive-command ioctl, ATA PASS-THROUGH over
// SG_IO, the Marvell SoC driver's vendor pass-through, native SCSI over
// SG_IO), the choice of interface per disk, the SMART data reads on top, and
// the firmware and serial reader that keys other modules' data on a disk.
#pragma once

#include <cstdint>

// Linux requests of the interfaces (their numbers carry no size).
inline constexpr unsigned long VORN_HDIO_DRIVE_CMD = 0x031F;
inline constexpr unsigned long VORN_HDIO_GET_IDENTITY = 0x030D;
inline constexpr unsigned long VORN_SG_IO = 0x2285;
inline constexpr unsigned long VORN_SCSI_IOCTL_SEND_COMMAND = 1;

// Command numbers, shared by every interface.
inline constexpr int SMART_CMD_ENABLE = 0;
inline constexpr int SMART_CMD_READ_VALUES = 1;
inline constexpr int SMART_CMD_READ_THRESHOLDS = 2;
inline constexpr int SMART_CMD_READ_SELFTEST_LOG = 3;
inline constexpr int SMART_CMD_CHECK_POWER_MODE = 4;  // the mode into data[0]
inline constexpr int SMART_CMD_IDLE = 5;              // standby timer in data[0]
inline constexpr int SMART_CMD_STANDBY_NOW = 6;
inline constexpr int SMART_CMD_IDENTIFY = 7;
inline constexpr int SMART_CMD_IDENTIFY_PACKET = 8;
inline constexpr int SMART_CMD_PROBE = 9;
inline constexpr int SMART_CMD_INQUIRY = 10;
inline constexpr int SMART_CMD_INQUIRY_UNIT_SERIAL = 11;
inline constexpr int SMART_CMD_LOG_SENSE_READ_ERRORS = 12;
inline constexpr int SMART_CMD_LOG_SENSE_WRITE_ERRORS = 13;
inline constexpr int SMART_CMD_LOG_SENSE_VERIFY_ERRORS = 14;
inline constexpr int SMART_CMD_LOG_SENSE_TEMPERATURE = 15;
inline constexpr int SMART_CMD_LOG_SENSE_BACKGROUND_SCAN = 16;
inline constexpr int SMART_CMD_LOG_SENSE_SELFTEST = 17;
inline constexpr int SMART_CMD_MODE_SELECT = 18;  // 24 bytes out of data
inline constexpr int SMART_CMD_MODE_SENSE_IEC = 19;
inline constexpr int SMART_CMD_MODE_SENSE_IEC_CHANGEABLE = 20;
inline constexpr int SMART_CMD_MODE_SENSE_CONTROL = 21;
inline constexpr int SMART_CMD_REQUEST_SENSE = 22;
inline constexpr int SMART_CMD_START_STOP_UNIT = 23;  // START from bit 0 of data[0]
inline constexpr int SMART_CMD_SYNCHRONIZE_CACHE = 24;
inline constexpr int SMART_CMD_TEST_UNIT_READY = 25;  // status byte into data[0]
inline constexpr int SMART_CMD_READ_LOG_DIRECTORY = 26;

inline constexpr int SMART_SECTOR_SIZE = 512;
// Attribute table of the SMART data sector.
inline constexpr int SMART_ATTR_OFFSET = 2;
inline constexpr int SMART_ATTR_SIZE = 12;
inline constexpr int SMART_ATTR_COUNT = 30;
inline constexpr unsigned char SMART_ATTR_TEMPERATURE = 194;
inline constexpr unsigned char SMART_ATTR_AIRFLOW_TEMPERATURE = 190;

// One command to the disk open on fd (read-only, non-blocking): 0, or -1.
// data: 512 bytes for every sector-sized transfer.
using SMART_COMMAND_INTERFACE = int (*)(int fd, int command, unsigned char *data);

int ata_command_interface(int fd, int command, unsigned char *data);
int sat_command_interface(int fd, int command, unsigned char *data);
int marvell_command_interface(int fd, int command, unsigned char *data);
int sas_command_interface(int fd, int command, unsigned char *data);

// The interface that carries commands to this disk (never null).
SMART_COMMAND_INTERFACE SmartCommandInterfaceGet(const char *szDevice);

// The attribute values and, unless null, the thresholds (whose sector must
// sum to 0): 0, or -1.
int SmartDataRead(const char *szDevice, unsigned char *pValues, unsigned char *pThresholds);
// The values sector through the disk's interface on fd: 0, the interface's
// result, or -1 for a SAS disk.
int SmartValuesRead(const char *szDevice, int fd, unsigned char *pValues);
// The temperature of attribute 194 / 190 (its raw low byte), -1 without it.
int SmartTemperatureAttr194Get(const unsigned char *pValues);
int SmartTemperatureAttr190Get(const unsigned char *pValues);
// The raw value of a 12-byte attribute entry (only its low byte for 190 and
// 194), also as decimal text into szOut (16 bytes); -1 for a null argument.
int64_t SmartAttribRawValueParse(char *szOut, const unsigned char *pEntry);
// The 8-bit sum of a 512-byte sector.
unsigned char SmartChecksum(const unsigned char *pSector);
void SmartSwapWord(unsigned char *p);
int SmartIsBigEndian();

// --- firmware and serial -----------------------------------------------------

// Firmware (cbFirmware >= 8) and serial (cbSerial >= 20) as the drive
// reports them, the serial trimmed with its inner blanks as "_"; with noMask
// 0 the maker's serial mask is applied. Read as root. 0, or -1 (logged).
int DoSmartFirmAndSerialRead(const char *szDevice, char *szFirmware, int cbFirmware, char *szSerial,
                             int cbSerial, int noMask);
int SmartFirmAndSerialRead(const char *szDevice, char *szFirmware, int cbFirmware, char *szSerial,
                           int cbSerial);
int SmartSerialRead(const char *szDevice, char *szSerial, int cbSerial);
// The text of an IDENTIFY field (two characters a word, the first in the
// high byte) without surrounding white space; szDst holds len + 1 bytes
// (len at most 64).
void SmartAtaStringGet(char *szDst, const unsigned char *pField, int len);

// The storage tool that rebuilds disk attributes.
inline constexpr char SZF_VORNSTORAGE_TOOL[] = "/usr/vorn/sbin/vornstorage";
// 1 when the disk's serial is masked; 0 when not or when it cannot tell.
int DiskIsMaskSerial(const char *szDevice);
