// Staging the upgrade files on the target volume, and the command helpers
// that the driver shares.
#pragma once

#include "updater_util.h"

// Moves or decompresses the system archive and the packages onto the target
// volume. 0, or -1 with what was staged already removed.
int UPDTMoveUpgradeFiles(const UPDT_PATCH_INFO *patch, int decompress);

// Removes whatever may have been staged on the target volume.
void UPDTCleanUpgradeFiles();

// Runs the program argv[0] with the null-terminated argument vector `argv`
// (no shell), its standard output written to the file `output` when given,
// and waits for it. 0 when it exits with 0, else -1 with the command logged.
int UPDTExecute(const char *const argv[], const char *output = nullptr);

// Unmounts `path` ("-f" during a network install, "-R" otherwise): the exit
// status of the unmount.
int UPDTUmount(const char *path);

// Flushes the file system that holds "/". 0 or -1.
int UPDTSyncFs();

// Runs "/bin/sync"; with `dump` the system status dump runs before and after
// it. 0, or the negative result of the step that failed.
int VORNSyncCmd(int dump);

// Tests: replaces the one-second pause between two progress lines while the
// archive is decompressed (during which the driver follows the output); null
// restores it.
void UPDTSetDecompressPause(void (*pause)());
