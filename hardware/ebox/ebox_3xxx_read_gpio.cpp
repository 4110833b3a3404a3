#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox_3xxx.h>
#include <vornhw/ebox_gpio.h>

int VORNEBox3xxxReadGpio(EBOX_HANDLE *handle, uint32_t pin, uint32_t *value) {
    if (pin == 0 || !value || !handle) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    const uint32_t selector = handle->GpioTransform ? handle->GpioTransform(handle, pin) : pin;
    if (!VORNEBoxGpioFileWrite(handle->gpioPath, selector) ||
        !VORNEBoxGpioFileRead(handle->gpioPath, value)) {
        VLIBC_ERR_SET(ERR_EXEC);
        return 0;
    }
    return 1;
}
