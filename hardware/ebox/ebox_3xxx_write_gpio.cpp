#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox_3xxx.h>
#include <vornhw/ebox_gpio.h>

int VORNEBox3xxxWriteGpio(EBOX_HANDLE *handle, uint32_t value) {
    if (!handle) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return 0;
    }
    if (handle->GpioValueTransform)
        value = handle->GpioValueTransform(handle, value);
    // The selector of "no pin": an output write.
    if (handle->GpioTransform)
        value |= handle->GpioTransform(handle, 0);
    if (!VORNEBoxGpioFileWrite(handle->gpioPath, value)) {
        VLIBC_ERR_SET(ERR_EXEC);
        return 0;
    }
    return 1;
}
