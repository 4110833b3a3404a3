// The boot-partition update: the boot-file table, the backup, install,
// verification and restore of the boot files, and the two roads that use
// them (the separate boot device, and a box that boots from eMMC).
#pragma once

#include <cstdint>

// One row of the boot-file table.
struct UPDT_BOOT_FILE {
    const char *name;  // on the boot partition, in the backup and in the checksum list
    const char *file;  // in the patch directory
    // Used only by the flash (MTD) updater; 0 on the boot roads.
    uint32_t start;  // flash start offset
    uint64_t size;   // bytes
    uint32_t partSize;
    int32_t balance;
    int32_t nblock;
    int32_t inPatch;  // 1 when the patch directory holds the file
    int32_t required;
};

inline constexpr int UPDT_BOOT_FILE_ROWS = 8;

// The built-in table: names and required flags, every other field 0. The
// flash stage works on copies of it.
extern const UPDT_BOOT_FILE g_rgUPDTBootFileTable[UPDT_BOOT_FILE_ROWS];

// Where the boot roads mount the partition they update (the boot lock's
// mounts use the same place for the factory partition).
inline constexpr const char *UPDT_BOOT_MOUNT = "/tmp/bootmnt";
// The backup of the boot files, a directory of the target volume.
inline constexpr const char *UPDT_BOOT_BACKUP_DIR = "vornb@ckup";
// Beside it, the backup being written; renamed to it once complete.
inline constexpr const char *UPDT_BOOT_BACKUP_TEMP_DIR = "vornb@ckup.tmp";

// The functions below run with the patch directory as the current directory
// (relative names are patch files) and, but for the two roads and
// UPDTRemoveBootFile, with the partition mounted at UPDT_BOOT_MOUNT.

// Marks the rows whose file the patch carries (inPatch) and fills their
// allocated sizes (of the partition's copy for a row the patch lacks). 0, or
// -1 when a required file is missing or a size cannot be read.
int VORNBootInitPatch(UPDT_BOOT_FILE table[], int rows);

// Copies the partition's files of the rows the patch carries into the backup
// directory of the target volume: written into UPDT_BOOT_BACKUP_TEMP_DIR,
// synced, and put in the place of the earlier backup only when complete. 0,
// or -1 when the directory cannot be made or a file of the partition (or a
// required row's, which it must have) cannot be copied; the earlier backup
// then stays as it was. A row whose file the partition lacks has no backup,
// so that the restore deletes it.
int VORNBootBackupPatch(UPDT_BOOT_FILE table[], int rows);

// Installs the rows the patch carries: copies their files onto the partition
// ("updater", "VERSION" and, but on an eMMC-boot box, "hda1.tgz" are removed
// from it instead) with a new checksum list of the patch's entries for them.
// A small update keeps the partition's old list. 0, or -1, or the error
// number of the version facts when they cannot be read.
int VORNBootInstallPatch(UPDT_BOOT_FILE table[], int rows, int smallUpdate);

// Restores the rows of `table` that the patch carries from the backup
// directory onto the boot partition mounted at "/tmp/bootmnt"; a failed row
// does not stop the others. 0, or -1 when a row failed.
int VORNBootRestorePatch(UPDT_BOOT_FILE table[], int rows);

// 0 when `dir` matches its checksum list, else -1 (logged).
int VORNBootVerifyPatch(const char *dir);

// Removes `name` from the boot partition: -1 when the partition cannot be
// mounted, 0 when the file is absent or removed, else the removal's status.
int UPDTRemoveBootFile(const char *name);

// Both roads begin, but in a group update, by restoring the boot files from
// a whole backup that an earlier run left (its update was never verified);
// when that fails they end with the backup failure, the backup kept.

// The boot-device road, progress P 10 to P 80: 0, or the exit status of the
// failure. *pRollback is set to 1 when the failure goes through the driver's
// rollback decision (the verification failures), else 0.
int UPDTBootDeviceUpdate(UPDT_BOOT_FILE table[], int rows, int smallUpdate, int *pRollback);

// The eMMC road ("/dev/sda4"), progress P 10 to P 50: 0, or the exit status
// of the failure (the road restores the boot files itself, but in a group
// update, which takes no backup).
int UPDTEmmcUpdate(UPDT_BOOT_FILE table[], int rows, int smallUpdate);
