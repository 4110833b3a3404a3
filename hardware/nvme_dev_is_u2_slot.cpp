#include <vlibc/err.h>
#include <vornhw/nvme.h>

int VORNNVMeDevIsU2Slot(const char *szDevice) {
    const NVME_SLOT_INFO *slot = VORNNVMeSlotInfoGet(szDevice);
    if (!slot) {
        VLIBC_LOG_ERR("Failed to get slot informtion of %s", szDevice ? szDevice : "(null)");
        return 0;
    }
    return slot->slotType == NVME_SLOT_U2 ? 1 : 0;
}
