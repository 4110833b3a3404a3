#include "ebox/ebox_9705_frame.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include <vlibc/err.h>
#include <vornhw/ebox.h>
#include <vornhw/ebox_gpio.h>

namespace vornhw::ebox {

uint32_t Quirk9705Read(std::string_view displayName, uint32_t pin, uint32_t value) {
    if (pin == k9705QuirkPin && (displayName == "Vornatic-EU05" || displayName == "Vornatic-EU06" ||
                                 displayName == "Vornatic-EU04"))
        return SwapBits(value, 0, 1);
    return value;
}

uint32_t Quirk9705Write(std::string_view displayName, uint32_t selector20, uint32_t value) {
    if ((selector20 & value) != 0 && displayName == "Vornatic-EU04")
        return SwapBits(value, 2, 3);
    return value;
}

void Record9705(uint32_t code, const Site &site) {
    if (code != ERR_NONE)
        VLIBCErrSet(code, site.file, site.line);
}

std::optional<int> ErrorCheck9705(EBOX_HANDLE *handle, const Results9705 &results, Site site) {
    if (!handle->ErrorProcessGet)
        return std::nullopt;
    uint32_t inErrorHandling = 0;
    if (!handle->ErrorProcessGet(handle, &inErrorHandling)) {
        Record9705(results.errorProcessCode, site);
        return results.failure;
    }
    // The chip is not touched while its driver recovers it.
    if (inErrorHandling)
        return results.skipped;
    return std::nullopt;
}

std::optional<int> Enter9705(EBOX_HANDLE *handle, const Results9705 &results, Site site) {
    if (!handle) {
        Record9705(ERR_BAD_PARAM, site);
        return results.failure;
    }
    return ErrorCheck9705(handle, results, site);
}

std::optional<uint32_t> Selector9705(EBOX_HANDLE *handle, uint32_t pin, Site site) {
    if (!handle->GpioTransform) {
        Record9705(ERR_NOT_SUPPORTED, site);
        return std::nullopt;
    }
    const uint32_t selector = handle->GpioTransform(handle, pin);
    if (selector == k9705NoPin) {
        Record9705(ERR_EXEC, site);
        return std::nullopt;
    }
    return selector;
}

bool PinRead9705(EBOX_HANDLE *handle, uint32_t pin, uint32_t *value, int bLock, Site site) {
    if (VORNEBoxGpioInfoGet(pin, handle, value, bLock))
        return true;
    Record9705(ERR_EXEC, site);
    return false;
}

int PinWrite9705(EBOX_HANDLE *handle, uint32_t value, Site site) {
    if (VORNEBoxGpioInfoSet(0, handle, value, 0))
        return 1;
    Record9705(ERR_EXEC, site);
    return 0;
}

bool Wait9705(EBOX_HANDLE *handle, const Site &site) {
    if (!handle->Wait || handle->Wait(handle))
        return true;
    Record9705(ERR_EXEC, site);
    return false;
}

void Signal9705(EBOX_HANDLE *handle, const Site &site) {
    if (handle->Signal && !handle->Signal(handle))
        Record9705(ERR_EXEC, site);
}

}  // namespace vornhw::ebox
