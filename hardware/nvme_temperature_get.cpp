#include <array>

#include <vlibc/err.h>
#include <vornhw/nvme.h>

int VORNNVMeTemperatureGet(const char *szDevice) {
    std::array<unsigned char, VORN_NVME_SMART_LOG_SIZE> log{};
    if (VORNNVMeCmdRawBinaryGet(szDevice, VORN_NVME_SMART_LOG, log.data(),
                                static_cast<int>(log.size())) != 0) {
        VLIBC_LOG_ERR("Can't get the smart-log raw binary");
        return -1;
    }
    // The composite temperature, in Kelvin.
    return (log[2] << 8 | log[1]) - 273;
}
