#include <cstdint>
#include <optional>

#include <vlibc/err.h>
#include <vornhw/ebox_9705.h>

#include "ebox/ebox_9705_frame.h"

int VORNEBox9705PowerBtnDisableSet(EBOX_HANDLE *handle, int disable) {
    using namespace vornhw::ebox;
    const Results9705 results{.skipped = 1, .failure = 0};
    if (auto done = Enter9705(handle, results))
        return *done;
    constexpr uint32_t kButtonPin = 20;
    constexpr uint32_t kLockBit = 5;
    constexpr uint32_t kPowerLine = 0x10;  // pulsed by PowerControl alone
    const std::optional<uint32_t> selector = Selector9705(handle, kButtonPin);
    if (!selector)
        return 0;
    // Any request to lock locks: shifted as it stands, a 2 would miss the
    // lock bit and unlock the button.
    const uint32_t lock = disable ? 1u : 0u;
    if (!handle->IsPowerBtnDisabled) {
        VLIBC_ERR_SET(ERR_NOT_SUPPORTED);
        return 0;
    }
    const int current = handle->IsPowerBtnDisabled(handle);
    if (current == -1) {
        VLIBC_ERR_SET(ERR_EXEC);
        return 0;
    }
    if (current == static_cast<int>(lock))
        return 1;
    return PinChange9705(handle, kButtonPin, results.failure, [&](uint32_t value) {
        return ((value & ~(1u << kLockBit)) | lock << kLockBit | *selector) & ~kPowerLine;
    });
}
