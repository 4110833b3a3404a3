#include <cstdint>
#include <optional>

#include <vlibc/err.h>
#include <vlibc/wait.h>
#include <vornhw/ebox_9705.h>

#include "ebox/ebox_9705_frame.h"

int VORNEBox9705PowerControl(EBOX_HANDLE *handle, int on) {
    using namespace vornhw::ebox;
    const Results9705 results{.skipped = 1, .failure = 0};
    if (auto done = Enter9705(handle, results))
        return *done;
    if (!handle->IsPowerOn) {
        VLIBC_ERR_SET(ERR_NOT_SUPPORTED);
        return 0;
    }
    const int state = handle->IsPowerOn(handle, nullptr);
    if (state == -1) {
        VLIBC_ERR_SET(ERR_EXEC);
        return 0;
    }
    if (state == on)
        return 0;
    constexpr uint32_t kButtonPin = 20;
    constexpr uint32_t kPowerLine = 0x10;
    // A short press turns the unit on, a held one turns it off.
    constexpr uint64_t kPressOnUsec = 5 * 1000;
    constexpr uint64_t kPressOffUsec = 7 * 1000 * 1000;
    const std::optional<uint32_t> selector = Selector9705(handle, kButtonPin);
    if (!selector)
        return 0;
    // The pin is not read first: the press carries no other bit of it. The
    // semaphore is held through the whole press.
    return Locked9705(handle, results.failure, [&] {
        if (!PinWrite9705(handle, *selector | kPowerLine))
            return 0;
        VLIBCWaitMicroseconds(on ? kPressOnUsec : kPressOffUsec);
        return PinWrite9705(handle, *selector);
    });
}
