// Expansion units: the disk enclosures cabled to the box. Every port-multiplier
// chip of a unit is a SCSI host under "/sys/class/scsi_host/" whose directory
// holds the driver's info file "vorn_pm_info" and GPIO file "vorn_pm_gpio".
// A chip handle drives one chip; a unit handle dispatches over the chain of
// its chips (unit handle -> head chip -> further chips in rising EMID order).
#pragma once

#include <cstdint>

#include <vlibc/list.h>

// Request of the board driver that reports expansion-unit support.
inline constexpr unsigned long VORN_IOCTL_EBOX_SUPPORT = 0x80044b29;

// Base key of a chip's semaphore; the chip's host number is added to it.
inline constexpr uint32_t EBOX_SEM_KEY_BASE = 0x10953726;

inline constexpr int EBOX_PATH_MAX = 4096;

// One chip or one unit. A null operation is not available for that handle;
// every operation takes the handle first, "gpio" values are pin images.
struct EBOX_HANDLE {
    char gpioPath[EBOX_PATH_MAX];  // host directory + "vorn_pm_gpio"
    char infoPath[EBOX_PATH_MAX];  // host directory + "vorn_pm_info"
    uint32_t unitNumber;           // SCSI host number of the chip
    int32_t Semid;                 // negative while not obtained
    EBOX_HANDLE *next;             // unit: its head chip; chip: the next chip

    uint32_t (*GpioTransform)(EBOX_HANDLE *, uint32_t pin);
    uint32_t (*GpioValueTransform)(EBOX_HANDLE *, uint32_t value);
    int (*ReadGpio)(EBOX_HANDLE *, uint32_t pin, uint32_t *value);
    int (*WriteGpio)(EBOX_HANDLE *, uint32_t value);
    int (*IsPowerOn)(EBOX_HANDLE *, uint32_t *gpio);
    int (*WhichFanErr)(EBOX_HANDLE *, uint32_t *gpio);
    int (*FanSpeedGet)(EBOX_HANDLE *);
    const char *(*UniqueGet)(EBOX_HANDLE *);
    int (*PowerControl)(EBOX_HANDLE *, int on);
    int (*LedRaidReadyControl)(EBOX_HANDLE *, int mode);
    int (*LedDiskStatusControl)(EBOX_HANDLE *, int mode, uint32_t disk);
    int (*LedDiskStatusAllControl)(EBOX_HANDLE *, int mode);
    int (*FanControl)(EBOX_HANDLE *, int speed);
    int (*VendorIdGet)(EBOX_HANDLE *, char *buf, int cb);
    int (*DeviceIdGet)(EBOX_HANDLE *, char *buf, int cb);
    int (*RedundantPowerStatGet)(EBOX_HANDLE *, uint32_t *mask);
    int (*DiskPathGet)(EBOX_HANDLE *, char *buf, int cb);
    int (*ErrorProcessGet)(EBOX_HANDLE *, uint32_t *inErrorHandling);
    int (*DeviceListGet)(EBOX_HANDLE *);
    int (*MaxDiskGet)(EBOX_HANDLE *);
    int (*FanNumGet)(EBOX_HANDLE *);
    int (*Wait)(EBOX_HANDLE *);
    int (*Signal)(EBOX_HANDLE *);
    int (*PsuBuzzerMute)(EBOX_HANDLE *);
    int (*PowerBtnDisableSet)(EBOX_HANDLE *, int disable);
    int (*IsPowerBtnDisabled)(EBOX_HANDLE *);
    int (*IsSupportPowerBtnDisable)(EBOX_HANDLE *);
    int (*SwitchModeGet)(EBOX_HANDLE *);
    int (*DeepSleepLedCtl)(EBOX_HANDLE *, int on);
    int (*LedDiskLight)(EBOX_HANDLE *, int on);
};

// One expansion-unit host while enumerating, one unit after merging. Each
// record, its device list and its chip chain belong to the list.
struct EBOX_HOST_INFO {
    char vendorId[32];
    char deviceId[32];
    char hostDir[EBOX_PATH_MAX];  // "/sys/class/scsi_host/<host>/"
    uint32_t hostNumber;
    int32_t unitIndex;  // order number in the unit's name; 1 for a raw host
    int32_t deepSleep;  // 1 when "deepsleep_support" is "yes"
    SZ_LIST *deviceList;
    EBOX_HANDLE handle;  // raw host: its chip; unit: the unit handle
    EBOX_HOST_INFO *next;
};

