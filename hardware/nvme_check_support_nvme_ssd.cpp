#include <cstring>

#include <vlibc/conf.h>
#include <vlibc/err.h>
#include <vornhw/nvme.h>

int VORNNVMeSupportCheck(const char *szDevice) {
    if (!szDevice) {
        VLIBC_LOG_ERR("Incorrect parameter");
        return 0;
    }
    return VLIBCConfSupportNVMe() == 1 && std::strstr(szDevice, "nvme") ? 1 : 0;
}
