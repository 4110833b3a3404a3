// The chip operations of the 9705 family (device ids containing "9705"), put
// into a chip handle's slots by VORNEBoxHandleGet.
//
// A 9705 chip reports its output pins when they are read, so every change is
// a read-modify-write of one 8-bit pin group. The GPIO word carries the data
// in bits 0-7, the write strobe in bit 8 and the read strobe in bit 9 (both
// active low; 0x300 is idle) and the pin minus 16 in bits 10-13.
//
// The operations record their failures in the thread's error state and log
// nothing.
#pragma once

#include <cstdint>

#include <vornhw/ebox.h>

// (pin - 16) << 10 for pins 16 to 30, 0xFF for every other pin.
uint32_t VORNEBox9705GpioTransform(EBOX_HANDLE *handle, uint32_t pin);
// One read transfer: idle, read strobe, the read-back, idle again. 1 / 0.
int VORNEBox9705ReadGpio(EBOX_HANDLE *handle, uint32_t pin, uint32_t *value);
// One write transfer: the value framed by the idle strobes, the write
// strobe pulsed. 1 / 0.
int VORNEBox9705WriteGpio(EBOX_HANDLE *handle, uint32_t value);

// Slot operations; results as the slot table of ebox.h.
// Three locked reads of pin 18 whatever the first answers; gpio is not used.
int VORNEBox9705IsPowerOn(EBOX_HANDLE *handle, uint32_t *gpio);
int VORNEBox9705WhichFanErr(EBOX_HANDLE *handle, uint32_t *gpio);
int VORNEBox9705FanSpeedGet(EBOX_HANDLE *handle);
int VORNEBox9705PowerControl(EBOX_HANDLE *handle, int on);
int VORNEBox9705LedRaidReadyControl(EBOX_HANDLE *handle, int mode);
int VORNEBox9705LedDiskStatusControl(EBOX_HANDLE *handle, int mode, uint32_t disk);
int VORNEBox9705LedDiskStatusAllControl(EBOX_HANDLE *handle, int mode);
int VORNEBox9705FanControl(EBOX_HANDLE *handle, int speed);
int VORNEBox9705RedundantPowerStatGet(EBOX_HANDLE *handle, uint32_t *mask);
int VORNEBox9705PsuBuzzerMute(EBOX_HANDLE *handle);
// Any non-zero `disable` locks the button.
int VORNEBox9705PowerBtnDisableSet(EBOX_HANDLE *handle, int disable);
int VORNEBox9705IsPowerBtnDisabled(EBOX_HANDLE *handle);
int VORNEBox9705SwitchModeGet(EBOX_HANDLE *handle);
int VORNEBox9705DeepSleepLedCtl(EBOX_HANDLE *handle, int on);
int VORNEBox9705LedDiskLight(EBOX_HANDLE *handle, int on);
