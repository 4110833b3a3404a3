#include "ebox_slots.h"

namespace vorn::test {

std::map<std::string, const void *> FilledSlots(const EBOX_HANDLE &h) {
    std::map<std::string, const void *> slots;
    auto put = [&](const char *name, auto op) {
        if (op)
            slots[name] = Addr(op);
    };
    put("GpioTransform", h.GpioTransform);
    put("GpioValueTransform", h.GpioValueTransform);
    put("ReadGpio", h.ReadGpio);
    put("WriteGpio", h.WriteGpio);
    put("IsPowerOn", h.IsPowerOn);
    put("WhichFanErr", h.WhichFanErr);
    put("FanSpeedGet", h.FanSpeedGet);
    put("UniqueGet", h.UniqueGet);
    put("PowerControl", h.PowerControl);
    put("LedRaidReadyControl", h.LedRaidReadyControl);
    put("LedDiskStatusControl", h.LedDiskStatusControl);
    put("LedDiskStatusAllControl", h.LedDiskStatusAllControl);
    put("FanControl", h.FanControl);
    put("VendorIdGet", h.VendorIdGet);
    put("DeviceIdGet", h.DeviceIdGet);
    put("RedundantPowerStatGet", h.RedundantPowerStatGet);
    put("DiskPathGet", h.DiskPathGet);
    put("ErrorProcessGet", h.ErrorProcessGet);
    put("DeviceListGet", h.DeviceListGet);
    put("MaxDiskGet", h.MaxDiskGet);
    put("FanNumGet", h.FanNumGet);
    put("Wait", h.Wait);
    put("Signal", h.Signal);
    put("PsuBuzzerMute", h.PsuBuzzerMute);
    put("PowerBtnDisableSet", h.PowerBtnDisableSet);
    put("IsPowerBtnDisabled", h.IsPowerBtnDisabled);
    put("IsSupportPowerBtnDisable", h.IsSupportPowerBtnDisable);
    put("SwitchModeGet", h.SwitchModeGet);
    put("DeepSleepLedCtl", h.DeepSleepLedCtl);
    put("LedDiskLight", h.LedDiskLight);
    return slots;
}

}  // namespace vorn::test
