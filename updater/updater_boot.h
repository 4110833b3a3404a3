// The boot-partition update: backup, install, verification against the
// checksum list, restore.
#pragma once

// 0 when `dir` matches its checksum list, else -1 (logged).
int VORNBootVerifyPatch(const char *dir);
