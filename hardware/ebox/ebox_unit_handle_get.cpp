#include <vlibc/err.h>
#include <vornhw/ebox.h>

#include "ebox/ebox_internal.h"

namespace {

using namespace vornhw::ebox;
using H = EBOX_HANDLE;

// The unit operations that come with the dispatch over the chain: null until
// their code comes.
constexpr decltype(H::GpioTransform) kUnitGpioTransform = nullptr;
constexpr decltype(H::ReadGpio) kUnitReadGpio = nullptr;
constexpr decltype(H::WriteGpio) kUnitWriteGpio = nullptr;
constexpr decltype(H::IsPowerOn) kUnitIsPowerOn = nullptr;
constexpr decltype(H::WhichFanErr) kUnitWhichFanErr = nullptr;
constexpr decltype(H::FanSpeedGet) kUnitFanSpeedGet = nullptr;
constexpr decltype(H::PowerControl) kUnitPowerControl = nullptr;
constexpr decltype(H::LedRaidReadyControl) kUnitLedRaidReadyControl = nullptr;
constexpr decltype(H::LedDiskStatusControl) kUnitLedDiskStatusControl = nullptr;
constexpr decltype(H::LedDiskStatusAllControl) kUnitLedDiskStatusAllControl = nullptr;
constexpr decltype(H::FanControl) kUnitFanControl = nullptr;
constexpr decltype(H::RedundantPowerStatGet) kUnitRedundantPowerStatGet = nullptr;
constexpr decltype(H::DiskPathGet) kUnitDiskPathGet = nullptr;
constexpr decltype(H::ErrorProcessGet) kUnitErrorProcessGet = nullptr;
constexpr decltype(H::MaxDiskGet) kUnitMaxDiskGet = nullptr;
constexpr decltype(H::FanNumGet) kUnitFanNumGet = nullptr;
constexpr decltype(H::Wait) kUnitWait = nullptr;
constexpr decltype(H::Signal) kUnitSignal = nullptr;
constexpr decltype(H::PsuBuzzerMute) kUnitPsuBuzzerMute = nullptr;
constexpr decltype(H::PowerBtnDisableSet) kUnitPowerBtnDisableSet = nullptr;
constexpr decltype(H::IsPowerBtnDisabled) kUnitIsPowerBtnDisabled = nullptr;
constexpr decltype(H::IsSupportPowerBtnDisable) kUnitIsSupportPowerBtnDisable = nullptr;
constexpr decltype(H::SwitchModeGet) kUnitSwitchModeGet = nullptr;
constexpr decltype(H::DeepSleepLedCtl) kUnitDeepSleepLedCtl = nullptr;
constexpr decltype(H::LedDiskLight) kUnitLedDiskLight = nullptr;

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
