// The program's entry: start-up, the command line, and the mode it picks.
// Every mode ends the process with its exit status.
#define VORN_SOURCE_FILE "updater.cpp"

#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include <vlibc/conf.h>
#include <vlibc/err.h>
#include <vlibc/proc.h>
#include <vornhw/board.h>
#include <vornhw/boot.h>

#include "updater_boot.h"
#include "updater_factory.h"
#include "updater_hook.h"
#include "updater_main.h"
#include "updater_migrate.h"
#include "updater_precheck.h"
#include "updater_reboot.h"
#include "updater_report.h"
#include "updater_stage.h"
#include "updater_upgrade.h"
#include "updater_util.h"

#include "internal/vlibi_path.h"

namespace {

constexpr const char *kOptions = "hgxspv:ir:d:a:f:b:k:l:";
constexpr const char *kInitrd = "/initrd";
constexpr const char *kNcqScript = "/usr/vorn/etc/rc.d/J30DisableNCQ.sh";

constexpr const char *kUsage[] = {
    "updater [-h] [[-g][-v vol][-x]] [-d vol] [-a] [-k type]",
    " -g: for group update",
    " -v: specify an avaible volume for upgrade task.",
    " -x: decompress hda1.tgz to VornUpgrade.tar, default to mv hda1.tgz to VornUpgrade.tar.gz",
    " -d: specify an upd@ter path and check version of system on disk.",
    " -a: check the recover patch is available or not.",
    " -k: execute pre/post hook",
    " -f: update factory partition.",
    " -b: update bios.",
};

// What the options ask for besides the upgrade.
struct Modes {
    const char *self = "";      // argv[0]
    bool diskCheck = false;     // -d
    bool recoverCheck = false;  // -a
    char recoverRoot[32] = "";  // -a
    bool precheck = false;      // -p
    bool hookPre = false;       // -k pre
    bool hookPost = false;      // -k post
    UPDT_UPGRADE_OPTIONS upgrade;
};

// Copies `src` into `dst` whole; false when it does not fit. A cut path would
// name another directory.
template <size_t N>
bool CopyWhole(char (&dst)[N], const char *src) {
    const size_t len = std::strlen(src);
    if (len >= N)
        return false;
    std::memcpy(dst, src, len + 1);
    return true;
}

// A bad option or option argument: the run ends before it began.
int BadOption() {
    UPDTSetProgress('A', -21);
    return UPDT_EXIT_BAD_PARAM;
}

int ArgumentTooLong(int option, const char *arg) {
    VLIBC_LOG_ERR("updater: argument of -%c is too long [%s]", option, arg);
    return BadOption();
}

void PrintUsage() {
    VLIBCBannerPrint();
    for (const char *line : kUsage)
        std::puts(line);
}

// -b and -f: the second command-line word is the directory to work in.
bool EnterActingDir(int argc, char *argv[]) {
    const char *dir = argc > 2 ? argv[2] : nullptr;
    if (!dir)
        errno = ENOENT;
    else if (!CopyWhole(g_szUPDTPatchDir, dir))
        errno = ENAMETOOLONG;
    else if (::chdir(g_szUPDTPatchDir) == 0)
        return true;
    VLIBC_LOG_ERR("fail to chdir, errno = %d, %s", errno, std::strerror(errno));
    return false;
}

int BiosMode(int argc, char *argv[]) {
    if (!EnterActingDir(argc, argv))
        return UPDT_EXIT_CHDIR;
    if (UPDTUpgradeBios() < 0) {
        VLIBC_LOG_ERR("fail to upgrade BIOS");
        return UPDT_EXIT_FLASH;
    }
    return 0;
}

int FactoryMode(int argc, char *argv[]) {
    if (!EnterActingDir(argc, argv))
        return UPDT_EXIT_CHDIR;
    int abort = 0;
    return UPDTUpgradeFactory(&abort);
}

// Reads the options into the settings and `modes`. An option that acts at
// once (-b, -f, -h) or a bad one ends the run: its exit status.
std::optional<int> ParseOptions(int argc, char *argv[], Modes &modes) {
    int option;
    while ((option = ::getopt(argc, argv, kOptions)) != -1) {
        switch (option) {
            case 'a':
                modes.recoverCheck = true;
                if (!CopyWhole(modes.recoverRoot, optarg))
                    return ArgumentTooLong(option, optarg);
                break;
            case 'b':
                return BiosMode(argc, argv);
            case 'd':
                modes.diskCheck = true;
                if (!CopyWhole(g_szUPDTVolume, optarg))
                    return ArgumentTooLong(option, optarg);
                break;
            case 'f':
                return FactoryMode(argc, argv);
            case 'g':
                g_blUPDTGroupUpdate = 1;
                if (g_blUPDTEmmcBoot)
                    CopyWhole(g_szUPDTVolume, "/tmp");
                break;
            case 'h':
                PrintUsage();
                return 0;
            case 'i':
                modes.upgrade.forceMigration = true;
                break;
            case 'k':
                if (std::strcmp(optarg, "pre") == 0) {
                    modes.hookPre = true;
                } else if (std::strcmp(optarg, "post") == 0) {
                    modes.hookPost = true;
                } else {
                    VLIBC_LOG_ERR("updater: invalid option for -k [pre/post]");
                    return BadOption();
                }
                break;
            case 'l':
                if (optarg[0] != '\0')
                    std::snprintf(g_szUPDTLang, sizeof g_szUPDTLang, "%s", optarg);
                break;
            case 'p':
                modes.precheck = true;
                if (!CopyWhole(g_szUPDTProgPath, modes.self))
                    return ArgumentTooLong(option, modes.self);
                break;
            case 'r':
                modes.upgrade.smallUpdate = true;
                if (!CopyWhole(g_szUPDTVolume, optarg))
                    return ArgumentTooLong(option, optarg);
                break;
            case 's':
                modes.upgrade.doneLetterS = true;
                break;
            case 'v':
                if (!CopyWhole(g_szUPDTVolume, optarg))
                    return ArgumentTooLong(option, optarg);
                break;
            case 'x':
                modes.upgrade.decompress = true;
                break;
            default:
                // An unknown letter, or an option without its argument.
                VLIBC_LOG_ERR("updater: invalid option [%c]", optopt);
                return BadOption();
        }
    }
    return std::nullopt;
}

// The network install has no "/initrd"; there the NCQ of the disks is turned
// off first when the installer carries the script.
void DetectNetworkInstall() {
    if (!vlibi::PathExists(kInitrd))
        g_blUPDTNetInstall = 1;
    if (g_blUPDTNetInstall && vlibi::PathExists(kNcqScript) &&
        VLIBCExecStd("/bin/sh", kNcqScript) == 0)
        VLIBC_LOG_ERR("Disable NCQ done");
}

// -d: whether the patch of the -d directory fits the system on the disk.
// A disk without a readable system takes any patch.
int DiskCheckMode() {
    if (!g_blUPDTNetInstall) {
        VLIBC_LOG_ERR("Bad parameters: is network install: %d", g_blUPDTNetInstall);
        return UPDT_EXIT_BAD_PARAM;
    }
    int status = 0;
    char device[32];
    if (DiskSysDevicePathGet(device, sizeof device) != 0 || UPDTMountRoot(device) != 0) {
        VLIBC_LOG_ERR("fail to mount root partition at %s", UPDT_ROOT_MOUNT);
        status = UPDT_EXIT_MOUNT_ROOT;
    } else {
        UPDT_SYS_INFO sys;
        UPDT_PATCH_INFO patch;
        int err = UPDT_EXIT_BAD_PARAM;  // stays so only if a reader broke its word
        if (UPDTGetSysInfo(UPDT_ROOT_MOUNT, &sys, &err) == 0 &&
            (UPDTGetPatchInfo(g_szUPDTVolume, &patch, &err) < 0 ||
             UPDTCheckVersion(&sys, &patch, g_blUPDTNetInstall, 1, &err) < 0))
            status = err;
    }
    UPDTUmount(UPDT_ROOT_MOUNT);
    return status;
}

// -a: the recovery patch that a migration copy left under `root`.
int RecoverCheckMode(const char *root) {
    const std::string dir = std::string(root) + UPDT_RECOVER_PATCH_DIR;
    if (VORNBootVerifyPatch(dir.c_str()) == 0)
        return 0;
    VLIBC_LOG_ERR("fail to verify recover patch at %s", dir.c_str());
    return UPDT_EXIT_BAD_PARAM;
}

}  // namespace

