#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox.h>
#include <vornhw/ebox_unit.h>

#include "ebox/ebox_internal.h"
#include "ebox/ebox_unit_forward.h"

namespace {

using namespace vornhw::ebox;
using H = EBOX_HANDLE;

// A head chip without the slot leaves a pin as it is.
uint32_t SamePin(uint32_t pin) {
    return pin;
}

// Every slot but GpioValueTransform, in slot order. The plain forwarders to
// the head chip name what they answer when it lacks the operation.
const SlotPut kUnitOps[] = {
    &Put<&H::GpioTransform, kForward<&H::GpioTransform, &SamePin>>,
    &Put<&H::ReadGpio, kForward<&H::ReadGpio, 0>>,
    &Put<&H::WriteGpio, kForward<&H::WriteGpio, 0>>,
    &Put<&H::IsPowerOn, kForward<&H::IsPowerOn, -1>>,
    &Put<&H::WhichFanErr, kForward<&H::WhichFanErr, -1>>,
    &Put<&H::FanSpeedGet, kForward<&H::FanSpeedGet, 1>>,
    &Put<&H::UniqueGet, VORNEBoxUnitUniqueGet>,
    &Put<&H::PowerControl, kForward<&H::PowerControl, 0>>,
    &Put<&H::LedRaidReadyControl, kForward<&H::LedRaidReadyControl, 0>>,
    &Put<&H::LedDiskStatusControl, VORNEBoxUnitLedDiskStatusControl>,
    &Put<&H::LedDiskStatusAllControl, VORNEBoxUnitLedDiskStatusAllControl>,
    &Put<&H::FanControl, kForward<&H::FanControl, 0>>,
    // The head's info file is the unit's: the chip operations read it.
    &Put<&H::VendorIdGet, VORNEBoxVendorIdGet>,
    &Put<&H::DeviceIdGet, VORNEBoxDeviceIdGet>,
    &Put<&H::RedundantPowerStatGet, VORNEBoxUnitRedundantPowerStatGet>,
    &Put<&H::DiskPathGet, VORNEBoxUnitDiskPathGet>,
    &Put<&H::ErrorProcessGet, VORNEBoxUnitErrorProcessGet>,
    &Put<&H::DeviceListGet, VORNEBoxDeviceListGet>,
    &Put<&H::MaxDiskGet, VORNEBoxUnitMaxDiskGet>,
    &Put<&H::FanNumGet, kForward<&H::FanNumGet, -1>>,
    &Put<&H::Wait, VORNEBoxUnitWait>,
    &Put<&H::Signal, VORNEBoxUnitSignal>,
    &Put<&H::PsuBuzzerMute, VORNEBoxUnitPsuBuzzerMute>,
    &Put<&H::PowerBtnDisableSet, VORNEBoxUnitPowerBtnDisableSet>,
    &Put<&H::IsPowerBtnDisabled, VORNEBoxUnitIsPowerBtnDisabled>,
    &Put<&H::IsSupportPowerBtnDisable, VORNEBoxUnitIsSupportPowerBtnDisable>,
    &Put<&H::SwitchModeGet, VORNEBoxUnitSwitchModeGet>,
    &Put<&H::DeepSleepLedCtl, VORNEBoxUnitDeepSleepLedCtl>,
    &Put<&H::LedDiskLight, VORNEBoxUnitLedDiskLight>,
};

}  // namespace

const char *VORNEBoxUnitUniqueGet(EBOX_HANDLE *unit) {
    return UnitSlot<&EBOX_HANDLE::UniqueGet>::Forward<kUnknownText>(unit);
}

int VORNEBoxUnitHandleGet(const char *hostDir, EBOX_HANDLE *handle, uint32_t hostNumber) {
    if (!handle || !hostDir)
        return 0;
    ClearHandle(handle);
    char infoPath[EBOX_PATH_MAX];
    JoinPath(infoPath, hostDir, kInfoFile);
    char deviceId[kKeyBuf] = {};
    if (!VORNEBoxInfoKeyGet("deviceid", infoPath, deviceId, sizeof deviceId) ||
        (!VORNEBoxIs3xxx(deviceId) && !VORNEBoxIs9705(deviceId)))
        return 0;
    for (SlotPut put : kUnitOps)
        put(*handle);
    AttachHandle(handle, hostDir, hostNumber, VORN_SOURCE_FILE, __LINE__);
    handle->next = AllocZeroed<EBOX_HANDLE>();
    return handle->next ? 1 : 0;
}
