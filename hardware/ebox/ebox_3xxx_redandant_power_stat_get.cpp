#include <syslog.h>

#include <bit>
#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox_3xxx.h>
#include <vornhw/ebox_gpio.h>

#include "ebox/ebox_3xxx_frame.h"

using vornhw::ebox::Op3xxx;

int VORNEBox3xxxRedundantPowerStatGet(EBOX_HANDLE *handle, uint32_t *mask) {
    const int failure = vornhw::ebox::FrameOf(Op3xxx::kRedundantPowerStatGet).failure;
    if (!handle || !mask)
        return failure;
    *mask = 0;
    if (auto done = vornhw::ebox::FrameErrorCheck(Op3xxx::kRedundantPowerStatGet, handle))
        return *done;
    uint32_t value = 0;
    if (!VORNEBoxGpioInfoGet(4, handle, &value, 1))
        return failure;
    if (!handle->IsPowerOn) {
        VLIBC_LOG_ERR("IsPowerOn is not implemented");
        return failure;
    }
    // A unit that is off still reports its supplies.
    if (handle->IsPowerOn(handle, &value) == -1)
        return failure;
    *mask = (value >> 5) & 0x3u;  // supplies 1 and 2
    return std::popcount(*mask);
}
