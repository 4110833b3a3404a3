// The library's picture of the disks of the box: one record per disk, lists
// of records for the disks of selected containers (from "/sys/block", or from
// the hardware daemon's enumeration cache while it runs), and the per-disk
// facts other modules ask for.
#pragma once

#include <cstdint>
#include <cstdio>

#include <vornhw/disk.h>

// The hardware daemon's enumeration cache: 312-byte records, no header.
inline constexpr char SZF_ENUM_DETAIL_LIST[] = "/tmp/enumlist_det";
inline constexpr int DISK_ENUM_RECORD_SIZE = 312;
// Key=value file: device path -> pid of the secure-erase job running on it.
inline constexpr char SZF_DISK_ERASING_PID[] = "/tmp/diskerasingpid";

// Protocols of DiskScsiProtocolGet.
inline constexpr int DISK_PROTOCOL_ATA = 0;
inline constexpr int DISK_PROTOCOL_SAT = 1;  // behind a SCSI-ATA translation layer
inline constexpr int DISK_PROTOCOL_SCSI = 2;
inline constexpr int DISK_PROTOCOL_NVME = 3;

struct DISK_INFO {
    DISK_PATH_INFO pathInfo;
    char name[16];   // no "/dev/", no partition number
    char path[128];  // "/dev/<name>"
    char model[128];
    uint64_t size;             // bytes
    int32_t temperature;       // degrees Celsius; 0 when not read, -1 unknown
    int32_t secureErasing;     // 1 while a secure erase runs
    int32_t logicalBlockSize;  // bytes; 0 when not read
};

// The list owns its records.
struct DISK_INFO_LIST {
    DISK_INFO *info;
    DISK_INFO_LIST *next;
};

// Selects disks by container bits; no record or no mask selects every disk.
struct DISK_ENUM_FILTER {
    const uint32_t *pContainerMask;
};

// Hints of a sleeping-disk monitor: disks whose temperature must not be read.
struct DISK_HIB_NODE {
    DISK_HIB_NODE *next;
    const char *path;
};
struct DISK_HIB_INFO {
    int32_t all;  // 1: read no temperature at all
    DISK_HIB_NODE *eunitDisks;
    DISK_HIB_NODE *usbDisks;
};

// A new record for a disk named "sda", "sda3" or "/dev/sda" in *ppInfo: 1,
// or -1. DiskInfoGetWithTemp also reads the temperature.
int DiskInfoGet(const char *szName, DISK_INFO **ppInfo);
int DiskInfoGetWithTemp(const char *szName, DISK_INFO **ppInfo);
void DiskInfoFree(DISK_INFO *pInfo);

// Appends a node at the tail (nothing on a null argument).
void DiskListPush(DISK_INFO_LIST **ppHead, DISK_INFO *pInfo);
void DiskInfoListFree(DISK_INFO_LIST *pList);
// Unlinks and frees every node for which drop answers non-zero: the number
// of nodes kept.
int DiskListFilter(DISK_INFO_LIST **ppHead, int (*drop)(DISK_INFO_LIST *));

// Appends the records of one port type's disks: their number, or -1.
int DiskInfoEnumByPortType(DISK_INFO_LIST **ppList, int portType, const DISK_HIB_INFO *pHib);
// The disks of the filter's containers as a new list: their number, or -1
// (nothing kept).
int DiskInfoEnum(const DISK_ENUM_FILTER *pFilter, DISK_INFO_LIST **ppList);
// As DiskInfoEnum, from the enumeration cache while "envmond" runs.
int DiskInfoEnumCached(const DISK_ENUM_FILTER *pFilter, DISK_INFO_LIST **ppList);
// Writes the enumeration cache: 0; the number of records when the file
// cannot be made; -1.
int DiskEnumListSave(const DISK_HIB_INFO *pHib);
// One cache record: 0, or -1 when it cannot be written whole.
int DiskEnumRecordWrite(FILE *fp, const DISK_INFO *pInfo);

// Disk facts into szBuf (cbBuf bytes): 0, or -1.
int DiskModelGet(const char *szDevice, char *szBuf, int cbBuf);
int DiskModelCacheGet(const char *szDevice, char *szBuf, int cbBuf);
int DiskVendorGet(const char *szDevice, char *szBuf, int cbBuf);
int DiskVendorGetCached(const char *szDevice, char *szBuf, int cbBuf);

// "/dev/<name>": 1 SSD, 0 rotating, -1.
int DiskIsSsd(const char *szDevice);
int DiskIsSecureErasing(const char *szDevice);
// 1 when a member disk's state is "running".
int DiskIsRunning(const char *szDevice);
// 1 when the disk's SCSI host runs the Marvell SoC / 88SE14xx driver, 0 not, -1.
int DiskIsMvSocDriver(const char *szDevice);
int DiskIsMv1475Driver(const char *szDevice);
int DiskScsiProtocolGet(const char *szDevice);
// The name of the expansion unit holding the disk (or, with withLocal, the
// box's model): 0, or -1.
int DiskLocateHostGet(const char *szDevice, char *szBuf, int cbBuf, int withLocal);

// 1 when the pattern matches the text (whole: from its start to its end).
int DiskRegexMatch(const char *szText, const char *szPattern, int cflags, int eflags, int whole);
// 1 when value lies in one of the list's "lo-hi" items (the last may be "lo-$").
int DiskRangeListMatch(uint32_t value, const char *szList);
