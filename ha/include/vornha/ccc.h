// Client of the virtual-machine cluster that the Virtualization package runs:
// whether the cluster service is on, whether the new build is compatible with
// the running one, and the package's tools that check, prepare and roll back
// the cluster around an upgrade. Keeps no state: every answer is read anew
// from a configuration file, a marker file or a tool's exit code. Messages go
// to syslog at LOG_ERR; no error code of its own is recorded.
#pragma once

// Verdicts of CCCCompatibilityCheck.
inline constexpr int CCC_COMPATIBLE = 0;
inline constexpr int CCC_VERDICT_UNKNOWN = 1;  // a read failed
inline constexpr int CCC_INCOMPATIBLE = 2;

// 1 when the cluster service is on ("runccc" is "yes"), else 0. Read as root.
int CCCIsRunning();

// 1 when the cluster is already in the middle of an incompatible upgrade
// (its marker is a regular file), else 0. Tested as root.
int CCCIsIncompatibleUpgrading();

// The running system's build and small-fix numbers. 0, or -1 (null argument,
// or the build number cannot be read; a missing key reads as 0).
int CCCBuildNumberGet(int *build, int *smallfix);

// The lowest compatible build and, for that build, the lowest compatible small
// fix: the built-in record or a complete override file. 0, or -1 (null argument).
int CCCCompatibilityRecordGet(int *vernum, int *critnum);

// CCC_COMPATIBLE, CCC_INCOMPATIBLE, or CCC_VERDICT_UNKNOWN.
int CCCCompatibilityCheck();

// Shuts the guests down before an upgrade; failures are only logged.
void CCCGuestShutdown();

// Whether an upgrade may start, for the pre-check: 0 pass, 1 cluster not
// healthy, 2 some guests still running, -1 error.
int CCCUpgradePreHardCheck();

// Whether the user is to be warned, for the pre-check: 0 no, 1 yes, -1 error.
int CCCUpgradePreSoftCheck();

// Prepares the cluster for the upgrade: 1 already under an incompatible
// upgrade; 0 compatible or single host (guests shut down) or prepared; -1 the
// verdict or the cluster size could not be had; 4 no preparation tool, or it
// could not be run; otherwise the preparation tool's exit code.
int CCCUpgradePrepare();

// Undoes CCCUpgradePrepare: 0 the rollback tool ran (whatever it answered),
// -1 it is missing or could not be run.
int CCCUpgradePrepareRollback();
