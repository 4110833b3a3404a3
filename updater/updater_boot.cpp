// The boot-partition update: the partition's files of the rows the patch
// carries are backed up to the target volume, replaced with the patch's, and
// verified against a checksum list assembled from the patch's own, so that a
// failure at any point can be undone from the backup.
#define VORN_SOURCE_FILE "updater.cpp"

#include "updater_boot.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include <vlibc/cksum.h>
#include <vlibc/err.h>
#include <vlibc/fs.h>
#include <vlibc/proc.h>
#include <vornhw/boot.h>

#include "internal/vlibi_cksum.h"
#include "internal/vlibi_file.h"
#include "updater_command.h"
#include "updater_main.h"
#include "updater_report.h"
#include "updater_stage.h"
#include "updater_util.h"

namespace {

constexpr const char *kCksumList = CKSUM_LIST_NAME;
// The list assembled for the partition before it is copied there.
constexpr const char *kScratchList = "/tmp/" CKSUM_LIST_NAME ".tmp";
constexpr const char *kEmmcDevice = "/dev/sda4";

constexpr int kVerifyTries = 5;
constexpr unsigned int kSettleSeconds = 5;

// The tools' relative names are patch files: the usual child set-up without
// the change to "/".
constexpr int kForkInPatchDir = PROC_FORK_STD & ~PROC_FORK_CHDIR_ROOT;

unsigned int (*g_settle_sleep)(unsigned int) = ::sleep;

std::string Join(std::string_view dir, std::string_view name) {
    std::string path(dir);
    path += '/';
    path += name;
    return path;
}

std::string OnPartition(std::string_view name) {
    return Join(UPDT_BOOT_MOUNT, name);
}

std::string BackupDir() {
    return Join(g_szUPDTVolume, UPDT_BOOT_BACKUP_DIR);
}

bool Exists(const std::string &path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Runs a tool with its arguments as they are (no shell): its exit code, or
// -1 when it could not be waited for or was killed.
template <typename... Args>
int Run(const char *path, Args... args) {
    static_assert((std::is_convertible_v<Args, const char *> && ...));
    return VLIBCExecl(path, kForkInPatchDir, static_cast<const char *>(args)..., nullptr);
}

bool IsRemovedOnInstall(const UPDT_BOOT_FILE &row) {
    // Old copies of the program and of the system archive must not stay on
    // the partition; an eMMC-boot box keeps its archive there.
    return std::strcmp(row.file, "updater") == 0 || std::strcmp(row.file, "VERSION") == 0 ||
           (std::strcmp(row.file, "hda1.tgz") == 0 && !g_blUPDTEmmcBoot);
}

// The allocated size of a file, as the flash updater counts it.
uint64_t AllocatedSize(const struct stat &st) {
    return static_cast<uint64_t>(st.st_blocks) * 512;
}

// True when the entry's name field is `name`, ignoring case. Only the name
// field counts: a name inside another file's name is another file.
bool EntryNames(std::string_view line, std::string_view name) {
    vlibi::CksumFields fields(line);
    std::string_view crc, size, file;
    return fields.Next(vlibi::kCksumFieldMax, crc) && fields.Next(vlibi::kCksumFieldMax, size) &&
           fields.Next(vlibi::kCksumNameMax, file) && file.size() == name.size() &&
           ::strncasecmp(file.data(), name.data(), name.size()) == 0;
}

// The checksum list for the partition, assembled in /tmp from the patch's
// entries. Any user can put a link at a name in /tmp: the list is created
// afresh, never through one, and written through the descriptor it was
// created with.
class ScratchList {
  public:
    bool Create() {
        vlibi::UniqueFd fd(
            ::open(kScratchList, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (fd)
            out_.reset(::fdopen(fd.Get(), "w"));
        if (out_)
            fd.Release();
        return out_ != nullptr;
    }

    // Appends the patch list's entries of `name`: false when there is none
    // or they cannot be read or written.
    bool Append(const char *name) {
        vlibi::UniqueFile list(std::fopen(kCksumList, "re"));
        if (!list || !out_)
            return false;
        vlibi::LineReader reader(list.get());
        int found = 0;
        for (std::string_view line; reader.Next(line);) {
            if (!EntryNames(line, name))
                continue;
            ++found;
            if (!vlibi::WriteAll(out_.get(), line) ||
                (line.back() != '\n' && !vlibi::WriteAll(out_.get(), "\n")))
                return false;
        }
        return found > 0 && !reader.Failed();
    }

    bool Close() { return out_ && std::fclose(out_.release()) == 0; }

  private:
    vlibi::UniqueFile out_;
};

// What the log lines of the list's assembly say was looked for.
std::string EntryQuery(const char *name) {
    return std::string(name) + " in " + kCksumList;
}

bool ReadVersionFacts(int &err) {
    UPDT_SYS_INFO sys;
    UPDT_PATCH_INFO patch;
    err = -1;
    if (UPDTGetSysInfo("/", &sys, &err) < 0) {
        VLIBC_LOG_ERR("Failed to get sys (/) info");
        return false;
    }
    if (UPDTGetPatchInfo(g_szUPDTPatchDir, &patch, &err) < 0) {
        VLIBC_LOG_ERR("Failed to get patch (%s) info", g_szUPDTPatchDir);
        return false;
    }
    return true;
}

// One row onto the partition, its entries into `list` unless it is null.
bool InstallRow(const UPDT_BOOT_FILE &row, ScratchList *list) {
    const std::string target = OnPartition(row.file);
    int result;
    if (IsRemovedOnInstall(row)) {
        VLIBC_LOG_ERR("file [%s/%s] is being removed", UPDT_BOOT_MOUNT, row.file);
        result = Run("/bin/rm", "-f", target.c_str());
    } else {
        if (list) {
            const std::string query = EntryQuery(row.name);
            if (!list->Append(row.name)) {
                VLIBC_LOG_ERR("Fail to get checksum. [%s]", query.c_str());
                return false;
            }
            VLIBC_LOG_ERR("checksum generated by [%s]", query.c_str());
        }
        VLIBC_LOG_ERR("file [%s] is being copied to [%s]", row.file, UPDT_BOOT_MOUNT);
        result = Run("/bin/cp", "-f", row.file, UPDT_BOOT_MOUNT);
    }
    if (result != 0) {
        VLIBC_LOG_ERR("fail to install patch.");
        return false;
    }
    VLIBC_LOG_ERR("file [%s/%s] process done.", UPDT_BOOT_MOUNT, row.file);
    return true;
}

bool InstallList(ScratchList &list) {
    const std::string target = OnPartition(kCksumList);
    const char *const copy[] = {"/bin/cp", "-f", kScratchList, target.c_str(), nullptr};
    const std::string command = updt::CommandText(copy);
    const int result = list.Close() ? UPDTExecute(copy) : -1;
    if (result != 0) {
        VLIBC_LOG_ERR("Cmd [%s] fail, ret = %d [%m]", command.c_str(), result);
        return false;
    }
    VLIBC_LOG_ERR("checksum file updated by [%s]", command.c_str());
    return true;
}

// A file that is not there is as good as removed.
int RemoveFile(const std::string &path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
}

}  // namespace

void UPDTSetBootSettleSleep(unsigned int (*sleep)(unsigned int seconds)) {
    g_settle_sleep = sleep ? sleep : ::sleep;
}

int VORNBootInitPatch(UPDT_BOOT_FILE table[], int rows) {
    VLIBC_CHECK_ARG(nullptr != table, -1);
    VLIBC_CHECK_ARG(0 <= rows, -1);
    for (UPDT_BOOT_FILE &row : std::span(table, static_cast<size_t>(rows))) {
        struct stat st;
        if (::access(row.file, F_OK) != 0) {
            row.inPatch = 0;
            if (row.required) {
                VLIBC_LOG_ERR("Lake of %s for upgrade", row.file);
                return -1;
            }
            const std::string path = OnPartition(row.name);
            if (::stat(path.c_str(), &st) == 0) {
                row.size = AllocatedSize(st);
            } else if (errno == ENOENT) {
                row.size = 0;
            } else {
                VLIBC_LOG_ERR("Failed to stat file %s", path.c_str());
                return -1;
            }
            continue;
        }
        if (::stat(row.file, &st) != 0) {
            syslog(LOG_ERR, "%s(%d): failed to stat file %s", __func__, __LINE__, row.file);
            return -1;
        }
        row.inPatch = 1;
        row.size = AllocatedSize(st);
    }
    return 0;
}

int VORNBootBackupPatch(UPDT_BOOT_FILE table[], int rows) {
    VLIBC_CHECK_ARG(nullptr != table, -1);
    VLIBC_CHECK_ARG(0 <= rows, -1);
    const std::string dir = BackupDir();
    if (Run("/bin/mkdir", "-p", dir.c_str()) != 0) {
        VLIBC_LOG_ERR("fail to create %s.", UPDT_BOOT_BACKUP_DIR);
        return -1;
    }
    for (const UPDT_BOOT_FILE &row : std::span(table, static_cast<size_t>(rows))) {
        if (row.inPatch != 1)
            continue;
        const std::string from = OnPartition(row.name);
        const char *const copy[] = {"/bin/cp", "-f", from.c_str(), dir.c_str(), nullptr};
        if (Run(copy[0], copy[1], copy[2], copy[3]) == 0)
            continue;
        if (row.required) {
            VLIBC_LOG_ERR("fail to backup images. %s", updt::CommandText(copy).c_str());
            return -1;
        }
        // A copy left by an earlier run must not stand in for this row: the
        // restore deletes a row without a backup, as the partition had none.
        RemoveFile(Join(dir, row.name));
    }
    return 0;
}

int VORNBootInstallPatch(UPDT_BOOT_FILE table[], int rows, int smallUpdate) {
    VLIBC_CHECK_ARG(nullptr != table, -1);
    VLIBC_CHECK_ARG(0 <= rows, -1);
    int err = -1;
    if (!ReadVersionFacts(err))
        return err != 0 ? err : -1;
    Run("/bin/rm", "-f", kScratchList);
    ScratchList list;
    if (!smallUpdate && !list.Create()) {
        VLIBC_LOG_ERR("Fail to get checksum. [%s]", kScratchList);
        return -1;
    }
    for (const UPDT_BOOT_FILE &row : std::span(table, static_cast<size_t>(rows))) {
        if (row.inPatch != 1 || std::strcmp(row.name, kCksumList) == 0)
            continue;
        if (!InstallRow(row, smallUpdate ? nullptr : &list))
            return -1;
    }
    if (!smallUpdate && !InstallList(list))
        return -1;
    const int synced = VORNSyncCmd(1);
    if (synced < 0) {
        VLIBC_LOG_ERR("VORNSyncCmd() fail, ret = %d", synced);
        return -1;
    }
    return 0;
}

int VORNBootRestorePatch(UPDT_BOOT_FILE table[], int rows) {
    VLIBC_CHECK_ARG(nullptr != table, -1);
    VLIBC_CHECK_ARG(0 <= rows, -1);
    const std::string dir = BackupDir();
    int result = 0;
    for (const UPDT_BOOT_FILE &row : std::span(table, static_cast<size_t>(rows))) {
        if (row.inPatch != 1) {
            VLIBC_LOG_ERR("Skip restoring [%s]", row.name);
            continue;
        }
        VLIBC_LOG_ERR("Restoring [%s]", row.name);
        const std::string backup = Join(dir, row.name);
        const std::string target = OnPartition(row.name);
        int status;
        if (Exists(backup)) {
            status = Run("/bin/cp", "-f", backup.c_str(), target.c_str());
            VLIBC_LOG_ERR("Copying file [%s] as [%s], result[%d]", backup.c_str(), target.c_str(),
                          status);
        } else {
            status = RemoveFile(target);
            VLIBC_LOG_ERR("Removing file [%s], result[%d]", target.c_str(), status);
        }
        if (status != 0) {
            VLIBC_LOG_ERR("Restore [%s] fail, remove it from vornboot", row.name);
            result = -1;
        }
    }
    return result;
}

int VORNBootVerifyPatch(const char *dir) {
    if (CksumCheckDir(dir) != 0) {
        syslog(LOG_ERR, "%s(%d): fail to copy checksum file.", __func__, __LINE__);
        return -1;
    }
    return 0;
}

int UPDTRemoveBootFile(const char *name) {
    VLIBC_CHECK_ARG(nullptr != name, -1);
    if (VORNBootPartitionMount() != 0) {
        VLIBC_LOG_ERR("Failed to mount boot partition");
        return -1;
    }
    int result = 0;
    const std::string path = OnPartition(name);
    if (Exists(path)) {
        const int status = Run("/bin/rm", "-f", path.c_str());
        if (status != 0) {
            // A removal that did not even end normally failed too, but it
            // must not read as the -1 of a partition that cannot be mounted.
            result = status > 0 ? status : 255;
            VLIBC_LOG_ERR("Failed to remove file:%s, Err[%d]", path.c_str(), result);
        }
    }
    VORNBootPartitionUmount();
    return result;
}

int UPDTBootDeviceUpdate(UPDT_BOOT_FILE table[], int rows, int smallUpdate, int *pRollback) {
    int ignored = 0;
    int &rollback = pRollback ? *pRollback : ignored;
    rollback = 0;
    const bool group = g_blUPDTGroupUpdate != 0;
    if (VORNBootPartitionMount() != 0) {
        VLIBC_LOG_ERR("fail to unlock boot partition");
        return UPDT_EXIT_FLASH;
    }
    UPDTSetProgress('P', 10);
    if (VORNBootInitPatch(table, rows) != 0) {
        VLIBC_LOG_ERR("fail to initialize patch info");
        VORNBootPartitionUmount();
        return UPDT_EXIT_BOOT_LOADER;
    }
    UPDTSetProgress('P', 30);
    if (!group && VORNBootBackupPatch(table, rows) != 0) {
        VLIBC_LOG_ERR("failed to backup images");
        VORNBootPartitionUmount();
        return UPDT_EXIT_BACKUP;
    }
    UPDTSetProgress('P', 40);
    // Every try installs all files again; the backup of the first stays the
    // restore source.
    for (int tries = 0;;) {
        if (VORNBootInstallPatch(table, rows, smallUpdate) != 0) {
            VLIBC_LOG_ERR("failed to install images");
            if (!group)
                VORNBootRestorePatch(table, rows);
            VORNBootPartitionUmount();
            return UPDT_EXIT_INSTALL;
        }
        UPDTSetProgress('P', 60);
        if (smallUpdate)
            break;
        // The verification reads what reached the device.
        VORNBootPartitionUmount();
        g_settle_sleep(kSettleSeconds);
        if (VORNBootPartitionMount() != 0) {
            // What was installed is unverified: the rollback restores it.
            VLIBC_LOG_ERR("fail to unlock boot partition");
            rollback = 1;
            return UPDT_EXIT_FLASH;
        }
        if (VORNBootVerifyPatch(UPDT_BOOT_MOUNT) == 0)
            break;
        VLIBC_LOG_ERR("failed to verify images, retry %d", tries);
        if (group) {
            VORNBootPartitionUmount();
            return UPDT_EXIT_FLASH;
        }
        if (++tries == kVerifyTries) {
            VORNBootPartitionUmount();
            rollback = 1;
            return UPDT_EXIT_FLASH;
        }
    }
    UPDTSetProgress('P', 70);
    if (VORNBootPartitionUmount() != 0)
        VLIBC_LOG_ERR("fail to lock boot partition");
    UPDTSetProgress('P', 80);
    return 0;
}

namespace {

// The eMMC boot partition at the mount point, unless it is there already.
bool MountEmmc() {
    FS_INFO *info = nullptr;
    const bool mounted =
        VORNFSInfoGet(UPDT_BOOT_MOUNT, &info) == 1 && std::strcmp(info->szDevice, kEmmcDevice) == 0;
    VORNFSInfoFree(info);
    if (mounted) {
        VLIBC_LOG_ERR("root [%s] is already mounted on [%s]", kEmmcDevice, UPDT_BOOT_MOUNT);
        return true;
    }
    if (Run("/bin/mount", kEmmcDevice, UPDT_BOOT_MOUNT) != 0) {
        VLIBC_LOG_ERR("Fail to mount volume [%s] on [%s]", kEmmcDevice, UPDT_BOOT_MOUNT);
        return false;
    }
    return true;
}

// A failed step after the mount: restores when there is a backup to restore
// from, unmounts and answers `status`.
int EmmcFailed(int status, UPDT_BOOT_FILE table[], int rows, bool restore) {
    if (restore && !g_blUPDTGroupUpdate)
        VORNBootRestorePatch(table, rows);
    UPDTUmount(UPDT_BOOT_MOUNT);
    return status;
}

}  // namespace

int UPDTEmmcUpdate(UPDT_BOOT_FILE table[], int rows, int smallUpdate) {
    const bool group = g_blUPDTGroupUpdate != 0;
    if (Run("/bin/mkdir", "-p", UPDT_BOOT_MOUNT) != 0)
        VLIBC_LOG_ERR("Fail to make directory [%s]", UPDT_BOOT_MOUNT);
    // Files installed anywhere but on the partition would leave the box
    // booting its old system while the run reports success.
    if (!MountEmmc())
        return UPDT_EXIT_FLASH;
    UPDTSetProgress('P', 10);
    if (VORNBootInitPatch(table, rows) < 0) {
        VLIBC_LOG_ERR("Fail to initialize patch info");
        return EmmcFailed(UPDT_EXIT_BOOT_LOADER, table, rows, false);
    }
    UPDTSetProgress('P', 20);
    if (!group && VORNBootBackupPatch(table, rows) != 0) {
        VLIBC_LOG_ERR("failed to backup images");
        return EmmcFailed(UPDT_EXIT_BACKUP, table, rows, false);
    }
    UPDTSetProgress('P', 30);
    if (VORNBootInstallPatch(table, rows, smallUpdate) != 0) {
        VLIBC_LOG_ERR("failed to install images");
        return EmmcFailed(UPDT_EXIT_INSTALL, table, rows, true);
    }
    UPDTSetProgress('P', 40);
    if (VORNBootVerifyPatch(UPDT_BOOT_MOUNT) != 0) {
        VLIBC_LOG_ERR("failed to verify images");
        return EmmcFailed(UPDT_EXIT_FLASH, table, rows, true);
    }
    UPDTSetProgress('P', 50);
    UPDTUmount(UPDT_BOOT_MOUNT);
    return 0;
}
