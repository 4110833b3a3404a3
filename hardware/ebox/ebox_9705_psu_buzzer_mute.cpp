#include <cstdint>
#include <optional>

#include <vlibc/wait.h>
#include <vornhw/ebox_9705.h>

#include "ebox/ebox_9705_frame.h"

int VORNEBox9705PsuBuzzerMute(EBOX_HANDLE *handle) {
    using namespace vornhw::ebox;
    const Results9705 results{.skipped = 1, .failure = 0};
    if (auto done = Enter9705(handle, results))
        return *done;
    constexpr uint32_t kLedPin = 17;
    constexpr uint32_t kMuteLine = 0x20;
    constexpr uint64_t kStepUsec = 10;
    const std::optional<uint32_t> selector = Selector9705(handle, kLedPin);
    if (!selector)
        return 0;
    return PinLockedChange9705(handle, kLedPin, results.failure, [&](uint32_t value) {
        // The line pulsed 0, 1, 0; the pin's other outputs kept.
        const uint32_t base = *selector | (value & ~kMuteLine);
        if (!PinWrite9705(handle, base))
            return 0;
        VLIBCWaitMicroseconds(kStepUsec);
        if (!PinWrite9705(handle, base | kMuteLine))
            return 0;
        VLIBCWaitMicroseconds(kStepUsec);
        return PinWrite9705(handle, base);
    });
}
