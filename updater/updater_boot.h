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

// Restores the rows of `table` that the patch carries from the backup
// directory onto the boot partition mounted at "/tmp/bootmnt"; a failed row
// does not stop the others. 0, or -1 when a row failed.
int VORNBootRestorePatch(UPDT_BOOT_FILE table[], int rows);

// 0 when `dir` matches its checksum list, else -1 (logged).
int VORNBootVerifyPatch(const char *dir);

// Removes `name` from the boot partition: -1 when the partition cannot be
// mounted, 0 when the file is absent or removed, else the removal's status.
int UPDTRemoveBootFile(const char *name);

// The boot-device road, progress P 10 to P 80: 0, or the exit status of the
// failure. *pRollback is set to 1 when the failure goes through the driver's
// rollback decision (the verification failures), else 0.
int UPDTBootDeviceUpdate(UPDT_BOOT_FILE table[], int rows, int smallUpdate, int *pRollback);

// The eMMC road, progress P 10 to P 50: 0, or the exit status of the failure
// (the road restores the boot files itself).
int UPDTEmmcUpdate(UPDT_BOOT_FILE table[], int rows, int smallUpdate);
