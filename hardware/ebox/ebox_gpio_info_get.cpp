#include <syslog.h>

#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox_gpio.h>

int VORNEBoxGpioInfoGet(uint32_t pin, EBOX_HANDLE *handle, uint32_t *value, int bLock) {
    if (pin == 0 || !value || !handle)
        return 0;
    // A handle without ReadGpio answers 1: the callers then see 0, never
    // what their variable held before.
    *value = 0;
    if (bLock && handle->Wait && !handle->Wait(handle)) {
        VLIBC_LOG_ERR("Wait fail");
        return 0;
    }
    int result = 1;
    if (handle->ReadGpio)
        result = handle->ReadGpio(handle, pin, value) ? 1 : 0;
    if (bLock && handle->Signal && !handle->Signal(handle))
        VLIBC_LOG_ERR("Signal fail");
    return result;
}
