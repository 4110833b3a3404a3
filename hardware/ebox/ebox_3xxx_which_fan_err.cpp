#include <syslog.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/wait.h>
#include <vornhw/ebox_3xxx.h>
#include <vornhw/ebox_gpio.h>

#include "ebox/ebox_3xxx_frame.h"

namespace {

using vornhw::ebox::Op3xxx;

constexpr int kSamples = 3;
constexpr uint64_t kSampleGapUsec = 100 * 1000;

bool IsOneOf(std::string_view name, std::initializer_list<std::string_view> names) {
    for (std::string_view candidate : names) {
        if (name == candidate)
            return true;
    }
    return false;
}

uint32_t SwapBits0And2(uint32_t mask) {
    const uint32_t bit0 = mask & 0x1u;
    const uint32_t bit2 = (mask >> 2) & 0x1u;
    return (mask & ~0x5u) | bit0 << 2 | bit2;
}

}  // namespace

int VORNEBox3xxxWhichFanErr(EBOX_HANDLE *handle, uint32_t * /*gpio*/) {
    if (auto done = vornhw::ebox::FrameEnter(Op3xxx::kWhichFanErr, handle))
        return *done;
    if (!handle->FanNumGet)
        return -1;
    const int fans = handle->FanNumGet(handle);
    if (fans <= 0)
        return fans;
    if (!handle->UniqueGet)
        return -1;
    const std::string_view name = handle->UniqueGet(handle);
    // The heads of EU01 to EU03 report their fans on pin 6.
    const uint32_t pin = IsOneOf(name, {"Vornatic-EU01", "Vornatic-EU02", "Vornatic-EU03"}) ? 6 : 1;
    // Fan i shows in bit i of the value shifted by 2: 30 fans at most.
    std::array<int, 30> failedReadings{};
    const int counted = fans < static_cast<int>(failedReadings.size())
                            ? fans
                            : static_cast<int>(failedReadings.size());
    for (int sample = 0; sample < kSamples; ++sample) {
        uint32_t value = 0;
        if (!VORNEBoxGpioInfoGet(pin, handle, &value, 1))
            return -1;
        if (!handle->IsPowerOn) {
            VLIBC_LOG_ERR("IsPowerOn is not implemented");
            return -1;
        }
        // A unit that is off reports no fan failure.
        if (handle->IsPowerOn(handle, &value) != 1)
            return 0;
        const uint32_t fanBits = value >> 2;
        for (int fan = 0; fan < counted; ++fan)
            failedReadings[fan] += (fanBits >> fan) & 1u;
        VLIBCWaitMicroseconds(kSampleGapUsec);
    }
    uint32_t mask = 0;
    for (int fan = 0; fan < counted; ++fan) {
        if (failedReadings[fan] > 0)
            mask |= 1u << fan;
    }
    // These two units number their fans 0 and 2 the other way round.
    if (IsOneOf(name, {"Vornatic-EU01", "Vornatic-EU02"}))
        mask = SwapBits0And2(mask);
    return static_cast<int>(mask);
}

int VORNEBox3xxxWhichFanErrSinglePin(EBOX_HANDLE *handle, uint32_t *gpio) {
    if (auto done = vornhw::ebox::FrameEnter(Op3xxx::kWhichFanErr, handle))
        return *done;
    for (int sample = 0; sample < kSamples; ++sample) {
        uint32_t value = 0;
        if (gpio)
            value = *gpio;
        else if (!VORNEBoxGpioInfoGet(4, handle, &value, 1))
            return sample == 0 ? -1 : 0;
        if ((value & 0x3u) == 0x1u)
            return 1;  // fan 1 failed
        VLIBCWaitMicroseconds(kSampleGapUsec);
    }
    return 0;
}
