#include <cstring>

#include <vlibc/err.h>
#include <vornhw/disk.h>
#include <vornhw/m2.h>
#include <vornhw/nvme.h>

int DiskCheckValid(const char *szDevice) {
    if (!szDevice) {
        VLIBC_LOG_ERR("device path should not be NULL");
        return -1;
    }
    const bool sata = std::strstr(szDevice, "nvc") != nullptr;
    if (!sata && !VORNNVMeSupportCheck(szDevice))
        return 1;
    const int card = M2CardModelIdGet(szDevice);
    if (card == M2C_MODEL_NONE) {
        VLIBC_LOG_ERR("%s is on unknown adapter card", szDevice);
        return 0;
    }
    if (card == M2C_MODEL_ON_BOARD)
        return 1;
    const char *cardName = M2CardNameGet(card);
    const int supported = AdapterCardSupportGet(cardName, sata ? "sup_sata" : "sup_nvme");
    if (supported < 0)
        VLIBC_LOG_ERR("failed to get %s adapter card conf", cardName ? cardName : "(null)");
    return supported;
}
