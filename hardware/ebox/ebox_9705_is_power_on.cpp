#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox_9705.h>

#include "ebox/ebox_9705_frame.h"

int VORNEBox9705IsPowerOn(EBOX_HANDLE *handle, uint32_t * /*gpio*/) {
    using namespace vornhw::ebox;
    if (!handle) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    constexpr uint32_t kPowerPin = 18;
    constexpr uint32_t kPowerBit = 5;
    constexpr int kPasses = 3;
    // The unit settles after a power change: only the last of three locked
    // reads counts.
    int result = -1;
    for (int pass = 0; pass < kPasses; ++pass) {
        uint32_t inErrorHandling = 0;
        if (handle->ErrorProcessGet && !handle->ErrorProcessGet(handle, &inErrorHandling)) {
            VLIBC_ERR_SET(ERR_EXEC);
            return result;
        }
        if (inErrorHandling)
            return 1;
        uint32_t value = 0;
        if (PinRead9705(handle, kPowerPin, &value, 1))
            result = static_cast<int>((value >> kPowerBit) & 1u);
        else
            result = -1;
    }
    return result;
}
