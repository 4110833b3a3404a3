#include <syslog.h>

#include <cstdint>

#include <vlibc/err.h>
#include <vornhw/ebox_gpio.h>

int VORNEBoxGpioInfoSet(int /*unused*/, EBOX_HANDLE *handle, uint32_t value, int bLock) {
    if (!handle)
        return 0;
    if (bLock && handle->Wait && !handle->Wait(handle)) {
        VLIBC_LOG_ERR("Wait fail");
        return 0;
    }
    int result = 1;
    if (handle->WriteGpio && !handle->WriteGpio(handle, value)) {
        VLIBC_LOG_ERR("Write GPIO fail");
        result = 0;
    }
    if (bLock && handle->Signal && !handle->Signal(handle))
        VLIBC_LOG_ERR("Signal fail");
    return result;
}
