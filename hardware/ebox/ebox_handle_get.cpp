#include <array>
#include <cstring>
#include <span>
#include <string_view>

#include <vlibc/err.h>
#include <vornhw/ebox.h>
#include <vornhw/ebox_3xxx.h>
#include <vornhw/ebox_9705.h>

#include "ebox/ebox_internal.h"

namespace {

using namespace vornhw::ebox;
using H = EBOX_HANDLE;

// The chip operations of the families.
constexpr decltype(H::GpioTransform) k3xxxGpioTransform = VORNEBox3xxxGpioTransform;
constexpr decltype(H::ReadGpio) k3xxxReadGpio = VORNEBox3xxxReadGpio;
constexpr decltype(H::WriteGpio) k3xxxWriteGpio = VORNEBox3xxxWriteGpio;
constexpr decltype(H::IsPowerOn) k3xxxIsPowerOn = VORNEBox3xxxIsPowerOn;
constexpr decltype(H::WhichFanErr) k3xxxWhichFanErrSampled = VORNEBox3xxxWhichFanErr;
constexpr decltype(H::WhichFanErr) k3xxxWhichFanErrSinglePin = VORNEBox3xxxWhichFanErrSinglePin;
constexpr decltype(H::FanSpeedGet) k3xxxFanSpeedGet = VORNEBox3xxxFanSpeedGet;
constexpr decltype(H::PowerControl) k3xxxPowerControl = VORNEBox3xxxPowerControl;
constexpr decltype(H::LedRaidReadyControl) k3xxxLedRaidReadyControl =
    VORNEBox3xxxLedRaidReadyControl;
constexpr decltype(H::LedDiskStatusControl) k3xxxLedDiskStatusControl =
    VORNEBox3xxxLedDiskStatusControl;
constexpr decltype(H::LedDiskStatusAllControl) k3xxxLedDiskStatusAllControl =
    VORNEBox3xxxLedDiskStatusAllControl;
constexpr decltype(H::FanControl) k3xxxFanControl = VORNEBox3xxxFanControl;
constexpr decltype(H::RedundantPowerStatGet) k3xxxRedundantPowerStatGet =
    VORNEBox3xxxRedundantPowerStatGet;
constexpr decltype(H::PsuBuzzerMute) k3xxxPsuBuzzerMute = VORNEBox3xxxPsuBuzzerMute;
constexpr decltype(H::PowerBtnDisableSet) k3826PowerBtnDisableSet = VORNEBox3826PowerBtnDisableSet;
constexpr decltype(H::IsPowerBtnDisabled) k3826IsPowerBtnDisabled = VORNEBox3826IsPowerBtnDisabled;
constexpr decltype(H::SwitchModeGet) k3826SwitchModeGet = VORNEBox3826SwitchModeGet;
constexpr decltype(H::GpioTransform) k9705GpioTransform = VORNEBox9705GpioTransform;
constexpr decltype(H::ReadGpio) k9705ReadGpio = VORNEBox9705ReadGpio;
constexpr decltype(H::WriteGpio) k9705WriteGpio = VORNEBox9705WriteGpio;
constexpr decltype(H::IsPowerOn) k9705IsPowerOn = VORNEBox9705IsPowerOn;
constexpr decltype(H::WhichFanErr) k9705WhichFanErr = VORNEBox9705WhichFanErr;
constexpr decltype(H::FanSpeedGet) k9705FanSpeedGet = VORNEBox9705FanSpeedGet;
constexpr decltype(H::PowerControl) k9705PowerControl = VORNEBox9705PowerControl;
constexpr decltype(H::LedRaidReadyControl) k9705LedRaidReadyControl =
    VORNEBox9705LedRaidReadyControl;
constexpr decltype(H::LedDiskStatusControl) k9705LedDiskStatusControl =
    VORNEBox9705LedDiskStatusControl;
constexpr decltype(H::LedDiskStatusAllControl) k9705LedDiskStatusAllControl =
    VORNEBox9705LedDiskStatusAllControl;
constexpr decltype(H::FanControl) k9705FanControl = VORNEBox9705FanControl;
constexpr decltype(H::RedundantPowerStatGet) k9705RedundantPowerStatGet =
    VORNEBox9705RedundantPowerStatGet;
constexpr decltype(H::PsuBuzzerMute) k9705PsuBuzzerMute = VORNEBox9705PsuBuzzerMute;
constexpr decltype(H::PowerBtnDisableSet) k9705PowerBtnDisableSet = VORNEBox9705PowerBtnDisableSet;
constexpr decltype(H::IsPowerBtnDisabled) k9705IsPowerBtnDisabled = VORNEBox9705IsPowerBtnDisabled;
constexpr decltype(H::SwitchModeGet) k9705SwitchModeGet = VORNEBox9705SwitchModeGet;
constexpr decltype(H::DeepSleepLedCtl) k9705DeepSleepLedCtl = VORNEBox9705DeepSleepLedCtl;
constexpr decltype(H::LedDiskLight) k9705LedDiskLight = VORNEBox9705LedDiskLight;

// The four kinds of chip, the columns of the fill table.
enum Column { k3xxxHead, k3xxxFurther, k9705Head, k9705Further, kColumns };

// A model condition on "Unique": every model, only these, or all but these.
struct When {
    std::span<const std::string_view> models;
    bool except = false;
    bool Holds(std::string_view unique) const {
        if (models.empty())
            return true;
        bool listed = false;
        for (std::string_view model : models)
            listed = listed || model == unique;
        return listed != except;
    }
};

constexpr std::string_view kSampledFans[] = {"EU01", "EU02", "EU03", "EU11", "EU07"};
constexpr std::string_view kEu02[] = {"EU02"};
constexpr std::string_view kEu06Eu19[] = {"EU06", "EU19"};
constexpr std::string_view k3826Units[] = {"EU11", "EU13", "EU07"};
constexpr std::string_view k3xxxFurtherUnits[] = {"EU01", "EU02", "EU03"};
constexpr std::string_view k9705FurtherUnits[] = {"EU05", "EU06", "EU18", "EU19",
                                                  "EU15", "EU20", "EU16"};

constexpr When kAll{};
constexpr When Only(std::span<const std::string_view> models) {
    return When{models, false};
}
constexpr When Except(std::span<const std::string_view> models) {
    return When{models, true};
}

// Further chips of any other model get no operation at all.
constexpr When kColumnModels[kColumns] = {kAll, Only(k3xxxFurtherUnits), kAll,
                                          Only(k9705FurtherUnits)};

struct Cell {
    SlotPut put = nullptr;  // null: the slot stays null ("-")
    When when = kAll;
};
using Row = std::array<Cell, kColumns>;

template <auto Member, auto Op>
constexpr Cell Slot(When when = kAll) {
    return Cell{&Put<Member, Op>, when};
}

constexpr Cell kNone{};

// Slot by slot: 3xxx head, 3xxx further chip, 9705 head, 9705 further chip.
// A slot may take two rows where models choose between variants.
const Row kFill[] = {
    {Slot<&H::GpioTransform, k3xxxGpioTransform>(), Slot<&H::GpioTransform, k3xxxGpioTransform>(),
     Slot<&H::GpioTransform, k9705GpioTransform>(), Slot<&H::GpioTransform, k9705GpioTransform>()},
    // GpioValueTransform: never filled.
    {Slot<&H::ReadGpio, k3xxxReadGpio>(), Slot<&H::ReadGpio, k3xxxReadGpio>(),
     Slot<&H::ReadGpio, k9705ReadGpio>(), Slot<&H::ReadGpio, k9705ReadGpio>()},
    {Slot<&H::WriteGpio, k3xxxWriteGpio>(), Slot<&H::WriteGpio, k3xxxWriteGpio>(),
     Slot<&H::WriteGpio, k9705WriteGpio>(), Slot<&H::WriteGpio, k9705WriteGpio>()},
    {Slot<&H::IsPowerOn, k3xxxIsPowerOn>(), Slot<&H::IsPowerOn, k3xxxIsPowerOn>(),
     Slot<&H::IsPowerOn, k9705IsPowerOn>(), Slot<&H::IsPowerOn, k9705IsPowerOn>()},
    {Slot<&H::WhichFanErr, k3xxxWhichFanErrSampled>(Only(kSampledFans)), kNone,
     Slot<&H::WhichFanErr, k9705WhichFanErr>(), kNone},
    {Slot<&H::WhichFanErr, k3xxxWhichFanErrSinglePin>(Except(kSampledFans)), kNone, kNone, kNone},
    {Slot<&H::FanSpeedGet, k3xxxFanSpeedGet>(), kNone, Slot<&H::FanSpeedGet, k9705FanSpeedGet>(),
     kNone},
    {Slot<&H::UniqueGet, VORNEBox3xxxUniqueGet>(), Slot<&H::UniqueGet, VORNEBox3xxxUniqueGet>(),
     Slot<&H::UniqueGet, VORNEBox9705UniqueGet>(), Slot<&H::UniqueGet, VORNEBox9705UniqueGet>()},
    {Slot<&H::PowerControl, k3xxxPowerControl>(), kNone,
     Slot<&H::PowerControl, k9705PowerControl>(), kNone},
    {Slot<&H::LedRaidReadyControl, k3xxxLedRaidReadyControl>(), kNone,
     Slot<&H::LedRaidReadyControl, k9705LedRaidReadyControl>(), kNone},
    {Slot<&H::LedDiskStatusControl, k3xxxLedDiskStatusControl>(),
     Slot<&H::LedDiskStatusControl, k3xxxLedDiskStatusControl>(),
     Slot<&H::LedDiskStatusControl, k9705LedDiskStatusControl>(),
     Slot<&H::LedDiskStatusControl, k9705LedDiskStatusControl>()},
    {Slot<&H::LedDiskStatusAllControl, k3xxxLedDiskStatusAllControl>(),
     Slot<&H::LedDiskStatusAllControl, k3xxxLedDiskStatusAllControl>(),
     Slot<&H::LedDiskStatusAllControl, k9705LedDiskStatusAllControl>(),
     Slot<&H::LedDiskStatusAllControl, k9705LedDiskStatusAllControl>()},
    {Slot<&H::FanControl, k3xxxFanControl>(), kNone, Slot<&H::FanControl, k9705FanControl>(),
     kNone},
    {Slot<&H::VendorIdGet, VORNEBoxVendorIdGet>(), Slot<&H::VendorIdGet, VORNEBoxVendorIdGet>(),
     Slot<&H::VendorIdGet, VORNEBoxVendorIdGet>(), Slot<&H::VendorIdGet, VORNEBoxVendorIdGet>()},
    {Slot<&H::DeviceIdGet, VORNEBoxDeviceIdGet>(), Slot<&H::DeviceIdGet, VORNEBoxDeviceIdGet>(),
     Slot<&H::DeviceIdGet, VORNEBoxDeviceIdGet>(), Slot<&H::DeviceIdGet, VORNEBoxDeviceIdGet>()},
    {Slot<&H::RedundantPowerStatGet, k3xxxRedundantPowerStatGet>(Only(kEu02)), kNone,
     Slot<&H::RedundantPowerStatGet, k9705RedundantPowerStatGet>(Only(kEu06Eu19)), kNone},
    {Slot<&H::DiskPathGet, VORNEBoxDiskPathGet>(), Slot<&H::DiskPathGet, VORNEBoxDiskPathGet>(),
     Slot<&H::DiskPathGet, VORNEBoxDiskPathGet>(), Slot<&H::DiskPathGet, VORNEBoxDiskPathGet>()},
    {Slot<&H::ErrorProcessGet, VORNEBoxErrorProcessGet>(),
     Slot<&H::ErrorProcessGet, VORNEBoxErrorProcessGet>(),
     Slot<&H::ErrorProcessGet, VORNEBoxErrorProcessGet>(),
     Slot<&H::ErrorProcessGet, VORNEBoxErrorProcessGet>()},
    {Slot<&H::DeviceListGet, VORNEBoxDeviceListGet>(),
     Slot<&H::DeviceListGet, VORNEBoxDeviceListGet>(),
     Slot<&H::DeviceListGet, VORNEBoxDeviceListGet>(),
     Slot<&H::DeviceListGet, VORNEBoxDeviceListGet>()},
    {Slot<&H::MaxDiskGet, VORNEBoxMaxDiskGet>(), Slot<&H::MaxDiskGet, VORNEBoxMaxDiskGet>(),
     Slot<&H::MaxDiskGet, VORNEBoxMaxDiskGet>(), Slot<&H::MaxDiskGet, VORNEBoxMaxDiskGet>()},
    {Slot<&H::FanNumGet, VORNEBoxFanNumGet>(), kNone, Slot<&H::FanNumGet, VORNEBoxFanNumGet>(),
     kNone},
    {Slot<&H::Wait, VORNEBox3xxxWait>(), Slot<&H::Wait, VORNEBox3xxxWait>(),
     Slot<&H::Wait, VORNEBox3xxxWait>(), Slot<&H::Wait, VORNEBox3xxxWait>()},
    {Slot<&H::Signal, VORNEBox3xxxSignal>(), Slot<&H::Signal, VORNEBox3xxxSignal>(),
     Slot<&H::Signal, VORNEBox3xxxSignal>(), Slot<&H::Signal, VORNEBox3xxxSignal>()},
    {Slot<&H::PsuBuzzerMute, k3xxxPsuBuzzerMute>(Only(kEu02)), kNone,
     Slot<&H::PsuBuzzerMute, k9705PsuBuzzerMute>(Only(kEu06Eu19)), kNone},
    {Slot<&H::PowerBtnDisableSet, k3826PowerBtnDisableSet>(Only(k3826Units)), kNone,
     Slot<&H::PowerBtnDisableSet, k9705PowerBtnDisableSet>(), kNone},
    {Slot<&H::IsPowerBtnDisabled, k3826IsPowerBtnDisabled>(Only(k3826Units)), kNone,
     Slot<&H::IsPowerBtnDisabled, k9705IsPowerBtnDisabled>(), kNone},
    // IsSupportPowerBtnDisable: no chip has it.
    {Slot<&H::SwitchModeGet, k3826SwitchModeGet>(Only(k3826Units)), kNone,
     Slot<&H::SwitchModeGet, k9705SwitchModeGet>(), kNone},
    {kNone, kNone, Slot<&H::DeepSleepLedCtl, k9705DeepSleepLedCtl>(), kNone},
    {kNone, kNone, Slot<&H::LedDiskLight, k9705LedDiskLight>(),
     Slot<&H::LedDiskLight, k9705LedDiskLight>()},
};

void FillSlots(EBOX_HANDLE *handle, Column column, std::string_view unique) {
    if (!kColumnModels[column].Holds(unique))
        return;
    for (const Row &row : kFill) {
        const Cell &cell = row[column];
        if (cell.put && cell.when.Holds(unique))
            cell.put(*handle);
    }
}

}  // namespace

