#include <vlibc/err.h>
#include <vornhw/nvme.h>

int VORNNVMeDevPortGet(const char *szDevice) {
    const NVME_SLOT_INFO *slot = VORNNVMeSlotInfoGet(szDevice);
    if (!slot) {
        VLIBC_LOG_ERR("Failed to get slot informtion of %s", szDevice ? szDevice : "(null)");
        return 0;
    }
    return static_cast<int>(slot->portKind);
}
