#include <cstring>
#include <string>
#include <string_view>

#include <vlibc/err.h>
#include <vornhw/disk.h>
#include <vornhw/ebox.h>
#include <vornhw/nvme.h>

#include "internal/vlibi_scan.h"

namespace {

constexpr int kNameBuf = 32;
constexpr int kPathBuf = 4096;

// Index and subIndex of an expansion-unit disk ("sdfa": subIndex 6, index
// its place in its unit + 1).
void EunitIndexGet(const char *szDevice, std::string_view name, DISK_PATH_INFO &info) {
    std::string_view letters = name.substr(2);
    size_t count = 0;
    while (count < letters.size() && letters[count] >= 'a' && letters[count] <= 'z')
        ++count;
    info.subIndex = count > 0 ? letters[0] - 'a' + 1 : 0;
    if (count <= 1) {
        info.index = info.subIndex;
        return;
    }
    const std::string path = std::strncmp(szDevice, "/dev", 4) == 0 ? std::string(szDevice)
                                                                    : "/dev/" + std::string(name);
    char unit[kNameBuf];
    info.index = VORNEBoxDiskUnitNameGet(path.c_str(), unit, sizeof unit) + 1;
}

// The number of "sysd<N>".
bool SysdIndexGet(std::string_view disk, int &index) {
    if (!disk.starts_with("sysd"))
        return false;
    disk.remove_prefix(4);
    return vlibi::ScanInt(disk, index) == vlibi::ScanResult::kOk;
}

}  // namespace

int DiskPathParse(const char *szDevice, DISK_PATH_INFO *pInfo) {
    if (!szDevice || !pInfo) {
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    const int type = DiskPortTypeGet(szDevice);
    if (type == DISK_PORT_NONE) {
        VLIBC_LOG_ERR("bad paramters: unknown device, disk path: %s", szDevice);
        return -1;
    }
    const std::string_view name(DiskDevPrefixSkip(szDevice));
    DISK_PATH_INFO info{0, DISK_CONTAINER_INTERNAL, 0, 0, -1};
    char disk[kNameBuf];
    info.partition = DiskPartitionNumGet(name.data(), disk, sizeof disk);
    DiskPortToContainer(type, &info.container);
    if (type == DISK_PORT_BOOT || type == DISK_PORT_ISD || type == DISK_PORT_BLOCKED)
        VLIBC_LOG_ERR("Unknown diskType");

    if (type == DISK_PORT_EUNIT) {
        EunitIndexGet(szDevice, name, info);
    } else if (name.find("nvc") != std::string_view::npos) {
        if (DiskIndexAndSlotGet(szDevice, &info.index, &info.slot) != 0) {
            VLIBC_LOG_ERR("get disk index and slot fail");
            return -1;
        }
    } else if (name.find("sysd") != std::string_view::npos) {
        if (!SysdIndexGet(disk, info.index)) {
            VLIBC_LOG_ERR("failed to parse %s index from %s", "sysd", disk);
            return -1;
        }
    } else if (VORNNVMeSupportCheck(szDevice)) {
        std::string whole(kPathBuf, '\0');
        if (DiskPartitionNumRemove(szDevice, whole.data(), kPathBuf) != 0) {
            VLIBC_LOG_ERR("Fail to remove the partition number of %s", szDevice);
            return -1;
        }
        if (VORNNVMeDevLocGet(whole.c_str(), &info.index, &info.slot) != 0) {
            VLIBC_LOG_ERR("Can't get the NVMe location of %s", szDevice);
            return -1;
        }
    } else {
        info.index = DiskLetterIndexGet(szDevice) + 1;
    }
    *pInfo = info;
    return 0;
}
