// Patch analysis and the space checks before anything is changed.
#pragma once

#include <cstdint>

#include "updater_util.h"

// The analysis found too little room on the system partition or the volumes.
inline constexpr int UPDT_EXIT_NO_SPACE = 16;

// Clears `patch` and fills it from the patch directory, then checks the patch
// against the box: the system partition's room for the extracted system, the
// version rules, the model key, the volumes' room for the packages on old
// builds and, during a network install, the system already on the disk.
// 0, or the exit status of the failed check.
int UPDTAnalyze(int networkInstall, UPDT_PATCH_INFO *patch);

// 1 when the system partition holds `requiredKB` plus a reserve of 10 MB (a
// partition that the upgrade enlarges counts with its new size), 0 when it
// does not or its size cannot be had.
int UPDTCheckSysPartitionSize(uint64_t requiredKB);

// 1 when the upgrade enlarges a system partition of `partitionSectors`: one
// of the two known sizes, with the partition behind it starting late enough.
int UPDTCheckSysPartitionResizable(uint64_t partitionSectors);

// Partition `partNo` of `disk` ("sda" or "/dev/sda") as the partition tool
// lists it: its size in sectors, with its start sector and type id, or -1.
int64_t RCPartitionConfigs(int partNo, const char *disk, uint64_t *start, uint64_t *type);
