// The GPIO file of an expansion-unit chip ("vorn_pm_gpio"), which both chip
// families drive: a write puts a pin selector or the output word; reading
// the key "gpio" back gives the selected pin's value in hexadecimal.
#pragma once

#include <cstdint>

#include <vornhw/ebox.h>

namespace vornhw {

// The two transfers with the chip, the place where tests put a simulated
// chip in. The product keeps the file code.
class EBoxGpioTransfer {
  public:
    virtual ~EBoxGpioTransfer() = default;
    // Writes "0x%x" of `value` to the GPIO file: true when written.
    virtual bool Write(const char *gpioPath, uint32_t value) = 0;
    // The text of the key "gpio" of the GPIO file into buf: true when present.
    virtual bool Read(const char *gpioPath, char *buf, int cb) = 0;
};

// Installs `impl` (null: the file code again) and returns the one it
// replaces (null for the file code).
EBoxGpioTransfer *SetEBoxGpioTransfer(EBoxGpioTransfer *impl);

}  // namespace vornhw

// Writes `value` as "0x%x", without a newline, over the file's content.
// 1 written, 0 not (null path, the file cannot be opened, or the chip's
// driver refused the text).
int VORNEBoxGpioFileWrite(const char *gpioPath, uint32_t value);
// The key "gpio" of the GPIO file parsed as hexadecimal: 1 with *value set;
// 0 when the key is absent or is no hexadecimal number.
int VORNEBoxGpioFileRead(const char *gpioPath, uint32_t *value);

// The handle's ReadGpio of `pin`, between Wait and Signal when bLock is
// non-zero. *value is 0 until the chip answers. 1 / 0.
int VORNEBoxGpioInfoGet(uint32_t pin, EBOX_HANDLE *handle, uint32_t *value, int bLock);
// The handle's WriteGpio of `value` (the first argument is not used),
// between Wait and Signal when bLock is non-zero. 1 / 0.
int VORNEBoxGpioInfoSet(int unused, EBOX_HANDLE *handle, uint32_t value, int bLock);
