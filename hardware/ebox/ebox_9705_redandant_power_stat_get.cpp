#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox_9705.h>

#include "ebox/ebox_9705_frame.h"

int VORNEBox9705RedundantPowerStatGet(EBOX_HANDLE *handle, uint32_t *mask) {
    using namespace vornhw::ebox;
    if (!handle || !mask) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    *mask = 0;
    if (auto done = ErrorCheck9705(handle, {.skipped = 0xFF, .failure = -1}))
        return *done;
    if (!handle->IsPowerOn) {
        VLIBC_ERR_SET(ERR_NOT_SUPPORTED);
        return -1;
    }
    uint32_t scratch = 0;
    // A unit that is off reports no supply.
    if (const int state = handle->IsPowerOn(handle, &scratch); state <= 0)
        return state;
    constexpr uint32_t kSupplyPin = 18;
    uint32_t value = 0;
    if (!PinRead9705(handle, kSupplyPin, &value, 1))
        return -1;
    *mask = (value >> 6) & 3u;
    return static_cast<int>(((*mask) & 1u) + ((*mask >> 1) & 1u));
}
