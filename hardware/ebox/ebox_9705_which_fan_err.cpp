#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox_9705.h>

#include "ebox/ebox_9705_frame.h"

int VORNEBox9705WhichFanErr(EBOX_HANDLE *handle, uint32_t * /*gpio*/) {
    using namespace vornhw::ebox;
    if (auto done = Enter9705(handle, {.skipped = 0, .failure = -1}))
        return *done;
    if (!handle->IsPowerOn) {
        VLIBC_ERR_SET(ERR_NOT_SUPPORTED);
        return -1;
    }
    uint32_t scratch = 0;
    // A unit that is off reports no fan failure.
    if (handle->IsPowerOn(handle, &scratch) <= 0)
        return 0;
    if (!handle->FanNumGet) {
        VLIBC_ERR_SET(ERR_NOT_SUPPORTED);
        return -1;
    }
    const int fans = handle->FanNumGet(handle);
    if (fans <= 0)
        return fans;
    constexpr uint32_t kFanPin = 18;
    uint32_t value = 0;
    if (!PinRead9705(handle, kFanPin, &value, 1))
        return -1;
    const uint32_t mask = fans >= 8 ? 0xFFu : (1u << fans) - 1;
    return static_cast<int>(value & mask);
}
