// Disks and block devices: kernel device names and the member disks of
// device-mapper (multipath) devices.
#pragma once

struct SZ_LIST;

// Splits a partition number off a device name (with or without "/dev/"):
// "sd" and "isd" names at their first digit 1-9, all others at "p". The
// name without it goes into szDevName (cut to cbDevName - 1). The partition
// number, 0 when there is none, or -1 (ERR_BAD_PARAM for bad arguments).
int DevPartitionParse(const char *szDevPartName, char *szDevName, int cbDevName);

// The bare kernel name of a block device path: no "/dev/", no partition
// number. 0, or -1 (also when the path does not fit in cbDevName).
int DevNameGet(const char *szPath, char *szDevName, int cbDevName);

// 1 when the device's major number is the kernel's device-mapper major
// (read once from "/proc/devices"); 0 when not and on any failure.
int DiskIsDeviceMapper(const char *szDevice);

// The member disks of a device-mapper device (one or two, waited for up to
// 21 seconds), or the device's own name for any other device, as a new list
// in *ppslDiskList that the caller frees. 0, or -1.
int DiskDmSlavesGet(const char *szDevice, SZ_LIST **ppslDiskList);

// As DiskDmSlavesGet on a box with multipath support, else a one-item list
// of the device's name. 0, or -1.
int DiskListFromMultipath(const char *szDevice, SZ_LIST **ppslDiskList);

// The first member disk's name (the device's own name without multipath
// support), cut to cbDiskName. 0, or -1.
int DiskNameFromMultipath(const char *szDevice, char *szDiskName, int cbDiskName);

// --- port types, containers and parsed paths ---------------------------------

// Port types: which kind of port a disk hangs on.
inline constexpr int DISK_PORT_NONE = 0;
inline constexpr int DISK_PORT_INTERNAL = 1;
inline constexpr int DISK_PORT_ESATA = 2;
inline constexpr int DISK_PORT_EUNIT = 3;
inline constexpr int DISK_PORT_USB = 4;
inline constexpr int DISK_PORT_BOOT = 5;
inline constexpr int DISK_PORT_ISD = 6;
inline constexpr int DISK_PORT_CACHE = 7;  // M.2 and cache
inline constexpr int DISK_PORT_SD = 8;     // an "sd" disk on no port of the masks
inline constexpr int DISK_PORT_MMC = 9;    // eMMC and SD card
inline constexpr int DISK_PORT_BLOCKED = 10;
inline constexpr int DISK_PORT_SYSTEM = 11;

// Container bits, by which callers select disks.
inline constexpr int DISK_CONTAINER_INTERNAL = 0x1;
inline constexpr int DISK_CONTAINER_EUNIT = 0x2;
inline constexpr int DISK_CONTAINER_USB = 0x4;  // and other removable disks
inline constexpr int DISK_CONTAINER_ESATA = 0x8;
inline constexpr int DISK_CONTAINER_CACHE = 0x20;
inline constexpr int DISK_CONTAINER_SYSTEM = 0x80;

// What a device name tells of its disk.
struct DISK_PATH_INFO {
    int index;      // 1-based disk number of its kind
    int container;  // container bit, 0x1 for port types without one
    int subIndex;   // expansion-unit disks: the first letter after "sd" ('a' 1); else 0
    int partition;  // 0 none, -1 unparsable
    int slot;       // PCI slot of an adapter card or the NVMe slot; -1 none
};

// The port type (DISK_PORT_*) of a device with or without "/dev/" and
// partition; 0 when it matches nothing.
int DiskPortTypeGet(const char *szDevice);
// The port type of an "sd"/"isd" name (no "/dev/", no partition) from the
// port masks of "/etc.defaults/vorninfo.conf".
int DiskPortTypeFromConfig(const char *szName);
// The container bit of a port type into *pContainer: 0, or -1 for a type
// without one (container unchanged).
int DiskPortToContainer(int portType, int *pContainer);
int DiskContainerGet(const char *szDevice, int *pContainer);
// 0 with *pInfo filled, or -1 (ERR_BAD_PARAM for null arguments).
int DiskPathParse(const char *szDevice, DISK_PATH_INFO *pInfo);

// The partition number of a name, its disk part into szDisk (cut to
// cbDisk - 1): "mmcblk", "nvc", "nvme" and "sysd" names split at "p", the
// others at their first digit 1-9. 0 none, -1 unparsable or bad arguments
// (ERR_BAD_PARAM).
int DiskPartitionNumGet(const char *szName, char *szDisk, int cbDisk);
// szPartPath without its partition number ("/dev/" kept): 0, or -1 when the
// arguments are bad or the path does not fit.
int DiskPartitionNumRemove(const char *szPartPath, char *szDiskPath, int cbDiskPath);
// The 0-based index of the letters after "/dev/" and "sd" (a 0, z 25, aa 26),
// -1 without letters or when it would not fit an int.
int DiskLetterIndexGet(const char *szDevice);
// The text after a leading "/dev/", the text itself otherwise, null for null.
const char *DiskDevPrefixSkip(const char *szPath);

// An M.2 SATA ("nvc") device's index (its ATA port, remapped for the
// board's own slots) and the PCI slot of its adapter card: 0, or -1.
int DiskIndexAndSlotGet(const char *szDevice, int *pIndex, int *pSlot);
// 1 usable, 0 on an adapter card that the model does not allow it on (or
// an unknown card), negative on error.
int DiskCheckValid(const char *szDevice);
// Whether the model allows `capability` ("sup_sata", "sup_nvme") on the
// card: 1, 0, or -1. Generates "/run/adapter_cards.conf" when absent.
int AdapterCardSupportGet(const char *szCardName, const char *szCapability);

// Globs every pattern in order and pushes the name of each path found whose
// port type is one of rgPortTypes (count entries), or, without types, is
// not blocked. 0, or -1.
int VORNDiskPathGlobAndPortCheck(SZ_LIST *pPatterns, const int *rgPortTypes, int count,
                                 SZ_LIST **ppOut);
// Push the names of one port type's disks / of the M.2 devices / of the
// U.2 NVMe disks / of the internal SATA disks / of the disks the system can
// be installed on (in (subIndex, index) order). 0, or -1.
int DiskPortEnum(int portType, SZ_LIST **ppOut);
int DiskM2DevEnum(SZ_LIST **ppOut);
int DiskU2NVMeEnum(SZ_LIST **ppOut);
int DiskInternalSataEnum(SZ_LIST **ppOut);
int DiskSystemInstallableEnum(SZ_LIST **ppOut);

// The expansion units' disks as "name name ... " into szBuf (zeroed first),
// with checkOpen only those that open read-write. 0 when one name or more
// was written; -1 none, or on error (ERR_BAD_PARAM, ERR_EUNIT_ENUM when the
// text does not fit).
int EunitDiskEnum(int checkOpen, char *szBuf, int cbBuf);
