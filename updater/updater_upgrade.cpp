// The upgrade mode: the stages in their order (A analysis, P flash, C copy,
// R or S done), the rollback decision and the exit path.
#define VORN_SOURCE_FILE "updater.cpp"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include <vlibc/conf.h>
#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/list.h>
#include <vlibc/proc.h>
#include <vlibc/servicecfg.h>
#include <vornha/ccc.h>
#include <vornha/ha.h>
#include <vornhw/boot.h>

#include "internal/vlibi_file.h"
#include "internal/vlibi_list.h"
#include "internal/vlibi_path.h"
#include "internal/vlibi_scan.h"
#include "updater_analyze.h"
#include "updater_boot.h"
#include "updater_ccc.h"
#include "updater_command.h"
#include "updater_factory.h"
#include "updater_main.h"
#include "updater_migrate.h"
#include "updater_report.h"
#include "updater_stage.h"
#include "updater_upgrade.h"
#include "updater_util.h"

namespace {

constexpr const char *kVersionFile = "/etc.defaults/VERSION";
constexpr const char *kBackupDir = "vornb@ckup";
constexpr const char *kDumpScript = "/tmp/.@DDPGDUMP.sh";
constexpr const char *kUbootScript = "uboot_do_upd.sh";
constexpr const char *kToolDir = "sas_fw_upgrade_tool";
constexpr const char *kManutil = "updater_manutil";
constexpr const char *kCongratulations =
    "Congratulations!! The update has been completed!! Do configupdate when next bootup.";
// Obsolete tool archives that must leave the boot partition.
constexpr const char *kToolArchives[] = {"i211Tools.tgz", "i211-tools.txz",
                                         "realtek-r8168-pg-tools.txz"};
// The running build that needs the upgrade reason taken off its packages.
constexpr const char *kReasonResetBuild = "7135";
constexpr const char *kUpgradeReason = "zem-upgrade";
// Systems up to this build keep a database that the new one cannot read.
constexpr long kLastDumpBuild = 5873;

// Fixed text only: no name from outside reaches the shell.
constexpr char kDumpScriptText[] =
    "#!/bin/sh\n"
    "_PGDATA=/var/services/pgsql\n"
    "PGDATA=$(/usr/bin/readlink \"$_PGDATA\")\n"
    "PGSCRIPT=/usr/vorn/etc.defaults/rc.sysv/pgsql.sh\n"
    "if [ -f /usr/vorn/etc.defaults/rc.sysv/S20pgsql.sh ]; then\n"
    "    PGSCRIPT=/usr/vorn/etc.defaults/rc.sysv/S20pgsql.sh\n"
    "fi\n"
    "\"$PGSCRIPT\" start\n"
    "/usr/bin/pg_dumpall -U postgres --disable-triggers -f \"${PGDATA}/pgsql-32bit.sql\" "
    ">> \"${PGDATA}/pg_upgrade_dump.log\" 2>&1\n"
    "\"$PGSCRIPT\" stop\n";
static_assert(sizeof kDumpScriptText <= 431, "the dump script fits its 431 bytes");

// Where a failed stage goes on.
enum class Route {
    kExitPath,  // straight to the change back to the starting directory
    kRollback,  // the rollback decision, then the backup removal
    kAbort,     // a group update's factory partition failed: end at once
};

struct Failure {
    int status;
    Route route = Route::kExitPath;
};

using Outcome = std::optional<Failure>;

// Runs the boot-loader script of the patch when it carries one. Only a
// script that cannot be run fails; its own exit status is not looked at.
int VORNRedBootUpdCheckAndApply() {
    if (!vlibi::PathExists(kUbootScript)) {
        VLIBC_LOG_ERR("%s(%d): Skip bootloader update, no %s exists", __func__, __LINE__,
                      kUbootScript);
        return 0;
    }
    const bool group = g_blUPDTGroupUpdate != 0;
    const int result =
        group ? VLIBCExecl("/bin/sh", updt::kForkInPatchDir, kUbootScript, "-g", nullptr)
              : VLIBCExecl("/bin/sh", updt::kForkInPatchDir, kUbootScript, nullptr);
    if (result < 0) {
        VLIBC_LOG_ERR("%s(%d):Execute /bin/sh %s%s Error", __func__, __LINE__, kUbootScript,
                      group ? " -g" : "");
        return -1;
    }
    return 0;
}

// The reason "zem-upgrade" that the running build put on its package
// services must not outlive a failed upgrade.
void ResetUpgradeReason() {
    char build[16];
    if (VLIBCFileGetKeyValue(kVersionFile, "buildnumber", build, sizeof build, 0) <= 0) {
        VLIBC_LOG_ERR("Failed to get build number " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return;
    }
    if (std::strcmp(build, kReasonResetBuild) != 0) {
        VLIBC_LOG_ERR("No need to reset reason for v.%s ", build);
        return;
    }
    VLIBC_LOG_ERR("Start reset reason for v.%s ", build);
    vlibi::UniqueList services(1024);
    vlibi::UniqueList custom(1024);
    if (!services || !custom) {
        VLIBC_LOG_ERR("Failed to alloc list " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return;
    }
    if (VORNServiceEnum(services.Address()) != 0) {
        VLIBC_LOG_ERR("Failed to enum service " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return;
    }
    for (int i = 0; i < services.Get()->nItem; ++i) {
        const char *service = VLIBCSzListGet(services.Get(), i);
        if (!service || !VORNServiceIsPackage(service))
            continue;
        VLIBCSzListClear(custom.Get());
        if (VORNServiceCfgConfigInfoGet(service, SERVICECFG_INFO_CUSTOM, custom.Address()) != 0) {
            VLIBC_LOG_ERR("Failed to get info of %s " VLIBC_ERR_FMT, service, VLIBC_ERR_ARGS);
            continue;
        }
        const int at = VLIBCSzListFind(custom.Get(), kUpgradeReason);
        if (at < 0)
            continue;
        if (!VLIBCSzListRemove(custom.Get(), at) ||
            VORNServiceCfgConfigInfoSet(service, SERVICECFG_INFO_CUSTOM, custom.Get()) != 0)
            VLIBC_LOG_ERR("Failed to reset %s " VLIBC_ERR_FMT, service, VLIBC_ERR_ARGS);
    }
}

// Writes the dump script afresh. Whatever stood at its name is removed
// first, and the new file is never reached through a link.
bool WriteDumpScript() {
    if (::unlink(kDumpScript) != 0 && errno != ENOENT) {
        VLIBC_LOG_ERR("failed to create script for upgrading PostgreSQL [%m]");
        return false;
    }
    vlibi::UniqueFd fd(
        ::open(kDumpScript, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    vlibi::UniqueFile script(fd ? ::fdopen(fd.Get(), "w") : nullptr);
    if (script)
        fd.Release();
    const std::string_view text(kDumpScriptText, sizeof kDumpScriptText - 1);
    if (!script || !vlibi::WriteAll(script.get(), text) || std::fflush(script.get()) != 0) {
        VLIBC_LOG_ERR("failed to create script for upgrading PostgreSQL [%m]");
        return false;
    }
    return true;
}

// Systems up to build 5873 dump their database for the new system to load.
bool DumpDatabase() {
    char build[256];
    if (VLIBCFileGetKeyValue(kVersionFile, "buildnumber", build, sizeof build, 0) <= 0) {
        VLIBC_LOG_ERR("Failed to get build number");
        return false;
    }
    if (vlibi::ScanSaturated<long>(build) > kLastDumpBuild)
        return true;
    if (!WriteDumpScript())
        return false;
    if (!VLIBCFileIsRegular(kDumpScript) || VLIBCExecStd("/bin/sh", kDumpScript) != 0) {
        VLIBC_LOG_ERR("failed to dump database" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return false;
    }
    return true;
}

class Upgrade {
  public:
    Upgrade(const char *argv0, const UPDT_UPGRADE_OPTIONS &opt, int bootDevice)
        : argv0_(argv0), opt_(opt), bootDevice_(bootDevice != 0) {}

    int Run() {
        const Outcome failure = Stages();
        status_ = failure ? failure->status : 0;
        if (!failure || (failure->route == Route::kRollback && Rollback()))
            RemoveBackup();
        return ExitPath(!failure || failure->route != Route::kAbort);
    }

  private:
    void Progress(char stage, int value) {
        stage_ = stage;
        UPDTSetProgress(stage, value);
    }

    bool PatchHas(std::string_view name) const {
        return vlibi::PathExists(vlibi::JoinPath(g_szUPDTPatchDir, name));
    }

    Outcome Stages() {
        if (Outcome f = OpenStartDir())
            return f;
        if (Outcome f = EnterPatchDir())
            return f;
        if (Outcome f = Analyze())
            return f;
        if (Outcome f = ClusterGuard())
            return f;
        RunManufacturingTool();
        if (PatchHas("noflashupdate")) {
            VLIBC_LOG_ERR("==== Skip flash update ====");
            flashSkipped_ = true;
            Progress('C', 0);
        } else if (Outcome f = Flash()) {
            return f;
        }
        if (Outcome f = CopyStage())
            return f;
        Progress('C', 100);
        VLIBC_LOG_ERR("==== Finish updater post-action ====");
        const bool dumped = DumpDatabase();
        ::unlink(kDumpScript);
        if (!dumped)
            VLIBC_LOG_ERR("Failed to dump pgsql database.");
        Progress(opt_.doneLetterS ? 'S' : 'R', 0);
        VLIBC_LOG_ERR("%s", kCongratulations);
        UPDTLog(kCongratulations);
        return std::nullopt;
    }

    // The directory the run started in, to return to at the end.
    Outcome OpenStartDir() {
        startDir_.Reset(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (startDir_)
            return std::nullopt;
        VLIBC_LOG_ERR("fail to open current directory. errno=%d, %s", errno, std::strerror(errno));
        return Failure{UPDT_EXIT_OPEN_CWD};
    }

    Outcome ChdirFailed() {
        VLIBC_LOG_ERR("fail to chdir, errno = %d, %s", errno, std::strerror(errno));
        return Failure{UPDT_EXIT_CHDIR};
    }

    // The patch directory holds the program; a bare program name means the
    // patch unpacked on the target volume.
    Outcome EnterPatchDir() {
        char dir[UPDT_PATCH_DIR_SIZE];
        const char *slash = std::strrchr(argv0_, '/');
        const int n = !slash ? std::snprintf(dir, sizeof dir, "%s/upd@te", g_szUPDTVolume)
                      : slash == argv0_ ? std::snprintf(dir, sizeof dir, "/")
                                        : std::snprintf(dir, sizeof dir, "%.*s",
                                                        static_cast<int>(slash - argv0_), argv0_);
        if (n < 0 || static_cast<size_t>(n) >= sizeof dir) {
            errno = ENAMETOOLONG;
            return ChdirFailed();
        }
        if (::chdir(dir) != 0 || !::getcwd(g_szUPDTPatchDir, sizeof g_szUPDTPatchDir))
            return ChdirFailed();
        return std::nullopt;
    }

    // Before the flash stage the checks of the start are made again. The
    // patch directory is entered by its absolute name, so that a relative
    // program path is not taken relative to the patch directory itself; the
    // starting directory stays the one of the run's start.
    Outcome ReenterPatchDir() {
        vlibi::UniqueFd again(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!again) {
            VLIBC_LOG_ERR("fail to open current directory. errno=%d, %s", errno,
                          std::strerror(errno));
            return Failure{UPDT_EXIT_OPEN_CWD};
        }
        if (::chdir(g_szUPDTPatchDir) != 0)
            return ChdirFailed();
        return std::nullopt;
    }

    Outcome Analyze() {
        if (!opt_.smallUpdate && !g_blUPDTGroupUpdate) {
            const int result = UPDTAnalyze(g_blUPDTNetInstall, &patch_);
            if (result != 0) {
                VLIBC_LOG_ERR("fail to analyze, error = %d, %s", result, std::strerror(errno));
                return Failure{result};
            }
        } else if (opt_.smallUpdate && !SmallUpdateUniqueMatches()) {
            VLIBC_LOG_ERR("fail to analyze smallupdate Unique");
            return Failure{UPDT_EXIT_UNIQUE};
        }
        return std::nullopt;
    }

    // A small update checks only that the patch is for this model.
    bool SmallUpdateUniqueMatches() const {
        UPDT_SYS_INFO sys;
        int err = 0;
        if (UPDTGetSysInfo("/", &sys, &err) < 0)
            return false;
        const std::string path = vlibi::JoinPath(g_szUPDTPatchDir, "VERSION");
        if (!UPDTIsVersionFileUsable(path.c_str())) {
            VLIBC_LOG_ERR("the file [%s] is not exist", path.c_str());
            return false;
        }
        char unique[129];
        if (VLIBCFileGetKeyValue(path.c_str(), "unique", unique, sizeof unique, 0) <= 0) {
            VLIBC_LOG_ERR("Fail to Read Patch Unique");
            return false;
        }
        if (::strncasecmp(sys.unique, unique, 128) != 0) {
            VLIBC_LOG_ERR("Org Unique = [%s], New Unique=[%s]", sys.unique, unique);
            return false;
        }
        return true;
    }

    // The virtual-machine cluster must be ready for the upgrade; on a
    // high-availability pair the pair takes care of it.
    Outcome ClusterGuard() {
        if (!CCCIsRunning() || HAIsRunning())
            return std::nullopt;
        const int code = UPDTCCCPrepareExitCode(CCCUpgradePrepare());
        if (code == 0)
            return std::nullopt;
        VLIBC_LOG_ERR("fail to analyze ccc, error = %d", code);
        return Failure{code};
    }

    void RunManufacturingTool() const {
        if (!PatchHas(kManutil))
            return;
        VLIBC_LOG_ERR("%s exist, execute %s", kManutil, kManutil);
        const std::string tool = vlibi::JoinPath(g_szUPDTPatchDir, kManutil);
        if (VLIBCExecStd(tool.c_str(), g_szUPDTPatchDir, g_szUPDTVolume) != 0)
            VLIBC_LOG_ERR("Fail to execute %s", tool.c_str());
    }

    Outcome Flash() {
        VLIBC_LOG_ERR("==== Start flash update ====");
        VLIBC_LOG_ERR("This is X86 platform");
        if (bootDevice_) {
            for (const char *archive : kToolArchives) {
                if (UPDTRemoveBootFile(archive) < 0)
                    return Failure{UPDT_EXIT_FLASH};
            }
            std::copy(std::begin(g_rgUPDTBootFileTable), std::end(g_rgUPDTBootFileTable),
                      g_rgUPDTBootDevFiles);
            g_cUPDTBootDevFiles = UPDT_BOOT_FILE_ROWS;
            VLIBC_LOG_ERR("The VornBoot partitions exist.");
        } else if (g_blUPDTEmmcBoot) {
            std::copy(std::begin(g_rgUPDTBootFileTable), std::end(g_rgUPDTBootFileTable),
                      g_rgUPDTEmmcFiles);
            g_cUPDTEmmcFiles = UPDT_BOOT_FILE_ROWS;
            VLIBC_LOG_ERR("The Emmc exist.");
        }
        if (Outcome f = ReenterPatchDir())
            return f;
        Progress('A', 10);
        Progress('P', 0);
        if (VORNRedBootUpdCheckAndApply() < 0) {
            VLIBC_LOG_ERR("fail to check if the uboot update is needed");
            return Failure{UPDT_EXIT_BOOT_LOADER};
        }
        if (bootDevice_) {
            if (Outcome f = BootDeviceFlash())
                return f;
        } else if (g_blUPDTEmmcBoot) {
            const int result =
                UPDTEmmcUpdate(g_rgUPDTEmmcFiles, g_cUPDTEmmcFiles, opt_.smallUpdate);
            if (result != 0)
                return Failure{result};
        }
        VLIBC_LOG_ERR("==== Finish flash update ====");
        flashSkipped_ = false;
        Progress('C', 0);
        return std::nullopt;
    }

    // The boot partition, then the factory partition and the BIOS.
    Outcome BootDeviceFlash() {
        int rollback = 0;
        const int result = UPDTBootDeviceUpdate(g_rgUPDTBootDevFiles, g_cUPDTBootDevFiles,
                                                opt_.smallUpdate, &rollback);
        if (result != 0)
            return Failure{result, rollback ? Route::kRollback : Route::kExitPath};
        int abort = 0;
        const int factory = UPDTUpgradeFactory(&abort);
        if (abort)
            return Failure{factory, Route::kAbort};
        if (factory != 0)
            return Failure{UPDT_EXIT_FLASH, Route::kRollback};
        if (g_blUPDTGroupUpdate && PatchHas(".update_vornboot1") &&
            UPDTUpgradeFactorySpecial() != 0)
            return Failure{UPDT_EXIT_FLASH, Route::kRollback};
        if (UPDTUpgradeBios() < 0)
            return Failure{UPDT_EXIT_FLASH, Route::kRollback};
        Progress('P', 100);
        return std::nullopt;
    }

    // The migration copy and the staging of the upgrade files; a small
    // update brings only the disk-controller firmware tool.
    Outcome CopyStage() {
        if (g_blUPDTGroupUpdate) {
            if (opt_.smallUpdate)
                CopyFirmwareTool();
            return std::nullopt;
        }
        if ((!opt_.smallUpdate || opt_.forceMigration) && !VLIBCConfIsUsbunit() &&
            UPDTBackupPatchForMigration(names_, sizeof names_) != 0 && VLIBCConfSupportDualHead()) {
            VLIBC_LOG_ERR("Failed to backup image");
            return Failure{UPDT_EXIT_MIGRATION, Route::kRollback};
        }
        if (opt_.smallUpdate) {
            CopyFirmwareTool();
        } else if (UPDTMoveUpgradeFiles(&patch_, opt_.decompress) < 0) {
            VLIBC_LOG_ERR("Fail to move/extract hda1 and packages!!");
            return Failure{UPDT_EXIT_STAGING, Route::kRollback};
        }
        return std::nullopt;
    }

    void CopyFirmwareTool() const {
        const std::string from = vlibi::JoinPath(g_szUPDTPatchDir, kToolDir);
        if (!vlibi::PathExists(from))
            return;
        const std::string to = vlibi::JoinPath(g_szUPDTVolume, kToolDir);
        if (VLIBCExecStd("/bin/rm", "-rf", to.c_str()) != 0)
            VLIBC_LOG_ERR("remove %s fail [%m]", to.c_str());
        const char *const copy[] = {"/bin/cp", "-rf", from.c_str(), to.c_str(), nullptr};
        if (UPDTExecute(copy) != 0)
            VLIBC_LOG_ERR("/bin/cp -rf %s %s fail.", from.c_str(), to.c_str());
    }

    // Once the flash stage has run (not in a group update, which takes no
    // backup). True when the exit path goes on with the backup removal.
    bool Rollback() const { return flashSkipped_ || g_blUPDTGroupUpdate || UPDTRollbackFlash(); }

    void RemoveBackup() const {
        const std::string backup = vlibi::JoinPath(g_szUPDTVolume, kBackupDir);
        const int result = VLIBCExecStd("/bin/rm", "-rf", backup.c_str());
        if (result != 0)
            VLIBC_LOG_ERR("fail to remove %s [%d]", backup.c_str(), result);
    }

    // From the change back to the starting directory on. `report` is false
    // only for the run that a group update's factory partition ended.
    int ExitPath(bool report) {
        if (startDir_) {
            if (::fchdir(startDir_.Get()) != 0) {
                VLIBC_LOG_ERR("fail to chdir, errno = %d, %s", errno, std::strerror(errno));
                status_ = UPDT_EXIT_RETURN_CWD;
            }
            startDir_.Reset();
        }
        if (status_ != 0) {
            ResetUpgradeReason();
            if (report) {
                char line[256];
                std::snprintf(line, sizeof line, "Failed to accomplish the update! (errno = %d)",
                              status_);
                VLIBC_LOG_ERR("%s", line);
                UPDTLog(line);
            }
        }
        if (UPDTSyncFs() != 0)
            VLIBC_LOG_ERR("Failed to flush root fs");
        UPDTSetProgress(stage_, -status_);
        return status_;
    }

    const char *argv0_;
    const UPDT_UPGRADE_OPTIONS opt_;
    const bool bootDevice_;
    char stage_ = 'A';
    int status_ = 0;
    bool flashSkipped_ = false;
    vlibi::UniqueFd startDir_;
    UPDT_PATCH_INFO patch_{};
    char names_[32][256] = {};
};

}  // namespace

namespace {

// The only good copy of the boot files: whoever repairs the box must find it.
void KeepBackup() {
    const std::string backup = vlibi::JoinPath(g_szUPDTVolume, kBackupDir);
    char line[256];
    std::snprintf(line, sizeof line, "The backup of the boot files is kept in [%s]",
                  backup.c_str());
    VLIBC_LOG_ERR("%s", line);
    UPDTLog(line);
}

}  // namespace

bool UPDTRollbackFlash() {
    if (VORNBootPartitionMount() != 0) {
        VLIBC_LOG_ERR("fail to rollback flash (mount)");
        KeepBackup();
        return false;
    }
    const bool restored = VORNBootRestorePatch(g_rgUPDTBootDevFiles, g_cUPDTBootDevFiles) == 0;
    if (!restored)
        VLIBC_LOG_ERR("fail to rollback flash (restore)");
    if (VORNBootPartitionUmount() != 0)
        VLIBC_LOG_ERR("fail to rollback flash (unmount)");
    UPDTCleanUpgradeFiles();
    if (!restored)
        KeepBackup();
    return restored;
}

int UPDTUpgrade(const char *argv0, const UPDT_UPGRADE_OPTIONS &opt, int bootDevice) {
    return Upgrade(argv0, opt, bootDevice).Run();
}
