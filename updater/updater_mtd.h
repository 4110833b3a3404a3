// The flash (MTD) partition updater, for a box whose boot files live in raw
// flash partitions: laid out by a RedBoot FIS directory, or on an MSys flash
// disk with its own partition requests. It plans the new images into the
// flash (moving erase blocks between partitions), backs the old partitions
// up, writes the new ones and rolls back from the backup. It works on the
// boot-device copy of the boot-file table (g_rgUPDTBootDevFiles), whose
// fields start, size, partSize, balance and nblock it fills; inPatch is its
// need-update flag (1: write this partition).
#pragma once

#include <cstdint>

#include "updater_boot.h"

// One entry of a RedBoot FIS directory, as the flash stores it.
struct UPDT_FIS_ENTRY {
    char name[16];  // NUL-padded, not always terminated
    uint32_t flash_base;
    uint32_t mem_base;
    uint32_t size;  // the partition's size in bytes
    uint32_t entry_point;
    uint32_t data_length;  // bytes of image data in it
    uint8_t reserved[212];
    uint32_t desc_cksum;
    uint32_t file_cksum;
};
static_assert(sizeof(UPDT_FIS_ENTRY) == 256);

// One row of the partition-to-device table, which the caller fills; the
// first row without a name ends it.
struct UPDT_MTD_DEVICE {
    const char *name;    // partition name, compared ignoring case
    const char *device;  // "/dev/mtd3"
};
inline constexpr int UPDT_MTD_DEVICE_ROWS = 15;
extern UPDT_MTD_DEVICE g_rgUPDTMtdDevices[UPDT_MTD_DEVICE_ROWS];

// The erase-block size of the flash that the last patch-info step found
// (16384 on an MSys disk).
extern uint32_t gEraseBlockSize;

// The MSys disk's partition layout as its requests carry it: the size of
// each of its 8 partitions in erase blocks of 16384 bytes, 0 for none.
inline constexpr int UPDT_MSYS_PARTITIONS = 8;
inline constexpr uint32_t UPDT_MSYS_ERASE_BLOCK = 0x4000;
struct UPDT_MSYS_LAYOUT {
    uint8_t rgBlocks[UPDT_MSYS_PARTITIONS];
};
static_assert(sizeof(UPDT_MSYS_LAYOUT) == 8);

// The device of partition `name` in the partition-to-device table, or null
// (logged).
const char *SzUPDTGetDeviceByName(const char *name);

// The index of the first of `count` entries named `name` (ignoring case), or
// -1 (logged).
int GetIdxByName(const char *name, const UPDT_FIS_ENTRY *entries, int count);

// The CRC and the byte count that "/usr/bin/cksum" prints for `path`, as
// text. 0, or -1 when the tool cannot be run or either cannot be read.
int UPDTGetFileCksum(const char *path, char *szCksum, int cbCksum, char *szSize, int cbSize);

// 1 for the partitions that are never resized or written ("vendor", "RedBoot
// Config", "FIS directory", ignoring case), else 0.
int UPDTIsReservedPartition(const char *name);

// 1 when version `a` is newer than `b`, -1 when older, 0 when equal or when
// either is null. Components are split at "."; "alpha", "beta" and "rc"
// count below 0, and "1.2" is newer than "1.2.rc".
int UPDTCompareVersion(const char *a, const char *b);

// Writes '<key>="<value>"' over the start of the message file under its
// lock: the result of UPDTWriteFileLocked.
int UPDTSetMessage(const char *key, const char *value);

// Fits the table's images into the flash: rows short of blocks take them
// from the row with the most spare ones, and the partitions from the first
// changed one on are laid out again one after another. 0, or -1 when the
// blocks cannot be found or the plan would not be sound (partitions that
// overlap or leave the flash, a reserved partition moved, an image that does
// not fit); nothing is written either way.
int ErrUPDTAdjustPartitionSize(UPDT_BOOT_FILE table[], int rows);

// Fills the boot-device table from the FIS directory `entries` and the
// patch's files (RedBoot layout). 0 or -1.
int UPDTInitPatchInfo(const UPDT_FIS_ENTRY *entries, int count);

// The same from the MSys disk's layout; row i is its partition i. 0 or -1.
int UPDTMSysInitPatchInfo();

// Formats the MSys disk and partitions it into the `count` (1 to 8) sizes of
// `rgBlocks`, in erase blocks. 0 or -1.
int UPDTMSysFormat(const uint8_t *rgBlocks, int count);

// Reads the MSys disk's partition layout. 0 or -1.
int UPDTMSysGetPartitionInfo(UPDT_MSYS_LAYOUT *pLayout);

// Copies every partition of the table into "mtd_<name>" of the backup
// directory of the target volume, made afresh. 0 or -1.
int UPDTBackupOldPartition();

// Re-partitions the MSys disk when the table's layout differs from it, then
// writes every row to write: its patch file, or its backup when it only
// moved. 0 or -1.
int UPDTMSysDoPatch();

// Puts the layout and every partition back from the backup. 0 or -1.
int UPDTMSysRollBack();

// Copy `source` onto `target`, and compare `target` with `source`, in
// blocks, with progress P by bytes. 0 or -1 (logged, the offset of the first
// difference for the comparison).
int UPDTCopyFile(const char *source, const char *target);
int UPDTVerifyFile(const char *source, const char *target);
