#include <syslog.h>

#include <cstdint>
#include <cstring>

#include <vlibc/err.h>
#include <vornhw/disk_compat.h>
#include <vornhw/disk_info.h>
#include <vornhw/drive_bundle.h>

namespace {

// Internal, expansion-unit, M.2 and system disks; the system disk is
// dropped again by its path.
constexpr uint32_t kBundleContainers = 0xA3;

}  // namespace

int DriveBundleDiskRoleGet(const char *szPath) {
    if (!szPath)
        return 0;
    return std::strstr(szPath, "sysd") ? 1 : 2;
}

int DriveBundleDropSysDisk(DISK_INFO_LIST *pNode) {
    if (!pNode || !pNode->info)
        return 1;
    return DriveBundleDiskRoleGet(pNode->info->path) != 2 ? 1 : 0;
}

int DriveBundleDropNonBundleDrive(DISK_INFO_LIST *pNode) {
    if (!pNode || !pNode->info)
        return 1;
    const int r = DiskIsVornatic(pNode->info->path);
    if (r < 0)
        VLIBC_LOG_ERR("Failed to check if %s is bundle drive", pNode->info->path);
    return r <= 0 ? 1 : 0;
}

int DriveBundleDropNonBundleSsd(DISK_INFO_LIST *pNode) {
    if (!pNode || !pNode->info)
        return 1;
    const int r = SsdBundleIsBundleSsd(pNode->info->path);
    if (r < 0)
        VLIBC_LOG_ERR("Failed to check if %s is bundle ssd", pNode->info->path);
    return r <= 0 ? 1 : 0;
}

int DriveBundleDiskEnum(DISK_INFO_LIST **ppOut, int kind) {
    if (!ppOut) {
        VLIBC_LOG_ERR("Invalid input arguments");
        return -1;
    }
    const DISK_ENUM_FILTER filter{&kBundleContainers};
    DISK_INFO_LIST *list = nullptr;
    int count = DiskInfoEnumCached(&filter, &list);
    if (count < 0) {
        VLIBC_LOG_ERR("Failed to enum all disk");
        DiskInfoListFree(list);
        return count;
    }
    if (count > 0)
        count = DiskListFilter(&list, DriveBundleDropSysDisk);
    if (count > 0 && kind == DRIVE_BUNDLE_KIND_SSD)
        count = DiskListFilter(&list, DriveBundleDropNonBundleSsd);
    else if (count > 0 && kind == DRIVE_BUNDLE_KIND_DRIVE)
        count = DiskListFilter(&list, DriveBundleDropNonBundleDrive);
    if (count <= 0) {
        DiskInfoListFree(list);
        return count;
    }
    *ppOut = list;
    return count;
}

int BundleDriveEnum(DISK_INFO_LIST **ppOut) {
    return DriveBundleDiskEnum(ppOut, DRIVE_BUNDLE_KIND_DRIVE);
}

int BundleSsdEnum(DISK_INFO_LIST **ppOut) {
    return DriveBundleDiskEnum(ppOut, DRIVE_BUNDLE_KIND_SSD);
}
