#include <syslog.h>

#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox_3xxx.h>
#include <vornhw/ebox_gpio.h>

#include "ebox/ebox_3xxx_frame.h"

using vornhw::ebox::Op3xxx;

int VORNEBox3xxxFanSpeedGet(EBOX_HANDLE *handle) {
    if (auto done = vornhw::ebox::FrameEnter(Op3xxx::kFanSpeedGet, handle))
        return *done;
    const int failure = vornhw::ebox::FrameOf(Op3xxx::kFanSpeedGet).failure;
    uint32_t value = 0;
    if (!VORNEBoxGpioInfoGet(4, handle, &value, 1))
        return failure;
    if (!handle->IsPowerOn) {
        VLIBC_LOG_ERR("IsPowerOn is not implemented");
        return failure;
    }
    const int power = handle->IsPowerOn(handle, &value);
    if (power == -1 || power == 0)
        return failure;
    if (value & 0x1u)
        return 1;
    if (value & 0x8u)
        return 4;
    return 6;
}
