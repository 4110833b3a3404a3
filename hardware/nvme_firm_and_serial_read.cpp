#include <vlibc/err.h>
#include <vornhw/nvme.h>

#include "nvme_identify.h"

using namespace vornhw::nvme;

int VORNNVMeFirmAndSerialRead(const char *szDevice, char *szFirmware, int cbFirmware,
                              char *szSerial, int cbSerial) {
    if (!szDevice || !szFirmware || !szSerial || cbFirmware <= 0 || cbSerial <= 0) {
        VLIBC_LOG_ERR("Incorrect parameter");
        return -1;
    }
    IdentifyPage page{};
    if (!IdentifyController(szDevice, page, VORN_SOURCE_FILE, __LINE__))
        return -1;
    CopyOut(Field(page, kSerial, kSerialSize), szSerial, cbSerial);
    CopyOut(Field(page, kFirmware, kFirmwareSize), szFirmware, cbFirmware);
    return 0;
}
