#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include <vlibc/err.h>
#include <vornhw/nvme.h>

#include "internal/vlibi_file.h"

namespace {

constexpr int kNameBuf = 4096;

}  // namespace

const NVME_SLOT_INFO *VORNNVMeSlotInfoGet(const char *szDevice) {
    char name[kNameBuf];
    if (VORNNVMeDevNameGet(szDevice, name, sizeof name) != 0) {
        VLIBC_LOG_ERR("Can't get the device name");
        return nullptr;
    }
    const NVME_MODEL_SPEC *model = nullptr;
    if (VORNNVMeModelSpecGet(&model, szDevice) != 0) {
        VLIBC_LOG_ERR("Failed to get model specification");
        return nullptr;
    }
    const std::string uevent = std::string("/sys/block") + "/" + name + "/uevent";
    vlibi::UniqueFile fp(std::fopen(uevent.c_str(), "re"));
    if (!fp) {
        VLIBC_LOG_ERR("Can't open file %s", uevent.c_str());
        return nullptr;
    }
    vlibi::LineReader reader(fp.get());
    std::string_view line;
    bool found = false;
    while (reader.Next(line)) {
        if (line.find("PHYSDEVPATH") != std::string_view::npos) {
            found = true;
            break;
        }
    }
    if (!found) {
        VLIBC_LOG_ERR("Fail to read PHYSDEVPATH from %s", uevent.c_str());
        return nullptr;
    }
    // The device's own address goes; what the last "/" then begins is its
    // root port's.
    size_t slash = line.rfind('/');
    if (slash == std::string_view::npos) {
        VLIBC_LOG_ERR("Fail to strip the address of device from %s", uevent.c_str());
        return nullptr;
    }
    line = line.substr(0, slash);
    slash = line.rfind('/');
    if (slash == std::string_view::npos) {
        VLIBC_LOG_ERR("Fail to get the root port address of device from %s", uevent.c_str());
        return nullptr;
    }
    const std::string_view rootPort = line.substr(slash);
    for (int i = 0; i < model->count; ++i) {
        if (rootPort.find(model->slots[i].rootPortAddress) != std::string_view::npos)
            return &model->slots[i];
    }
    return nullptr;
}
