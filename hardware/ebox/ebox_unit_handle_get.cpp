#include <vlibc/err.h>
#include <vornhw/ebox.h>

#include "ebox/ebox_internal.h"

namespace {

using namespace vornhw::ebox;
using H = EBOX_HANDLE;

// The unit operations that come with the dispatch over the chain.
VORN_EBOX_LATER(GpioTransform, kUnitGpioTransform);
VORN_EBOX_LATER(ReadGpio, kUnitReadGpio);
VORN_EBOX_LATER(WriteGpio, kUnitWriteGpio);
VORN_EBOX_LATER(IsPowerOn, kUnitIsPowerOn);
VORN_EBOX_LATER(WhichFanErr, kUnitWhichFanErr);
VORN_EBOX_LATER(FanSpeedGet, kUnitFanSpeedGet);
VORN_EBOX_LATER(PowerControl, kUnitPowerControl);
VORN_EBOX_LATER(LedRaidReadyControl, kUnitLedRaidReadyControl);
VORN_EBOX_LATER(LedDiskStatusControl, kUnitLedDiskStatusControl);
VORN_EBOX_LATER(LedDiskStatusAllControl, kUnitLedDiskStatusAllControl);
VORN_EBOX_LATER(FanControl, kUnitFanControl);
VORN_EBOX_LATER(RedundantPowerStatGet, kUnitRedundantPowerStatGet);
VORN_EBOX_LATER(DiskPathGet, kUnitDiskPathGet);
VORN_EBOX_LATER(ErrorProcessGet, kUnitErrorProcessGet);
VORN_EBOX_LATER(MaxDiskGet, kUnitMaxDiskGet);
VORN_EBOX_LATER(FanNumGet, kUnitFanNumGet);
VORN_EBOX_LATER(Wait, kUnitWait);
VORN_EBOX_LATER(Signal, kUnitSignal);
VORN_EBOX_LATER(PsuBuzzerMute, kUnitPsuBuzzerMute);
VORN_EBOX_LATER(PowerBtnDisableSet, kUnitPowerBtnDisableSet);
VORN_EBOX_LATER(IsPowerBtnDisabled, kUnitIsPowerBtnDisabled);
VORN_EBOX_LATER(IsSupportPowerBtnDisable, kUnitIsSupportPowerBtnDisable);
VORN_EBOX_LATER(SwitchModeGet, kUnitSwitchModeGet);
VORN_EBOX_LATER(DeepSleepLedCtl, kUnitDeepSleepLedCtl);
VORN_EBOX_LATER(LedDiskLight, kUnitLedDiskLight);

// Every slot but GpioValueTransform, in slot order.
const SlotPut kUnitOps[] = {
    &Put<&H::GpioTransform, kUnitGpioTransform>,
    &Put<&H::ReadGpio, kUnitReadGpio>,
    &Put<&H::WriteGpio, kUnitWriteGpio>,
    &Put<&H::IsPowerOn, kUnitIsPowerOn>,
    &Put<&H::WhichFanErr, kUnitWhichFanErr>,
    &Put<&H::FanSpeedGet, kUnitFanSpeedGet>,
    &Put<&H::UniqueGet, VORNEBoxUnitUniqueGet>,
    &Put<&H::PowerControl, kUnitPowerControl>,
    &Put<&H::LedRaidReadyControl, kUnitLedRaidReadyControl>,
    &Put<&H::LedDiskStatusControl, kUnitLedDiskStatusControl>,
    &Put<&H::LedDiskStatusAllControl, kUnitLedDiskStatusAllControl>,
    &Put<&H::FanControl, kUnitFanControl>,
    // The head's info file is the unit's: the chip operations read it.
    &Put<&H::VendorIdGet, VORNEBoxVendorIdGet>,
    &Put<&H::DeviceIdGet, VORNEBoxDeviceIdGet>,
    &Put<&H::RedundantPowerStatGet, kUnitRedundantPowerStatGet>,
    &Put<&H::DiskPathGet, kUnitDiskPathGet>,
    &Put<&H::ErrorProcessGet, kUnitErrorProcessGet>,
    &Put<&H::DeviceListGet, VORNEBoxDeviceListGet>,
    &Put<&H::MaxDiskGet, kUnitMaxDiskGet>,
    &Put<&H::FanNumGet, kUnitFanNumGet>,
    &Put<&H::Wait, kUnitWait>,
    &Put<&H::Signal, kUnitSignal>,
    &Put<&H::PsuBuzzerMute, kUnitPsuBuzzerMute>,
    &Put<&H::PowerBtnDisableSet, kUnitPowerBtnDisableSet>,
    &Put<&H::IsPowerBtnDisabled, kUnitIsPowerBtnDisabled>,
    &Put<&H::IsSupportPowerBtnDisable, kUnitIsSupportPowerBtnDisable>,
    &Put<&H::SwitchModeGet, kUnitSwitchModeGet>,
    &Put<&H::DeepSleepLedCtl, kUnitDeepSleepLedCtl>,
    &Put<&H::LedDiskLight, kUnitLedDiskLight>,
};

}  // namespace

const char *VORNEBoxUnitUniqueGet(EBOX_HANDLE *unit) {
    EBOX_HANDLE *head = unit ? unit->next : nullptr;
    return head && head->UniqueGet ? head->UniqueGet(head) : kUnknown;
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
    JoinPath(handle->gpioPath, hostDir, kGpioFile);
    JoinPath(handle->infoPath, hostDir, kInfoFile);
    handle->unitNumber = hostNumber;
    if (!VORNEBox3xxxSemGet(handle, &handle->Semid))
        VLIBC_LOG_ERR("init public member Semid fail\n");
    handle->next = AllocZeroed<EBOX_HANDLE>();
    return handle->next ? 1 : 0;
}
