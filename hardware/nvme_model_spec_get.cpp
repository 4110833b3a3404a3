#include <cstring>

#include <vlibc/err.h>
#include <vornhw/m2.h>
#include <vornhw/nvme.h>

namespace {

struct ModelRow {
    const char *model;
    NVME_MODEL_SPEC slots;
};

constexpr uint32_t kCache = 3;  // the port kind of every slot

constexpr NVME_MODEL_SPEC OnBoard(const char *slot1, const char *slot2) {
    return {2, {{slot1, 1, kCache, NVME_SLOT_M2}, {slot2, 2, kCache, NVME_SLOT_M2}}};
}

constexpr NVME_MODEL_SPEC Card(const char *slot1, const char *slot2) {
    return {2, {{slot1, 1, kCache, NVME_SLOT_CARD}, {slot2, 2, kCache, NVME_SLOT_CARD}}};
}

constexpr ModelRow kModels[] = {
    {"QA-100", OnBoard("0000:00:13.1", "0000:00:13.2")},
    {"QA-200", OnBoard("0000:00:03.2", "0000:00:03.3")},
    {"QA-300", OnBoard("0000:00:13.1", "0000:00:13.2")},
    {"QA-400", OnBoard("0000:00:14.1", "0000:00:13.2")},
    {"QA-500", OnBoard("0000:00:14.1", "0000:00:13.2")},
    {"QA-600", OnBoard("0000:00:01.1", "0000:00:01.0")},
};

// Any other model: one slot that every PCI address matches.
constexpr NVME_MODEL_SPEC kFallback = {1, {{".", 1, kCache, NVME_SLOT_CARD}}};

// By card model id.
constexpr NVME_MODEL_SPEC kCards[] = {
    Card("04.0", "05.0"),  // MC-A
    Card("04.0", "05.0"),  // MC-B
    Card("08.0", "04.0"),  // MC-C
    Card("08.0", "04.0"),  // MC-D
};

constexpr int kModelBuf = 1024;

}  // namespace

int VORNNVMeModelSpecGet(const NVME_MODEL_SPEC **ppSpec, const char *szDevice) {
    if (!ppSpec || !szDevice) {
        VLIBC_LOG_ERR("Bad paramter");
        return -1;
    }
    char model[kModelBuf] = {};
    if (VORNNVMeModelNameGet(model, sizeof model) != 0) {
        VLIBC_LOG_ERR("Failed to get model name");
        return -1;
    }
    const int card = M2CardModelIdGet(szDevice);
    if (card >= M2C_MODEL_MC_A && card <= M2C_MODEL_MC_D) {
        *ppSpec = &kCards[card];
        return 0;
    }
    if (card == M2C_MODEL_ON_BOARD) {
        *ppSpec = &kFallback;
        for (const ModelRow &row : kModels) {
            if (std::strcmp(row.model, model) == 0) {
                *ppSpec = &row.slots;
                break;
            }
        }
        return 0;
    }
    VLIBC_LOG_ERR("Do not support this device");
    return -1;
}
