#include <cstdint>

#include <vornhw/ebox_3xxx.h>

// The chip takes the pin number in bits 7 and up of a selector write.
uint32_t VORNEBox3xxxGpioTransform(EBOX_HANDLE * /*handle*/, uint32_t pin) {
    return pin << 7;
}
