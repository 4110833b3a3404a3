#include <cstdint>

#include <vornhw/ebox_9705.h>

#include "ebox/ebox_9705_frame.h"

uint32_t VORNEBox9705GpioTransform(EBOX_HANDLE * /*handle*/, uint32_t pin) {
    constexpr uint32_t kFirstPin = 16;
    constexpr uint32_t kPins = 15;  // 16 to 30
    // Unsigned: the pins below 16 wrap around and have no selector either.
    const uint32_t index = pin - kFirstPin;
    return index < kPins ? index << 10 : vornhw::ebox::k9705NoPin;
}
