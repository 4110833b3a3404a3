#include <cstdint>
#include <optional>

#include <vlibc/err.h>
#include <vornhw/ebox_9705.h>

#include "ebox/ebox_9705_frame.h"

int VORNEBox9705LedDiskStatusAllControl(EBOX_HANDLE *handle, int mode) {
    using namespace vornhw::ebox;
    const Results9705 results{.skipped = 1, .failure = 0, .errorProcessCode = ERR_NONE};
    if (auto done = Enter9705(handle, results))
        return *done;
    constexpr uint32_t kLedPin = 17;
    constexpr uint32_t kAllLeds = 0x1F;
    const std::optional<uint32_t> selector = Selector9705(handle, kLedPin);
    if (!selector)
        return 0;
    uint32_t bits = 0;
    if (mode == 3) {
        bits = *selector;
    } else if (mode == 4) {
        bits = *selector | kAllLeds;
    } else {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    return PinChange9705(handle, kLedPin, results.failure,
                         [&](uint32_t value) { return (value & ~kAllLeds) | bits; });
}
