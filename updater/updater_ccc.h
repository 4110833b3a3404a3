// How the upgrade sequence answers the virtual-machine cluster's preparation.
#pragma once

// The exit status for a result of CCCUpgradePrepare: 0 (the upgrade goes on)
// for 0 and 1, 56 for 2, 58 for 3, 57 for anything else.
int UPDTCCCPrepareExitCode(int result);
