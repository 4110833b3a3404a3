#include <vlibc/err.h>
#include <vornhw/nvme.h>

#include "pci_expansion_slot.h"

namespace {

constexpr int kNameBuf = 4096;

}  // namespace

int VORNNVMeDevLocGet(const char *szDevice, int *pIndex, int *pSlot) {
    if (!szDevice || !pIndex || !pSlot) {
        VLIBC_LOG_ERR("Incorrect parameter");
        return -1;
    }
    const NVME_SLOT_INFO *slot = VORNNVMeSlotInfoGet(szDevice);
    if (!slot) {
        VLIBC_LOG_ERR("Failed to get slot informtion of %s", szDevice);
        return -1;
    }
    switch (slot->slotType) {
        case NVME_SLOT_U2:
        case NVME_SLOT_M2:
            *pIndex = slot->slotType == NVME_SLOT_U2 ? -1 : 0;
            *pSlot = static_cast<int>(slot->slotNumber);
            return 0;
        case NVME_SLOT_CARD: {
            char name[kNameBuf];
            if (VORNNVMeDevNameGet(szDevice, name, sizeof name) != 0) {
                VLIBC_LOG_ERR("Can't get the device name");
                VLIBC_LOG_ERR("Can't get pci slot of %s", szDevice);
                return -1;
            }
            // The index is the PCI expansion slot that holds the card.
            const int expansionSlot = VORN_PCI_EXPANSION_SLOT_FIND(name);
            if (expansionSlot < 0) {
                VLIBC_LOG_ERR("Can't get pci slot of %s", name);
                return -1;
            }
            *pIndex = expansionSlot;
            *pSlot = static_cast<int>(slot->slotNumber);
            return 0;
        }
    }
    VLIBC_LOG_ERR("Unknown PCI slot type.");
    return -1;
}
