// The virtual-machine cluster guard around an upgrade.
#pragma once

// 1 when the virtual-machine cluster runs on this box, else 0.
int CCCIsRunning();

// Prepares the cluster for the upgrade: 0 or 1 to go on, else the reason why not.
int CCCUpgradePrepare();

// The driver's exit status for a result of CCCUpgradePrepare: 0 to go on,
// else 56, 57 or 58.
int UPDTCCCPrepareExitCode(int prepare);
