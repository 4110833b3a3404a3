#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox_9705.h>
#include <vornhw/ebox_gpio.h>

#include "ebox/ebox_9705_frame.h"

int VORNEBox9705WriteGpio(EBOX_HANDLE *handle, uint32_t value) {
    using namespace vornhw::ebox;
    if (!handle) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    const uint32_t selector20 =
        handle->GpioTransform ? handle->GpioTransform(handle, k9705QuirkPin) : k9705QuirkPin;
    if ((selector20 & value) != 0)
        value = Quirk9705Write(VORNEBox9705UniqueGet(handle), selector20, value);
    const uint32_t word = value | k9705Idle;
    for (const uint32_t step : {word, word & ~k9705WriteStrobe, word}) {
        if (!VORNEBoxGpioFileWrite(handle->gpioPath, step)) {
            VLIBC_ERR_SET(ERR_EXEC);
            return 0;
        }
    }
    return 1;
}
