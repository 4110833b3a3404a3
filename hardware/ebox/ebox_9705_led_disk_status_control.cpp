#include <cstdint>
#include <optional>

#include <vlibc/err.h>
#include <vornhw/ebox_9705.h>

#include "ebox/ebox_9705_frame.h"

int VORNEBox9705LedDiskStatusControl(EBOX_HANDLE *handle, int mode, uint32_t disk) {
    using namespace vornhw::ebox;
    constexpr uint32_t kLastDisk = 4;
    if (!handle || disk > kLastDisk) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    const Results9705 results{.skipped = 1, .failure = 0, .errorProcessCode = ERR_NOT_SUPPORTED};
    if (auto done = ErrorCheck9705(handle, results))
        return *done;
    constexpr uint32_t kLedPin = 17;
    const std::optional<uint32_t> selector = Selector9705(handle, kLedPin);
    if (!selector)
        return 0;
    const uint32_t led = 1u << disk;
    uint32_t bits = 0;
    if (mode == 3) {
        bits = *selector;
    } else if (mode == 4) {
        bits = *selector | led;
    } else {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    return PinChange9705(handle, kLedPin, results.failure,
                         [&](uint32_t value) { return (value & ~led) | bits; });
}
