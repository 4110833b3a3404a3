#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox_9705.h>
#include <vornhw/ebox_gpio.h>

#include "ebox/ebox_9705_frame.h"

int VORNEBox9705ReadGpio(EBOX_HANDLE *handle, uint32_t pin, uint32_t *value) {
    using namespace vornhw::ebox;
    if (!handle || !value) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    const uint32_t selector = handle->GpioTransform ? handle->GpioTransform(handle, pin) : pin;
    // 0xFF would reach the chip as data for pin 16.
    if (selector == k9705NoPin) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    const uint32_t idle = selector | k9705Idle;
    const uint32_t strobe = (selector & ~k9705ReadStrobe) | k9705WriteStrobe;
    uint32_t read = 0;
    if (!VORNEBoxGpioFileWrite(handle->gpioPath, idle) ||
        !VORNEBoxGpioFileWrite(handle->gpioPath, strobe) ||
        !VORNEBoxGpioFileRead(handle->gpioPath, &read)) {
        VLIBC_ERR_SET(ERR_EXEC);
        return 0;
    }
    // The unit's name only matters, and is only read, for the pin it rewires.
    *value = pin == k9705QuirkPin ? Quirk9705Read(VORNEBox9705UniqueGet(handle), pin, read) : read;
    if (!VORNEBoxGpioFileWrite(handle->gpioPath, idle)) {
        VLIBC_ERR_SET(ERR_EXEC);
        return 0;
    }
    return 1;
}
