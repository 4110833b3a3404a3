#include <cstdint>
#include <optional>

#include <vlibc/err.h>
#include <vornhw/ebox_9705.h>

#include "ebox/ebox_9705_frame.h"

int VORNEBox9705LedRaidReadyControl(EBOX_HANDLE *handle, int mode) {
    using namespace vornhw::ebox;
    const Results9705 results{.skipped = 1, .failure = 0};
    if (auto done = Enter9705(handle, results))
        return *done;
    constexpr uint32_t kLedPin = 20;
    constexpr uint32_t kRaidBits = 0xC;
    constexpr uint32_t kPowerLine = 0x10;  // pulsed by PowerControl alone
    const std::optional<uint32_t> selector = Selector9705(handle, kLedPin);
    if (!selector)
        return 0;
    uint32_t bits = 0;
    switch (mode) {
        case 0:
            bits = 0x0;
            break;
        case 1:
            bits = 0x4;
            break;
        case 2:
            bits = 0x8;
            break;
        case 5:
            bits = 0xC;
            break;
        default:
            VLIBC_ERR_SET(ERR_BAD_PARAM);
            return 0;
    }
    return PinChange9705(handle, kLedPin, results.failure, [&](uint32_t value) {
        return ((value & ~kRaidBits) | *selector | bits) & ~kPowerLine;
    });
}
