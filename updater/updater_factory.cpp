// The factory partition, which also carries the EFI boot files, and the
// BIOS, after the boot partition of the boot device.
#define VORN_SOURCE_FILE "updater.cpp"

#include "updater_factory.h"
#include "updater_command.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/utsname.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include <vlibc/cksum.h>
#include <vlibc/err.h>
#include <vlibc/proc.h>
#include <vornhw/board.h>
#include <vornhw/boot.h>

#include "updater_boot.h"
#include "updater_main.h"

#include "internal/vlibi_path.h"

namespace {

constexpr int kTries = 5;
constexpr int kHwVersionSize = 32;
constexpr const char *kEfiBootDir = "EFI/boot/";

constexpr const char *kBiosImage = "bios.ROM";
constexpr const char *kBiosSettings = "platform.ini";
constexpr const char *kBiosTool = "H2OFFT-Lx64";
constexpr const char *kBiosModule = "/lib/modules/phy_alloc_0815_x64.ko";
constexpr const char *kBiosModuleName = "phy_alloc";
constexpr const char *kMemDevice = "/dev/mem";
// The tool's exit statuses that mean the BIOS was written.
constexpr int kBiosFlashed = 0;
constexpr int kBiosFlashedToo = 4;

int (*g_factory_query)() = UPDTIsFactoryUpdateNeeded;

std::string OnPartition(const char *name) {
    return vlibi::JoinPath(UPDT_BOOT_MOUNT, name);
}

int VerifyDir(const std::string &dir) {
    if (CksumCheckDir(dir.c_str()) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to verify checksum.", "VORNFactoryVerifyPatch", __LINE__);
        return -1;
    }
    return 0;
}

// One try of the special factory update: the three files copied, the
// partition unmounted again.
bool CopyOntoFactory() {
    if (VORNFactoryPartitionMount() != 0) {
        VLIBC_LOG_ERR("Failed to mount factory partition");
        return false;
    }
    const struct {
        const char *file;
        std::string target;
    } copies[] = {
        {"rd.gz", OnPartition("rd.gz")},
        {"zImage", OnPartition("zImage")},
        {"grub.conf", std::string(UPDT_BOOT_MOUNT) + "/" + kEfiBootDir + "grub.conf"},
    };
    bool copied = true;
    for (const auto &copy : copies) {
        if (VLIBCExecl("/bin/cp", updt::kForkInPatchDir, "-af", copy.file, copy.target.c_str(),
                       nullptr) != 0) {
            VLIBC_LOG_ERR("Failed to update %s on vornboot1", copy.file);
            copied = false;
            break;
        }
    }
    if (VORNFactoryPartitionUmount() != 0)
        VLIBC_LOG_ERR("Failed to unlock factory partition");
    return copied;
}

// The flash itself, with the tool's module loaded and the EFI system
// partition mounted: 0 no image or flashed, -1 failed.
int FlashBios() {
    if (!vlibi::PathExists(kBiosImage)) {
        VLIBC_LOG_ERR(
            "No image provided, skip BIOS updating. System updating sequence continue...\n");
        return 0;
    }
    char model[kHwVersionSize];
    if (VORNHwVersionGet(model, sizeof model) != 0) {
        VLIBC_LOG_ERR("Failed to get model");
        return -1;
    }
    struct utsname uts;
    if (::uname(&uts) != 0) {
        VLIBC_LOG_ERR("fail to get architecture type");
        return -1;
    }
    if (!vlibi::PathExists(kBiosSettings) || !vlibi::PathExists(kBiosTool) ||
        !vlibi::PathExists(kBiosModule)) {
        VLIBC_LOG_ERR("Bios upgrade needed file not exist, skip BIOS updating");
        return -1;
    }
    if (::mknod(kMemDevice, S_IFCHR | 0640, ::makedev(1, 1)) != 0 && errno != EEXIST) {
        VLIBC_LOG_ERR("fail to mknod /dev/mem, errno=%d", errno);
        return -1;
    }
    if (VLIBCExecStd("/sbin/insmod", kBiosModule) != 0) {
        VLIBC_LOG_ERR("insert module failed!");
        return -1;
    }
    if (VORNEspMount(1) != 0) {
        VLIBC_LOG_ERR("fail to mount ESP");
        return -1;
    }
    // The tool speaks to whoever runs the program, as on a command line.
    const std::string tool = std::string("./") + kBiosTool;
    const int status =
        VLIBCExecl(tool.c_str(), PROC_FORK_CLOSE_LOCKS, kBiosImage, "-BIOS", "-ALL", "-N", nullptr);
    int result = 0;
    if (status != kBiosFlashed && status != kBiosFlashedToo) {
        VLIBC_ERR_SET(ERR_EXEC);
        VLIBC_LOG_ERR("%s %s -BIOS -ALL -N failed! %d", tool.c_str(), kBiosImage, status);
        result = -1;
    }
    if (VORNEspMount(0) != 0)
        VLIBC_LOG_ERR("fail to umount ESP");
    return result;
}

}  // namespace