// 1 when the board driver reports expansion-unit support; a positive answer
// is kept for the life of the process, a negative one asked again.
int VORNEBoxIsSupported();

// The units, into *pList (null on entry): their number, 0 when no unit came
// of the hosts (*pList then holds the raw hosts), -1 when pList is null or
// the host directory cannot be listed.
int VORNEBoxHostInfoEnum(EBOX_HOST_INFO **pList);
void VORNEBoxHostInfoFree(EBOX_HOST_INFO *list);
// Frees `handle` and the chip handles that follow it.
void VORNEBoxHandleChainFree(EBOX_HANDLE *handle);
// Turns a list of chips into a new list of units, or null.
EBOX_HOST_INFO *VORNEBoxHostInfoMerge(EBOX_HOST_INFO *hosts);
// Adds `host` to *pList: a head as a new unit (numbered with `sequence`
// when given), a further chip ordered by EMID. 1 / 0.
int VORNEBoxHostInfoMergeOne(EBOX_HOST_INFO **pList, EBOX_HOST_INFO *host, SZ_LIST *sequence);
// Appends the chip's disks and its handle to the unit. 1 / 0.
int VORNEBoxUnitChipAttach(EBOX_HOST_INFO *unit, EBOX_HANDLE *chip);

// The 0-based position of the disk in its unit's device list with the unit
// name ("EU11-1") in out; -1 otherwise. The first two enumerate afresh on
// every call; NoCheck skips the support test.
int VORNEBoxDiskUnitNameGet(const char *diskPath, char *out, int cbOut);
int VORNEBoxDiskUnitNameGetNoCheck(const char *diskPath, char *out, int cbOut);
int VORNEBoxUnitNameFind(const char *diskPath, char *out, int cbOut, EBOX_HOST_INFO *units);

// The chip handle / the unit handle of the host in hostDir (ending in "/").
// 1 when built, else 0. The unit handle's head chip is allocated, zeroed, as
// its next; the caller builds it and owns the chain.
int VORNEBoxHandleGet(const char *hostDir, EBOX_HANDLE *handle, uint32_t hostNumber);
int VORNEBoxUnitHandleGet(const char *hostDir, EBOX_HANDLE *handle, uint32_t hostNumber);

// Info-file readers: 1 when the key is present (value in buf), else 0.
int VORNEBoxHostIsEunit(const char *hostDir);
int VORNEBoxIs3xxx(const char *deviceId);
int VORNEBoxIs9705(const char *deviceId);
int VORNEBoxInfoKeyGet(const char *key, const char *infoPath, char *buf, int cb);
int VORNEBoxHostInfoDeviceUniqueGet(EBOX_HANDLE *handle, char *buf, int cb);
int VORNEBoxHostInfoDeviceEmidGet(EBOX_HANDLE *handle, char *buf, int cb);
int VORNEBoxPortNoGet(EBOX_HANDLE *handle, char *buf, int cb);
int VORNEBoxSataHostGet(EBOX_HANDLE *handle, char *buf, int cb);
int VORNEBoxChipDeviceListGet(EBOX_HANDLE *handle, char *buf, int cb);

// The operations every chip shares (slots 14, 15, 17 to 21).
int VORNEBoxVendorIdGet(EBOX_HANDLE *handle, char *buf, int cb);
int VORNEBoxDeviceIdGet(EBOX_HANDLE *handle, char *buf, int cb);
int VORNEBoxDiskPathGet(EBOX_HANDLE *handle, char *buf, int cb);
int VORNEBoxErrorProcessGet(EBOX_HANDLE *handle, uint32_t *inErrorHandling);
int VORNEBoxDeviceListGet(EBOX_HANDLE *handle);
int VORNEBoxMaxDiskGet(EBOX_HANDLE *handle);
int VORNEBoxFanNumGet(EBOX_HANDLE *handle);

// The chip semaphore, shared by both families: 1 with the id in *semid, 0.
int VORNEBox3xxxSemGet(EBOX_HANDLE *handle, int *semid);
int VORNEBox3xxxWait(EBOX_HANDLE *handle);
int VORNEBox3xxxSignal(EBOX_HANDLE *handle);
// The unit's display name ("Vornatic-EU11"), or "Unknown".
const char *VORNEBox3xxxUniqueGet(EBOX_HANDLE *handle);
const char *VORNEBox9705UniqueGet(EBOX_HANDLE *handle);

// Unit operations that read the head's info file or forward to the head chip.
const char *VORNEBoxUnitUniqueGet(EBOX_HANDLE *unit);
