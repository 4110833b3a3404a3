#include <syslog.h>

#include <cstdint>
#include <cstring>

#include <vlibc/err.h>
#include <vornhw/ebox_3xxx.h>
#include <vornhw/ebox_gpio.h>

#include "ebox/ebox_internal.h"

namespace {

// "a" equals the start of "b" over a's own length.
bool SameOverOwnLength(const char *a, const char *b) {
    return std::strncmp(a, b, std::strlen(a)) == 0;
}

// The pin that shows the output states and the power flag: the further
// chips of EU01 to EU03 report them on pin 6.
uint32_t StatePin(const char *unique, const char *emid) {
    const bool further = !SameOverOwnLength(emid, "0");
    const bool sixPinUnit = SameOverOwnLength(unique, "EU02") ||
                            SameOverOwnLength(unique, "EU01") || SameOverOwnLength(unique, "EU03");
    return further && sixPinUnit ? 6 : 3;
}

uint32_t Bit(uint32_t value, unsigned bit) {
    return (value >> bit) & 1u;
}

}  // namespace

int VORNEBox3xxxAllInputInfoGet(EBOX_HANDLE *handle, uint32_t *word) {
    using vornhw::ebox::kKeyBuf;
    if (!handle || !word)
        return 0;
    *word = 0;
    char unique[kKeyBuf] = {};
    char emid[kKeyBuf] = {};
    if (!VORNEBoxHostInfoDeviceUniqueGet(handle, unique, sizeof unique) ||
        !VORNEBoxHostInfoDeviceEmidGet(handle, emid, sizeof emid))
        return 0;
    // The caller holds the semaphore: no locking here.
    uint32_t states = 0;
    if (!VORNEBoxGpioInfoGet(StatePin(unique, emid), handle, &states, 0))
        return 0;
    if (!handle->IsPowerOn) {
        VLIBC_LOG_ERR("IsPowerOn is not implemented");
        return 0;
    }
    if (handle->IsPowerOn(handle, &states) != 1)
        return 0;
    uint32_t rebuilt = states >> 2;
    uint32_t pin4 = 0;
    if (!VORNEBoxGpioInfoGet(4, handle, &pin4, 0))
        return 0;
    rebuilt |= Bit(pin4, 3) << 5 | Bit(pin4, 4) << 10;  // fan speed
    uint32_t pin5 = 0;
    if (!VORNEBoxGpioInfoGet(5, handle, &pin5, 0))
        return 0;
    rebuilt |= (pin5 & 0xCu) << 9 | Bit(pin5, 4) << 15;  // RAID-ready LED, button lock
    *word = rebuilt;
    return 1;
}