int UPDTIsFactoryUpdateNeeded() {
    char version[kHwVersionSize];
    if (VORNHwVersionGet(version, sizeof version) != 0) {
        VLIBC_LOG_ERR("Failed to get HW version");
        return -1;
    }
    version[std::strcspn(version, "\n")] = '\0';
    VLIBC_LOG_ERR("This model %s needs no factory upgrade", version);
    return 0;
}

int VORNFactoryVerifyPatch(int mask) {
    if (mask == 0) {
        syslog(LOG_ERR, "%s(%d): invalid parameters.", __func__, __LINE__);
        return -1;
    }
    if ((mask & UPDT_FACTORY_CHECK_EFI) && VerifyDir(OnPartition(kEfiBootDir)) != 0)
        return -1;
    if (mask > 1 && VerifyDir(UPDT_BOOT_MOUNT) != 0)
        return -1;
    return 0;
}

void UPDTSetFactoryUpdateQuery(int (*query)()) {
    g_factory_query = query ? query : UPDTIsFactoryUpdateNeeded;
}

int UPDTUpgradeFactory(int *abort) {
    if (!abort) {
        VLIBC_LOG_ERR("Error parameter");
        return UPDT_EXIT_FLASH;
    }
    *abort = 0;
    int result = 0;
    for (int tries = 0; tries < kTries; ++tries) {
        const int mask = g_factory_query();
        if (mask == 0)
            return 0;
        if (mask < 0) {
            VLIBC_LOG(LOG_INFO, "failed to update factory partition, retry %d", tries);
            result = mask;
            continue;
        }
        if (VORNFactoryPartitionMount() != 0) {
            VLIBC_LOG_ERR("Failed to mount factory partition");
            result = UPDT_EXIT_FLASH;
            continue;
        }
        const int verified = VORNFactoryVerifyPatch(mask);
        VORNFactoryPartitionUmount();
        if (verified == 0)
            return 0;
        VLIBC_LOG_ERR("failed to verify images, retry %d", tries);
        if (g_blUPDTGroupUpdate) {
            *abort = 1;
            return UPDT_EXIT_FLASH;
        }
        result = UPDT_EXIT_FLASH;
    }
    return result;
}

int UPDTUpgradeFactorySpecial() {
    for (int tries = 0; tries < kTries; ++tries) {
        if (CopyOntoFactory())
            return 0;
        VLIBC_LOG(LOG_INFO, "failed to specially update factory partition, retry %d", tries);
    }
    VLIBC_LOG_ERR("fail to specially upgrade factory partition");
    return -1;
}

int UPDTUpgradeBios() {
    const int result = FlashBios();
    VLIBCExecStd("/sbin/rmmod", kBiosModuleName);
    return result;
}
