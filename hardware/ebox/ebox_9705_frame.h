// What the 9705 slot operations share: the pin quirks of some models, the
// handle and error-handling checks with each operation's results, and the
// locked read-modify-write of one pin. Error records carry the operation's
// own file and line.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <vlibc/err.h>
#include <vornhw/ebox.h>

#include "ebox/ebox_internal.h"

namespace vornhw::ebox {

// The strobes of the GPIO word, active low: both set is idle.
inline constexpr uint32_t k9705WriteStrobe = 0x100;
inline constexpr uint32_t k9705ReadStrobe = 0x200;
inline constexpr uint32_t k9705Idle = k9705WriteStrobe | k9705ReadStrobe;
// The selector of a pin the chip does not have.
inline constexpr uint32_t k9705NoPin = 0xFF;

// Bits a and b of value exchanged.
constexpr uint32_t SwapBits(uint32_t value, unsigned a, unsigned b) {
    const uint32_t bitA = (value >> a) & 1u;
    const uint32_t bitB = (value >> b) & 1u;
    return (value & ~((1u << a) | (1u << b))) | (bitA << b) | (bitB << a);
}

// The pin that some units wire differently.
inline constexpr uint32_t k9705QuirkPin = 20;

// Some units wire pin 20 differently; every operation sees the bits as the
// others have them. The value read from `pin` on the unit of that display
// name, and the value to write (selector20: the selector of pin 20).
uint32_t Quirk9705Read(std::string_view displayName, uint32_t pin, uint32_t value);
uint32_t Quirk9705Write(std::string_view displayName, uint32_t selector20, uint32_t value);

struct Results9705 {
    int skipped;  // while the chip is under error handling
    int failure;  // null handle and every failure
    // Recorded when ErrorProcessGet fails (ERR_NONE: nothing).
    uint32_t errorProcessCode = ERR_EXEC;
};

void Record9705(uint32_t code, const Site &site);

// A null handle (ERR_BAD_PARAM), then ErrorProcessGet when the handle has it.
// The result to return at once, or nullopt to go on.
std::optional<int> Enter9705(EBOX_HANDLE *handle, const Results9705 &results,
                             Site site = Site::current());
// The error-handling step alone, for operations that check more first.
std::optional<int> ErrorCheck9705(EBOX_HANDLE *handle, const Results9705 &results,
                                  Site site = Site::current());

// The pin's selector, or nullopt with ERR_NOT_SUPPORTED (no GpioTransform)
// or ERR_EXEC (no such pin) recorded.
std::optional<uint32_t> Selector9705(EBOX_HANDLE *handle, uint32_t pin,
                                     Site site = Site::current());

// The pin through VORNEBoxGpioInfoGet; a failure records ERR_EXEC.
bool PinRead9705(EBOX_HANDLE *handle, uint32_t pin, uint32_t *value, int bLock,
                 Site site = Site::current());
// One write inside a locked operation; a failure records ERR_EXEC. 1 / 0.
int PinWrite9705(EBOX_HANDLE *handle, uint32_t value, Site site = Site::current());

// Both halves of the semaphore; failures record ERR_EXEC.
bool Wait9705(EBOX_HANDLE *handle, const Site &site);
void Signal9705(EBOX_HANDLE *handle, const Site &site);

// Runs `work` between Wait and Signal (each when the handle has it); the
// failure result when Wait fails.
template <class Work>
int Locked9705(EBOX_HANDLE *handle, int failure, Work work, Site site = Site::current()) {
    if (!Wait9705(handle, site))
        return failure;
    const int result = work();
    Signal9705(handle, site);
    return result;
}

// Under the semaphore: reads `pin` and gives its value to `writes`, whose
// answer (1 when its writes went through) is the result; 0 when the read
// fails.
template <class Writes>
int PinLockedChange9705(EBOX_HANDLE *handle, uint32_t pin, int failure, Writes writes,
                        Site site = Site::current()) {
    return Locked9705(
        handle, failure,
        [&] {
            uint32_t value = 0;
            return PinRead9705(handle, pin, &value, 0, site) ? writes(value) : 0;
        },
        site);
}

// The usual change: the value that `build` makes of the value read, written
// once.
template <class Build>
int PinChange9705(EBOX_HANDLE *handle, uint32_t pin, int failure, Build build,
                  Site site = Site::current()) {
    return PinLockedChange9705(
        handle, pin, failure,
        [&](uint32_t value) { return PinWrite9705(handle, build(value), site); }, site);
}

}  // namespace vornhw::ebox