int VORNEBoxHandleGet(const char *hostDir, EBOX_HANDLE *handle, uint32_t hostNumber) {
    if (!handle || !hostDir || !VORNEBoxHostIsEunit(hostDir))
        return 0;
    ClearHandle(handle);
    char infoPath[EBOX_PATH_MAX];
    JoinPath(infoPath, hostDir, kInfoFile);
    char deviceId[kKeyBuf] = {};
    char emid[kKeyBuf] = {};
    char unique[kKeyBuf] = {};
    if (!VORNEBoxInfoKeyGet("deviceid", infoPath, deviceId, sizeof deviceId) ||
        !VORNEBoxInfoKeyGet("EMID", infoPath, emid, sizeof emid) ||
        !VORNEBoxInfoKeyGet("Unique", infoPath, unique, sizeof unique))
        return 0;
    const bool head = std::strcmp(emid, "0") == 0;
    if (VORNEBoxIs3xxx(deviceId))
        FillSlots(handle, head ? k3xxxHead : k3xxxFurther, unique);
    else if (VORNEBoxIs9705(deviceId))
        FillSlots(handle, head ? k9705Head : k9705Further, unique);
    else
        return 0;
    AttachHandle(handle, hostDir, hostNumber, VORN_SOURCE_FILE, __LINE__);
    return 1;
}