int UPDTMain(int argc, char *argv[]) {
    // Standing in for "/sbin/reboot" during an upgrade: not an upgrade run.
    if (argc > 0 && argv[0] && UPDTRebootGuardRun(argv[0]) == 0)
        return 0;
    const int bootDevice = VORNBootDeviceExist();
    g_blUPDTEmmcBoot = VLIBCConfDefKeyIsYes("support_emmc_boot");
    VLIBC_LOG_ERR("Start of the updater...");
    UPDTLog("Start of the update...");

    Modes modes;
    if (argc > 0 && argv[0])
        modes.self = argv[0];
    if (std::optional<int> status = ParseOptions(argc, argv, modes))
        return *status;
    DetectNetworkInstall();

    if (modes.diskCheck)
        return DiskCheckMode();
    if (modes.recoverCheck)
        return RecoverCheckMode(modes.recoverRoot);
    // The installer's environment has no hooks and no pre-check: it upgrades.
    if (!g_blUPDTNetInstall) {
        if (modes.precheck)
            return UPDTPrecheck();
        if (modes.hookPre)
            return UPDTExecuteHooks(1);
        if (modes.hookPost)
            return UPDTExecuteHooks(0);
    }
    return UPDTUpgrade(modes.self, modes.upgrade, bootDevice);
}
