// Facts about the box and its board, and commands to the board's controller
// over the second serial port or through the board driver "/dev/vornbios".
#pragma once

#include <cstdint>

// Requests of the board driver.
inline constexpr unsigned long VORN_IOCTL_AUTO_POWER_ON_SET = 0xc1344b13;
inline constexpr unsigned long VORN_IOCTL_HW_CONTROL = 0xc0904b01;

inline constexpr int VORN_AUTO_POWER_ON_MAX = 100;

// One power-on time: days has one bit per weekday, bits 0 to 6 in week order
// (bit 6 is the day before bit 0); bit 7 is ignored.
struct VORN_POWER_ON_TIME {
    uint8_t minute;  // 0-59
    uint8_t hour;    // 0-23
    uint8_t days;
};

// The automatic power-on schedule as the driver takes it.
struct VORN_AUTO_POWER_ON {
    int32_t count;  // entries in use, 0 to VORN_AUTO_POWER_ON_MAX
    int32_t enabled;
    VORN_POWER_ON_TIME rgEntry[VORN_AUTO_POWER_ON_MAX];
};
static_assert(sizeof(VORN_AUTO_POWER_ON) == 308);

// One board-controller command for the driver.
struct VORN_HW_CONTROL {
    int64_t command;
    int64_t length;
    char data[128];  // always NUL-terminated
};
static_assert(sizeof(VORN_HW_CONTROL) == 144);

// The system partition's device ("/dev/md0", "/dev/sda5" or "/dev/sda1"),
// cut to size: 0, or -1 when szBuf is null or cbBuf not positive.
int DiskSysDevicePathGet(char *szBuf, int cbBuf);

// The first line of the kernel's hardware version, cut at its first "-j"
// (a line end stays when it fits): 0, or -1.
int VORNHwVersionGet(char *szBuf, int cbBuf);

// Runs the system status dump tool: 0, or the run's negative result.
int VORNSysStatusDump();

// Hands the schedule (local time) to the driver in UTC and tells the
// controller whether it is on: 0, or -1 (ERR_BAD_PARAM for a null record or
// one that does not fit: a count outside 0 to 100, or a time out of range).
int VORNAutoPowerOnHwSet(VORN_AUTO_POWER_ON *pSchedule);

// The schedule `pLocal` (local time) with its times in UTC, as the driver
// takes it, into *pUtc: 0, or -1 (ERR_BAD_PARAM as VORNAutoPowerOnHwSet).
int VORNAutoPowerOnToUtc(const VORN_AUTO_POWER_ON *pLocal, VORN_AUTO_POWER_ON *pUtc);

// Sends a board-controller command; controlType (1-8, 101-104) only gates
// the call. 0 sent or nothing to send, -1 failure; through the driver the
// ioctl's own result.
int VORNHwExternalControl(int command, int length, const char *data, int controlType);

// "/dev/vornbios" opened read-write (the caller closes it), or -1.
int VORNBiosDevOpen();
