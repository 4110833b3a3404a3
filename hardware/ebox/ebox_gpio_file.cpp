#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>

#include <vlibc/file.h>
#include <vornhw/ebox_gpio.h>

#include "internal/vlibi_scan.h"

namespace {

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

class GpioFile final : public vornhw::EBoxGpioTransfer {
  public:
    bool Write(const char *gpioPath, uint32_t value) override {
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(gpioPath, "w"));
        if (!file)
            return false;
        char text[32];
        std::snprintf(text, sizeof text, "0x%x", value);
        const bool written = std::fprintf(file.get(), "%s", text) > 0;
        // The driver sees the text only when the stream is flushed: a value
        // it refuses shows up here, not in the count above.
        return std::fclose(file.release()) == 0 && written;
    }

    bool Read(const char *gpioPath, char *buf, int cb) override {
        return VLIBCFileGetKeyValue(gpioPath, "gpio", buf, cb, 0) > 0;
    }
};

GpioFile g_file;
vornhw::EBoxGpioTransfer *g_transfer = nullptr;

vornhw::EBoxGpioTransfer &Transfer() {
    return g_transfer ? *g_transfer : g_file;
}

}  // namespace

namespace vornhw {

EBoxGpioTransfer *SetEBoxGpioTransfer(EBoxGpioTransfer *impl) {
    EBoxGpioTransfer *previous = g_transfer;
    g_transfer = impl;
    return previous;
}

}  // namespace vornhw

int VORNEBoxGpioFileWrite(const char *gpioPath, uint32_t value) {
    if (!gpioPath)
        return 0;
    return Transfer().Write(gpioPath, value) ? 1 : 0;
}

int VORNEBoxGpioFileRead(const char *gpioPath, uint32_t *value) {
    if (!gpioPath || !value)
        return 0;
    char text[32] = {};
    if (!Transfer().Read(gpioPath, text, sizeof text))
        return 0;
    std::string_view digits(text);
    if (digits.starts_with("0x") || digits.starts_with("0X"))
        digits.remove_prefix(2);
    const std::optional<uint32_t> parsed = vlibi::ParseNumber<uint32_t>(digits, 16);
    if (!parsed)
        return 0;
    *value = *parsed;
    return 1;
}
