#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include <vlibc/conf.h>
#include <vlibc/err.h>
#include <vornhw/disk.h>
#include <vornhw/disk_cache.h>
#include <vornhw/disk_info.h>

#include "disk_read.h"
#include "internal/vlibi_scan.h"

namespace {

struct InfoFree {
    void operator()(DISK_INFO *info) const { DiskInfoFree(info); }
};
using UniqueInfo = std::unique_ptr<DISK_INFO, InfoFree>;

// The sector count of "/sys/block/<name>/size" in bytes.
bool SizeRead(const char *name, uint64_t &bytes) {
    char path[4096], line[64];
    std::snprintf(path, sizeof path, "/sys/block/%s/size", name);
    const vornhw::LineRead read = vornhw::FirstLineRead(path, line, sizeof line);
    if (read == vornhw::LineRead::kNoFile) {
        VLIBC_LOG_ERR("Failed to open %s", path);
        return false;
    }
    const auto sectors = vlibi::ParseNumber<uint64_t>(vornhw::Trimmed(line));
    if (read != vornhw::LineRead::kOk || !sectors) {
        VLIBC_LOG_ERR("Failed to get size\n");
        return false;
    }
    bytes = *sectors * 512;
    return true;
}

bool LogicalBlockSizeRead(const char *name, int32_t &bytes) {
    char path[4096], line[64];
    std::snprintf(path, sizeof path, "%s/%s/%s", "/sys/block", name, "queue/logical_block_size");
    const vornhw::LineRead read = vornhw::FirstLineRead(path, line, sizeof line);
    const auto value = vlibi::ParseNumber<int32_t>(vornhw::Trimmed(line));
    if (read == vornhw::LineRead::kNoFile)
        VLIBC_LOG_ERR("Fail to fopen [%s]. errno=%m", path);
    else if (read != vornhw::LineRead::kOk || !value)
        VLIBC_LOG_ERR("Fail to get disk logical block size");
    if (read != vornhw::LineRead::kOk || !value) {
        VLIBC_LOG_ERR("Fail to get disk logical block size");
        return false;
    }
    bytes = *value;
    return true;
}

}  // namespace

int DiskInfoGet(const char *szName, DISK_INFO **ppInfo) {
    if (!szName || !ppInfo) {
        VLIBC_LOG_ERR("bad paramters");
        return -1;
    }
    UniqueInfo info(static_cast<DISK_INFO *>(std::calloc(1, sizeof(DISK_INFO))));
    if (!info) {
        VLIBC_LOG_ERR("Failed to calloc for %s, errno=%m", szName);
        return -1;
    }
    if (DiskPathParse(szName, &info->pathInfo) != 0) {
        VLIBC_LOG_ERR("Failed to parse disk path %s", szName);
        return -1;
    }
    char disk[128];
    if (DiskPartitionNumRemove(szName, disk, sizeof disk) != 0) {
        VLIBC_LOG_ERR("Failed to parse disk path %s", szName);
        return -1;
    }
    const char *bare = std::strncmp(disk, "/dev/", 5) == 0 ? disk + 5 : disk;
    std::memcpy(info->name, bare, strnlen(bare, sizeof info->name - 1));
    if (std::strncmp(disk, "/dev", 4) == 0)
        std::snprintf(info->path, sizeof info->path, "%s", disk);
    else
        std::snprintf(info->path, sizeof info->path, "/dev/%s", info->name);

    DiskModelGet(info->path, info->model, sizeof info->model);
    if (!SizeRead(vornhw::LastComponent(info->path), info->size))
        return -1;
    if (DiskIsSecureErasing(info->path)) {
        // The erase owns the drive: its queue is not asked.
        info->secureErasing = 1;
    } else if (!LogicalBlockSizeRead(info->name, info->logicalBlockSize)) {
        return -1;
    }
    *ppInfo = info.release();
    return 1;
}

int DiskInfoGetWithTemp(const char *szName, DISK_INFO **ppInfo) {
    if (!szName || !ppInfo) {
        VLIBC_LOG_ERR("bad paramters");
        return -1;
    }
    const int result = DiskInfoGet(szName, ppInfo);
    if (result < 0) {
        VLIBC_LOG_ERR("fail to get disk information");
        return result;
    }
    if (!VLIBCConfIsVirtualPlatform())
        (*ppInfo)->temperature = DiskTemperatureGet((*ppInfo)->path);
    return result;
}
