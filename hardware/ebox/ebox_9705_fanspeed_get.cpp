#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox_9705.h>

#include "ebox/ebox_9705_frame.h"

int VORNEBox9705FanSpeedGet(EBOX_HANDLE *handle) {
    using namespace vornhw::ebox;
    constexpr int kLowest = 1;
    if (auto done =
            Enter9705(handle, {.skipped = 6, .failure = kLowest, .errorProcessCode = ERR_NONE}))
        return *done;
    if (!handle->IsPowerOn) {
        VLIBC_ERR_SET(ERR_NOT_SUPPORTED);
        return kLowest;
    }
    if (handle->IsPowerOn(handle, nullptr) <= 0)
        return kLowest;
    if (!handle->WhichFanErr) {
        VLIBC_ERR_SET(ERR_NOT_SUPPORTED);
        return kLowest;
    }
    // A failed fan (or no answer) is reported as the level that stands out.
    if (handle->WhichFanErr(handle, nullptr) != 0)
        return kLowest;
    constexpr uint32_t kFanPin = 20;
    uint32_t value = 0;
    if (!PinRead9705(handle, kFanPin, &value, 1))
        return kLowest;
    // The levels that FanControl's speeds read back as.
    constexpr int kLevels[] = {6, 5, 4, 1};
    return kLevels[value & 3u];
}
