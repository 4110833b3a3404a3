// The operations of a unit handle that do more than hand the call to the
// head chip: the walks over the unit's chips, the head chip's operations
// with their own answers for a null unit, and the lock operations, which a
// unit refuses to serve. VORNEBoxUnitHandleGet puts them, and the plain
// forwarders to the head chip, into a unit handle's slots.
#pragma once

#include <cstdint>

#include <vornhw/ebox.h>

// The chip that holds `disk`, numbered across the whole unit from 0. 1 / 0.
int VORNEBoxUnitLedDiskStatusControl(EBOX_HANDLE *unit, int mode, uint32_t disk);
// Every chip that has the operation; the last one's result (0 without any).
int VORNEBoxUnitLedDiskStatusAllControl(EBOX_HANDLE *unit, int mode);
// Every chip that has the operation, stopping at the first 0. 1 / 0.
int VORNEBoxUnitLedDiskLight(EBOX_HANDLE *unit, int on);
// *inErrorHandling 1 when any chip is under error handling. 1; 0 when a
// chip cannot tell. A null unit or pointer gives 1 with nothing written.
int VORNEBoxUnitErrorProcessGet(EBOX_HANDLE *unit, uint32_t *inErrorHandling);
// The sum of the chips' disk counts, -1 when one cannot be had.
int VORNEBoxUnitMaxDiskGet(EBOX_HANDLE *unit);
// The chips' device lists joined with ",", appended to the string in buf and
// cut to cb bytes. cb must reach 512. 1 / 0.
int VORNEBoxUnitDiskPathGet(EBOX_HANDLE *unit, char *buf, int cb);
// Log that they should not be called and return 1: each chip locks itself.
int VORNEBoxUnitWait(EBOX_HANDLE *unit);
int VORNEBoxUnitSignal(EBOX_HANDLE *unit);
// 1 when the head chip can tell whether its power button is locked.
int VORNEBoxUnitIsSupportPowerBtnDisable(EBOX_HANDLE *unit);

// Forwarded to the head chip, with their own answers for a null unit.
int VORNEBoxUnitRedundantPowerStatGet(EBOX_HANDLE *unit, uint32_t *mask);
int VORNEBoxUnitPsuBuzzerMute(EBOX_HANDLE *unit);
int VORNEBoxUnitPowerBtnDisableSet(EBOX_HANDLE *unit, int disable);
int VORNEBoxUnitIsPowerBtnDisabled(EBOX_HANDLE *unit);
int VORNEBoxUnitSwitchModeGet(EBOX_HANDLE *unit);
int VORNEBoxUnitDeepSleepLedCtl(EBOX_HANDLE *unit, int on);
