// The analysis stage: whether the patch fits the box before anything is
// changed. Sizes are in KB throughout.
#define VORN_SOURCE_FILE "updater.cpp"

#include "updater_analyze.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <strings.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include <vlibc/conf.h>
#include <vlibc/err.h>
#include <vlibc/fs.h>
#include <vlibc/list.h>
#include <vlibc/proc.h>
#include <vornhw/board.h>

#include "internal/vlibi_fd.h"
#include "internal/vlibi_list.h"
#include "internal/vlibi_scan.h"
#include "updater_main.h"
#include "updater_migrate.h"
#include "updater_report.h"
#include "updater_stage.h"
#include "updater_util.h"

namespace {

constexpr uint64_t kSysPartitionReserveKB = 10240;
// What a system partition that the upgrade enlarges will hold.
constexpr uint64_t kResizedSysPartitionKB = 361431;
// The partition behind the system partition must start above this sector for
// the system partition to grow.
constexpr uint64_t kStartSectorFloor = 1333331;
// The only system-partition sizes, in sectors, that are enlarged.
constexpr uint64_t kResizableSectors[] = {530082, 273042};
// Newer builds have room enough on their volumes for the packages.
constexpr int kLastBuildWithPackageCheck = 7277;

constexpr const char *kSysDisk = "/dev/sda";
constexpr const char *kRaidSysPartition = "/dev/md0";
constexpr const char *kPartitionTool = "/sbin/sfdisk";

constexpr const char *kSysPartitionMessage =
    "System volume is insufficient to extract upgrade patch, please backup all files and "
    "restore to factory default.";

void WriteMessage(const char *text) {
    if (UPDTWriteMessage(text) < 0)
        VLIBC_LOG_ERR("Failed to VLIBCFileSetKeyValue" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
}

// a + b, or the largest value when that does not fit: a size that overflows
// is too large for any partition.
uint64_t SaturatedAdd(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max()
                                                        : a + b;
}

// The first three blank-separated fields of the tool's line; each must be
// followed by a blank or a tab.
bool SplitPartitionLine(std::string_view line, std::string_view (&fields)[3]) {
    constexpr std::string_view kBlanks = " \t";
    size_t at = line.find_first_not_of(kBlanks);
    for (std::string_view &field : fields) {
        if (at == std::string_view::npos)
            return false;
        const size_t end = line.find_first_of(kBlanks, at);
        if (end == std::string_view::npos)
            return false;
        field = line.substr(at, end - at);
        at = line.find_first_not_of(kBlanks, end);
    }
    return true;
}

// A field of the partition tool's line; 0 when it is no number.
template <typename Int>
Int FieldNumber(std::string_view field, int base) {
    return vlibi::ParseNumber<Int>(field, base).value_or(0);
}

int SysPartitionNumber() {
    return VLIBCConfIsAliZem() ? 5 : 1;
}

// The partition whose start tells whether the system partition can grow.
int GrowthPartitionNumber() {
    return VLIBCConfIsAliZem() ? 3 : 7;
}

// The size of the RAID system partition in KB, or -1.
int64_t RaidSysPartitionKB() {
    vlibi::UniqueFd fd(::open(kRaidSysPartition, O_RDONLY | O_CLOEXEC));
    if (!fd) {
        VLIBC_LOG_ERR("Failed to open [%s]", kRaidSysPartition);
        return -1;
    }
    uint64_t bytes = 0;
    if (::ioctl(fd.Get(), BLKGETSIZE64, &bytes) != 0) {
        VLIBC_LOG_ERR("Failed to ioctl get size [BLKGETSIZE64]");
        return -1;
    }
    return static_cast<int64_t>(bytes >> 10);
}

// The partition of the system disk in KB, with the size an enlarging
// upgrade gives it, or -1.
int64_t DiskSysPartitionKB() {
    const int part = SysPartitionNumber();
    uint64_t start = 0;
    uint64_t type = 0;
    const int64_t sectors = RCPartitionConfigs(part, kSysDisk, &start, &type);
    if (sectors < 0) {
        VLIBC_LOG_ERR("RCPartitionConfigs(/dev/sda%d) failed", part);
        return -1;
    }
    if (UPDTCheckSysPartitionResizable(static_cast<uint64_t>(sectors)))
        return kResizedSysPartitionKB;
    return sectors >> 1;
}

constexpr const char *kPackageCheck = "CheckPackageSize";

bool PackageCheckResult(int err) {
    VLIBC_LOG_ERR("%s, err=%d", kPackageCheck, err);
    return err == 0;
}

// On old builds the extracted packages must fit twice on one internal volume,
// when the box has any.
bool CheckPackageSize(const UPDT_PATCH_INFO &patch) {
    vlibi::UniqueList volumes(1024);
    if (!volumes)
        return PackageCheckResult(-1);
    const int64_t size = patch.packageextractsize;
    const int64_t required = size > std::numeric_limits<int64_t>::max() / 2
                                 ? std::numeric_limits<int64_t>::max()
                                 : 2 * size;
    const FS_PATH_FILTER filter{"/volume", FS_PATH_RW};
    if (VORNFSPathEnum(&filter, volumes.Address()) != 0) {
        VLIBC_LOG_ERR("Failed to enumerate file system path, errno=%d \n", VLIBCErrGet());
        return PackageCheckResult(-1);
    }
    const int entries = volumes.Get()->nItem;
    int external = 0;
    for (int i = 0; i < entries; ++i) {
        const char *path = VLIBCSzListGet(volumes.Get(), i);
        VOL_PATH_INFO info{};
        if (!path || VORNVolumePathParse(path, &info) != 1 || info.kind != VOL_KIND_INTERNAL) {
            ++external;
            continue;
        }
        const auto availKB = static_cast<int64_t>(VORNFSGetFSAvailSize(path) >> 10);
        if (availKB > required) {
            VLIBC_LOG_ERR("[%s] Find [%d] internal volume, external volume count= [%d]",
                          kPackageCheck, entries, external);
            return PackageCheckResult(0);
        }
    }
    // A box with no internal volume stages elsewhere and is not held up here.
    if (external == entries)
        return PackageCheckResult(0);
    VLIBC_LOG_ERR("[%s] Find [%d] internal volume, external volume count= [%d]", kPackageCheck,
                  entries, external);
    char message[256];
    std::snprintf(message, sizeof message,
                  "Insufficient capacity for update. Please make sure the volume has at least "
                  "%.2f MB available.",
                  static_cast<double>((required >> 10) + 1));
    WriteMessage(message);
    return PackageCheckResult(-1);
}

// During a network install: whether the patch fits the system already on the
// disk. A disk without a readable system takes it.
int CheckDiskSystem(const UPDT_PATCH_INFO &patch) {
    char device[32];
    if (DiskSysDevicePathGet(device, sizeof device) != 0 || UPDTMountRoot(device) != 0) {
        VLIBC_LOG_ERR("fail to mount root partition at %s", UPDT_ROOT_MOUNT);
        return UPDT_EXIT_MOUNT_ROOT;
    }
    UPDT_SYS_INFO disk;
    int err = 0;
    if (UPDTGetSysInfo(UPDT_ROOT_MOUNT, &disk, &err) < 0)
        return 0;
    if (UPDTCheckVersion(&disk, &patch, 1, 1, &err) < 0)
        return err;
    return 0;
}

int Analyze(int networkInstall, UPDT_PATCH_INFO &patch) {
    int err = 0;
    if (UPDTGetPatchInfo(g_szUPDTPatchDir, &patch, &err) < 0)
        return err;
    // A negative size read as unsigned is too large, never too small.
    if (!UPDTCheckSysPartitionSize(static_cast<uint64_t>(patch.extractsize))) {
        WriteMessage(kSysPartitionMessage);
        return UPDT_EXIT_NO_SPACE;
    }
    UPDT_SYS_INFO sys;
    if (UPDTGetSysInfo("/", &sys, &err) < 0)
        return err;
    if (UPDTCheckVersion(&sys, &patch, networkInstall, 0, &err) < 0)
        return err;
    if (::strncasecmp(sys.unique, patch.unique, 128) != 0) {
        VLIBC_LOG_ERR("Org Unique = [%s], New Unique=[%s]", sys.unique, patch.unique);
        return UPDT_EXIT_UNIQUE;
    }
    if (sys.buildnumber <= kLastBuildWithPackageCheck && !CheckPackageSize(patch))
        return UPDT_EXIT_NO_SPACE;
    if (networkInstall)
        return CheckDiskSystem(patch);
    return 0;
}

}  // namespace

int UPDTAnalyze(int networkInstall, UPDT_PATCH_INFO *patch) {
    if (!patch) {
        VLIBC_LOG_ERR("bad parameters");
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return UPDT_EXIT_BAD_PARAM;
    }
    *patch = {};
    const int result = Analyze(networkInstall, *patch);
    // The installer leaves no disk mounted, whether it mounted one or not.
    if (networkInstall)
        UPDTUmount(UPDT_ROOT_MOUNT);
    return result;
}

int UPDTCheckSysPartitionSize(uint64_t requiredKB) {
    const uint64_t need = SaturatedAdd(requiredKB, kSysPartitionReserveKB);
    const int64_t size = VLIBCConfSupportRaid() ? RaidSysPartitionKB() : DiskSysPartitionKB();
    if (size < 0)
        return 0;
    if (static_cast<uint64_t>(size) < need) {
        VLIBC_LOG_ERR("System Partition is not sufficient. (%lu < %lld)",
                      static_cast<unsigned long>(size), static_cast<long long>(need));
        return 0;
    }
    return 1;
}

int UPDTCheckSysPartitionResizable(uint64_t partitionSectors) {
    const int part = GrowthPartitionNumber();
    uint64_t start = 0;
    uint64_t type = 0;
    if (RCPartitionConfigs(part, kSysDisk, &start, &type) < 0) {
        VLIBC_LOG_ERR("RCPartitionConfigs(/dev/sda%d) failed", part);
        return 0;
    }
    if (start <= kStartSectorFloor) {
        VLIBC_LOG_ERR("System Partition is not resizeable. (%llu)",
                      static_cast<unsigned long long>(start));
        return 0;
    }
    for (uint64_t sectors : kResizableSectors) {
        if (partitionSectors == sectors)
            return 1;
    }
    return 0;
}

int64_t RCPartitionConfigs(int partNo, const char *disk, uint64_t *start, uint64_t *type) {
    if (partNo <= 0 || !disk || !start || !type)
        return -1;
    std::string_view name(disk);
    if (name.starts_with("/dev/"))
        name.remove_prefix(5);
    char part[64];
    char device[64];
    std::snprintf(part, sizeof part, "-N%d", partNo);
    const int n = std::snprintf(device, sizeof device, "/dev/%.*s", static_cast<int>(name.size()),
                                name.data());
    // A cut name would be another disk.
    if (n < 0 || static_cast<size_t>(n) >= sizeof device)
        return -1;
    FILE *pipe = VLIBCPopen(kPartitionTool, "r", "-l", "-uS", part, device, nullptr);
    if (!pipe)
        return -1;
    char line[256];
    std::string_view fields[3];
    int64_t sectors = -1;
    if (VLIBCProcFgets(line, sizeof line, pipe) && SplitPartitionLine(line, fields)) {
        *start = FieldNumber<uint64_t>(fields[0], 10);
        *type = FieldNumber<uint64_t>(fields[2], 16);
        sectors = FieldNumber<int64_t>(fields[1], 10);
    }
    VLIBCPclose(pipe);
    return sectors;
}
