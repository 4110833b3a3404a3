#include <cstdio>
#include <cstring>

#include <vlibc/err.h>
#include <vornhw/nvme.h>

int VORNNVMeDevPrefixAdd(const char *szDevice, char *szOut, int cbOut) {
    if (!szDevice || !szOut || cbOut <= 0) {
        VLIBC_LOG_ERR("Incorrect parameter");
        return -1;
    }
    // snprintf cuts and terminates in both cases.
    if (std::strncmp(szDevice, "/dev", 4) == 0)
        std::snprintf(szOut, static_cast<size_t>(cbOut), "%s", szDevice);
    else
        std::snprintf(szOut, static_cast<size_t>(cbOut), "/dev/%s", szDevice);
    return 0;
}
