#include <cstdint>

#include <vornhw/ebox_9705.h>

#include "ebox/ebox_9705_frame.h"

int VORNEBox9705IsPowerBtnDisabled(EBOX_HANDLE *handle) {
    using namespace vornhw::ebox;
    if (auto done = Enter9705(handle, {.skipped = 0, .failure = -1}))
        return *done;
    constexpr uint32_t kButtonPin = 20;
    uint32_t value = 0;
    if (!PinRead9705(handle, kButtonPin, &value, 1))
        return -1;
    return static_cast<int>((value >> 5) & 1u);
}
