// The chip operations of the 3xxx family (device ids containing "3726" or
// "3826"), put into a chip handle's slots by VORNEBoxHandleGet, and the three
// extras of the 3826 units EU11, EU13 and EU07.
//
// A 3xxx chip cannot report its output word (disk LEDs, RAID-ready LED, fan
// speed, power and buzzer lines, power-button lock), which is written whole:
// every change rebuilds it from the input pins under the chip semaphore.
#pragma once

#include <cstdint>

#include <vornhw/ebox.h>

// The output word as the input pins show it (pin 3, or 6 on the further
// chips of EU01 to EU03, then pins 4 and 5); called with the semaphore held.
// 1 with *word set, 0 (also for a unit that is off).
int VORNEBox3xxxAllInputInfoGet(EBOX_HANDLE *handle, uint32_t *word);

// Slot operations; results as the slot table of ebox.h.
uint32_t VORNEBox3xxxGpioTransform(EBOX_HANDLE *handle, uint32_t pin);
int VORNEBox3xxxReadGpio(EBOX_HANDLE *handle, uint32_t pin, uint32_t *value);
int VORNEBox3xxxWriteGpio(EBOX_HANDLE *handle, uint32_t value);
int VORNEBox3xxxIsPowerOn(EBOX_HANDLE *handle, uint32_t *gpio);
// Three samples of the fan pin 100 ms apart (EU01, EU02, EU03, EU11, EU07);
// the gpio argument is not used.
int VORNEBox3xxxWhichFanErr(EBOX_HANDLE *handle, uint32_t *gpio);
// Fan 1 from bits 0-1 of pin 4 (or of *gpio), up to three samples.
int VORNEBox3xxxWhichFanErrSinglePin(EBOX_HANDLE *handle, uint32_t *gpio);
int VORNEBox3xxxFanSpeedGet(EBOX_HANDLE *handle);
int VORNEBox3xxxPowerControl(EBOX_HANDLE *handle, int on);
int VORNEBox3xxxLedRaidReadyControl(EBOX_HANDLE *handle, int mode);
int VORNEBox3xxxLedDiskStatusControl(EBOX_HANDLE *handle, int mode, uint32_t disk);
int VORNEBox3xxxLedDiskStatusAllControl(EBOX_HANDLE *handle, int mode);
int VORNEBox3xxxFanControl(EBOX_HANDLE *handle, int speed);
int VORNEBox3xxxRedundantPowerStatGet(EBOX_HANDLE *handle, uint32_t *mask);
int VORNEBox3xxxPsuBuzzerMute(EBOX_HANDLE *handle);

// The 3826 extras record their failures in the thread's error state and
// log nothing.
int VORNEBox3826PowerBtnDisableSet(EBOX_HANDLE *handle, int disable);
int VORNEBox3826IsPowerBtnDisabled(EBOX_HANDLE *handle);
int VORNEBox3826SwitchModeGet(EBOX_HANDLE *handle);
