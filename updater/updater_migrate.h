// The system-migration copy of the patch on the system partition.
#pragma once

// Mounts the system partition `device` at "/tmpRoot": 0 mounted (or already
// mounted from that device), else the failing command's exit status.
int UPDTMountRoot(const char *device);

// Copies the patch (the current directory) with its own checksum list to
// "/.vorn/patch" of the system partition. `names` is the caller's list of
// patch files, `capacityBytes` its size. 0, or -1 with the reason logged.
int UPDTBackupPatchForMigration(char names[][256], int capacityBytes);
