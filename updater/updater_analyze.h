// Patch analysis and the space checks before anything is changed.
#pragma once

#include "updater_util.h"

// Clears `patch` and fills it from the patch directory, then checks the patch
// against the box. 0, or the exit status of the failed check.
int UPDTAnalyze(int networkInstall, UPDT_PATCH_INFO *patch);
