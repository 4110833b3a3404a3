#include <cstdint>
#include <iterator>
#include <optional>

#include <vlibc/err.h>
#include <vornhw/ebox_9705.h>

#include "ebox/ebox_9705_frame.h"

int VORNEBox9705FanControl(EBOX_HANDLE *handle, int speed) {
    using namespace vornhw::ebox;
    const Results9705 results{.skipped = 1, .failure = 0};
    if (auto done = Enter9705(handle, results))
        return *done;
    constexpr uint32_t kFanPin = 20;
    constexpr uint32_t kFanBits = 0x3;
    constexpr uint32_t kPowerLine = 0x10;  // pulsed by PowerControl alone
    const std::optional<uint32_t> selector = Selector9705(handle, kFanPin);
    if (!selector)
        return 0;
    // Speed 1 to 9 (0 and negative ones are large unsigned numbers).
    constexpr uint32_t kBits[] = {3, 2, 2, 2, 1, 0, 0, 0, 0};
    const uint32_t index = static_cast<uint32_t>(speed) - 1;
    if (index >= std::size(kBits)) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    const uint32_t bits = kBits[index];
    return PinChange9705(handle, kFanPin, results.failure, [&](uint32_t value) {
        return ((value & ~kFanBits) | *selector | bits) & ~kPowerLine;
    });
}
