#include <cstdint>

#include <vornhw/ebox_3xxx.h>
#include <vornhw/ebox_gpio.h>

#include "ebox/ebox_3xxx_frame.h"

using vornhw::ebox::Op3xxx;

int VORNEBox3xxxIsPowerOn(EBOX_HANDLE *handle, uint32_t *gpio) {
    if (auto done = vornhw::ebox::FrameEnter(Op3xxx::kIsPowerOn, handle))
        return *done;
    uint32_t value = 0;
    if (gpio)
        value = *gpio;
    else if (!VORNEBoxGpioInfoGet(4, handle, &value, 1))
        return -1;
    // Bit 1 is the powered-off flag.
    return (value & 0x2u) ? 0 : 1;
}
