#include <fcntl.h>

#include <cstdio>
#include <string_view>

#include <vlibc/err.h>
#include <vornhw/disk_cache.h>
#include <vornhw/disk_info.h>
#include <vornhw/disk_status.h>
#include <vornhw/nvme.h>
#include <vornhw/smart.h>

#include "disk_read.h"
#include "internal/vlibi_fd.h"
#include "internal/vlibi_scan.h"

int DiskTemperatureCacheGet(const char *szName) {
    if (!szName) {
        VLIBC_LOG_ERR("Device Path shouldn't be NULL");
        return -1;
    }
    char path[512];
    std::snprintf(path, sizeof path, "%s%s/temperature", SZD_DISK_ATTR_CACHE, szName);
    char line[64];
    if (vornhw::FirstLineRead(path, line, sizeof line) != vornhw::LineRead::kOk)
        return -1;
    std::string_view text(line);
    int value = 0;
    if (vlibi::ScanInt(text, value) != vlibi::ScanResult::kOk)
        return -1;
    return value;
}

namespace {

// The temperature page of a SAS disk: byte 9, or -1.
int SasTemperatureRead(const char *device) {
    vlibi::UniqueFd fd(::open(device, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) {
        VLIBC_LOG_ERR("open %s failed.", device);
        return -1;
    }
    unsigned char page[SMART_SECTOR_SIZE] = {};
    if (sas_command_interface(fd.Get(), SMART_CMD_LOG_SENSE_TEMPERATURE, page) != 0) {
        VLIBC_LOG_ERR("sas_command_interface get temp failed.");
        return -1;
    }
    if (page[9] != 0)
        return page[9];
    // A cold drive, or no temperature page at all.
    const unsigned code = page[0] & 0x3f;
    if (code != 0x0D) {
        VLIBC_LOG_ERR("Invaild SMART log page: %x", code);
        return -1;
    }
    return 0;
}

int SmartTemperatureRead(const char *device) {
    unsigned char values[SMART_SECTOR_SIZE] = {};
    if (SmartDataRead(device, values, nullptr) != 0) {
        VLIBC_LOG_ERR("read value %s fail", device);
        return -1;
    }
    const int temperature = SmartTemperatureAttr194Get(values);
    return temperature != -1 ? temperature : SmartTemperatureAttr190Get(values);
}

// The first source that answers, in the order of trust.
int TemperatureRead(const char *device) {
    if (!DiskIsRunning(device) || DiskIsSecureErasing(device))
        return -1;
    if (int debug = 0; DiskStatusDebugTempGet(device, &debug) == 1)
        return debug;
    if (const int sct = DiskSctTemperatureGet(device); sct != -1)
        return sct;
    switch (DiskScsiProtocolGet(device)) {
        case DISK_PROTOCOL_SCSI:
            return SasTemperatureRead(device);
        case DISK_PROTOCOL_NVME:
            return VORNNVMeTemperatureGet(device);
        default:
            return SmartTemperatureRead(device);
    }
}

}  // namespace

int DiskTemperatureGet(const char *szDevice) {
    if (!szDevice)
        return -1;
    const int temperature = TemperatureRead(szDevice);
    // Readings this high are a drive's garbage, not heat.
    return temperature >= 201 ? 0 : temperature;
}
