#include <cstdint>

#include <vornhw/ebox_3xxx.h>
#include <vornhw/ebox_gpio.h>

#include "ebox/ebox_3xxx_frame.h"

using vornhw::ebox::Op3xxx;

int VORNEBox3826IsPowerBtnDisabled(EBOX_HANDLE *handle) {
    if (auto done = vornhw::ebox::FrameEnter(Op3xxx::kIsPowerBtnDisabled, handle))
        return *done;
    uint32_t value = 0;
    if (!VORNEBoxGpioInfoGet(5, handle, &value, 1))
        return vornhw::ebox::FrameOf(Op3xxx::kIsPowerBtnDisabled).failure;
    return static_cast<int>((value >> 4) & 1u);
}
