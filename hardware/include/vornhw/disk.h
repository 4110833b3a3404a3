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

// What a device name tells of its disk.
struct DISK_PATH_INFO {
    int index;      // 1-based disk number of its kind
    int container;  // container bit, 0x1 for port types without one
    int subIndex;   // expansion-unit disks: the first letter after "sd" ('a' 1); else 0
    int partition;  // 0 none, -1 unparsable
    int slot;       // PCI slot of an adapter card or the NVMe slot; -1 none
};
