// The system-migration copy of the patch on the system partition, and the
// mount of that partition that the analysis and the disk check share.
#pragma once

// Where the system partition is mounted.
inline constexpr const char *UPDT_ROOT_MOUNT = "/tmpRoot";
// The copy's directory on the system partition.
inline constexpr const char *UPDT_RECOVER_PATCH_DIR = "/.vorn/patch";
// The width of one name of the patch-file list, terminator included.
inline constexpr int UPDT_PATCH_NAME_SIZE = 256;

// Lists the files of the patch directory `dir` that the copy takes, in the
// directory's order: its regular files but the few that the next boot or the
// migration never needs, and the directory "sas_fw_upgrade_tool". `names`
// holds `capacityBytes` bytes. 0 with *count set; -1 a missing argument, -5
// the directory cannot be opened, -7 `names` is full.
int UPDTListPatchFiles(const char *dir, char names[][UPDT_PATCH_NAME_SIZE], int capacityBytes,
                       int *count);

// Mounts the system partition `device` at "/tmpRoot": 0 mounted (or already
// mounted from that device), else the failing command's exit status.
int UPDTMountRoot(const char *device);

// Copies the patch (the current directory) with its own checksum list to
// "/.vorn/patch" of the system partition, which it mounts at "/tmpRoot" and
// unmounts again. A copy that cannot fit is not started. `names` is the
// caller's list of patch files, `capacityBytes` its size. 0, or -1 with the
// reason logged.
int UPDTBackupPatchForMigration(char names[][UPDT_PATCH_NAME_SIZE], int capacityBytes);
