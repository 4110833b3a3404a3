#include <vlibc/err.h>
#include <vornhw/disk_compat.h>

int DiskIsVornatic(const char *szDevice) {
    if (!szDevice) {
        VLIBC_LOG_ERR("Invalide input parameters");
        return -1;
    }
    return DiskVendorMatch(szDevice, "Vornatic") ? 1 : 0;
}
