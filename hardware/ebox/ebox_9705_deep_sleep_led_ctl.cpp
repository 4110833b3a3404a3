#include <cstdint>
#include <optional>

#include <vornhw/ebox_9705.h>

#include "ebox/ebox_9705_frame.h"

int VORNEBox9705DeepSleepLedCtl(EBOX_HANDLE *handle, int on) {
    using namespace vornhw::ebox;
    const Results9705 results{.skipped = 0, .failure = 0};
    if (auto done = Enter9705(handle, results))
        return *done;
    constexpr uint32_t kLedPin = 17;
    constexpr uint32_t kDeepSleepLed = 0x80;  // set: lit
    const std::optional<uint32_t> selector = Selector9705(handle, kLedPin);
    if (!selector)
        return 0;
    const uint32_t bits = on ? *selector | kDeepSleepLed : *selector;
    return PinChange9705(handle, kLedPin, results.failure,
                         [&](uint32_t value) { return bits | (value & ~kDeepSleepLed); });
}
