#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/list.h>
#include <vornhw/board.h>
#include <vornhw/disk.h>
#include <vornhw/m2.h>

#include "glob_result.h"
#include "internal/vlibi_list.h"
#include "internal/vlibi_scan.h"
#include "pci_expansion_slot.h"

namespace {

constexpr int kPathBuf = 4096;
constexpr int kModelBuf = 32;

// The number of the ATA port the disk's host hangs on: 0, or -1 logged.
int AtaPortGet(const char *szName, int *pPort) {
    vlibi::UniqueList lines;
    if (!lines) {
        VLIBC_LOG_ERR("fail to allocate pslAtaPortNo");
        return -1;
    }
    const std::string pattern =
        std::string("/sys/block/") + szName + "/../../../../../ata_port/ata*/port_no";
    vornhw::GlobResult found;
    switch (glob(pattern.c_str(), 0, nullptr, &found.g)) {
        case 0:
            break;
        case GLOB_ABORTED:
            VLIBC_LOG_ERR("read error :%s", pattern.c_str());
            return -1;
        case GLOB_NOSPACE:
            VLIBC_LOG_ERR("out of memory to alloc glob function when looking for:%s",
                          pattern.c_str());
            return -1;
        default:
            VLIBC_LOG_ERR("glob found nothing: %s", pattern.c_str());
            return -1;
    }
    const char *path = found.g.gl_pathv[0];
    int port = 0;
    std::string_view first;
    if (VLIBCFileReadLines(path, lines.Address()) == 0 && lines.Get()->nItem > 0)
        first = VLIBCSzListGet(lines.Get(), 0);
    if (first.empty() || vlibi::ScanInt(first, port) != vlibi::ScanResult::kOk) {
        VLIBC_LOG_ERR("Fail to read ata port_no of %s", path);
        return -1;
    }
    *pPort = port;
    return 0;
}

// The board's own M.2 SATA slots: only QA-200 has them, on ATA ports 5 and 6.
int DiskInexAndSlotRemap(int port, int *pIndex, int *pSlot) {
    char model[kModelBuf] = {};
    if (VORNHwVersionGet(model, sizeof model) != 0 || std::strncmp(model, "QA-200", 6) != 0)
        return -1;
    if (port != 5 && port != 6) {
        VLIBC_LOG_ERR("%s: %s port no %d out of expection", __func__, model, port);
        return -1;
    }
    *pIndex = port - 4;
    *pSlot = 0;
    return 0;
}

}  // namespace

int DiskIndexAndSlotGet(const char *szDevice, int *pIndex, int *pSlot) {
    if (!szDevice || !pIndex || !pSlot) {
        VLIBC_LOG_ERR("Bad Parameters");
        return -1;
    }
    auto disk = std::make_unique<char[]>(kPathBuf);
    if (DiskPartitionNumRemove(szDevice, disk.get(), kPathBuf) != 0) {
        VLIBC_LOG_ERR("Fail to remove the partition number of %s", szDevice);
        return -1;
    }
    const char *name = DiskDevPrefixSkip(disk.get());

    int port = 0;
    if (AtaPortGet(name, &port) != 0) {
        VLIBC_LOG_ERR("Fail to get disk host port: %s", name);
        return -1;
    }
    const int card = M2CardModelIdGet(szDevice);
    if (card == M2C_MODEL_NONE) {
        VLIBC_LOG_ERR("Unknown M2 card model: %s", szDevice);
        return -1;
    }
    if (card == M2C_MODEL_ON_BOARD) {
        if (DiskInexAndSlotRemap(port, pIndex, pSlot) != 0) {
            VLIBC_LOG_ERR("disk index and slot remap failed");
            return -1;
        }
        return 0;
    }
    const int slot = VORN_PCI_EXPANSION_SLOT_FIND(name);
    if (slot < 0) {
        VLIBC_LOG_ERR("Fail to get disk PCI slot: %s", name);
        return -1;
    }
    *pIndex = port;
    *pSlot = slot;
    return 0;
}
