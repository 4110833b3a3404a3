// The system-migration copy: the patch, less what only this upgrade needs,
// kept on the system partition with a checksum list of its own, so that a
// later migration or recovery finds a complete patch it can verify.
#define VORN_SOURCE_FILE "updater.cpp"

#include "updater_migrate.h"
#include "updater_command.h"

#include <dirent.h>
#include <fts.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include <vlibc/cksum.h>
#include <vlibc/err.h>
#include <vlibc/fs.h>
#include <vlibc/proc.h>
#include <vornhw/board.h>

#include "updater_cksum_list.h"
#include "updater_stage.h"

namespace {

// Files of the patch that the copy leaves out: the staged system, packages
// and their index, the patch's own list (the copy gets its own), and tools of
// this upgrade alone.
constexpr std::string_view kNeverCopied[] = {
    "hda1.tgz",        "indexdb.txz",  "vornhdpack_img.txz",    "checksum.vorn", "Vornatic.sig",
    "updater_manutil", "createvolume", "SkipCheckPackingMatch", "RedBoot.msys",  "configupdate",
};
// The only directory of the patch that the copy takes.
constexpr std::string_view kCopiedDir = "sas_fw_upgrade_tool";

constexpr const char *kScratchList = "/tmp/" CKSUM_LIST_NAME ".recover";

struct DirCloser {
    void operator()(DIR *dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

bool IsCopied(const dirent &entry) {
    const std::string_view name = entry.d_name;
    if (entry.d_type == DT_DIR)
        return name == kCopiedDir;
    if (entry.d_type != DT_REG)
        return false;
    for (std::string_view excluded : kNeverCopied) {
        if (name == excluded)
            return false;
    }
    return true;
}

struct FtsCloser {
    void operator()(FTS *fts) const { ::fts_close(fts); }
};

// The allocated bytes of `path` and of everything under it, links not
// followed. False when any of it cannot be stat'ed or read.
bool AllocatedBytes(const char *path, uint64_t &bytes) {
    bytes = 0;
    char *roots[] = {const_cast<char *>(path), nullptr};
    std::unique_ptr<FTS, FtsCloser> fts(::fts_open(roots, FTS_PHYSICAL | FTS_NOCHDIR, nullptr));
    if (!fts)
        return false;
    // fts_read ends with errno 0 once everything was returned.
    while (FTSENT *entry = ::fts_read(fts.get())) {
        switch (entry->fts_info) {
            case FTS_DP:  // a directory seen again on the way out
                break;
            case FTS_NS:
            case FTS_NSOK:
            case FTS_DNR:
            case FTS_ERR:
                return false;
            default:
                bytes += static_cast<uint64_t>(entry->fts_statp->st_blocks) * 512;
        }
    }
    return errno == 0;
}

// What the copy takes, against the room it has once the earlier copy, which
// it replaces, is gone. A copy that cannot fit is not started: a full system
// partition breaks the running box.
bool CopyFits(std::span<const char[UPDT_PATCH_NAME_SIZE]> names, const struct statfs &fs,
              const std::string &dest) {
    uint64_t need = 0;
    for (const char *name : names) {
        uint64_t bytes = 0;
        if (!AllocatedBytes(name, bytes)) {
            VLIBC_LOG_ERR("can't stat file %s", name);
            return false;
        }
        need += bytes;
    }
    struct stat st;
    uint64_t old = 0;
    if (::lstat(dest.c_str(), &st) == 0 && !AllocatedBytes(dest.c_str(), old)) {
        VLIBC_LOG_ERR("can't stat file %s", dest.c_str());
        return false;
    }
    const uint64_t free = static_cast<uint64_t>(fs.f_bsize) * fs.f_bavail;
    if (need > free + old) {
        VLIBC_LOG_ERR("not enough space. need=%llu bytes, free=%llu bytes, old copy=%llu bytes",
                      static_cast<unsigned long long>(need), static_cast<unsigned long long>(free),
                      static_cast<unsigned long long>(old));
        return false;
    }
    return true;
}

// Copies the listed files with their entries of the patch's list, then the
// assembled list beside them.
bool CopyFiles(std::span<const char[UPDT_PATCH_NAME_SIZE]> names, const std::string &dest) {
    updt::CksumScratchList list(kScratchList);
    if (!list.Create()) {
        VLIBC_LOG_ERR("failed to create %s [%m]", kScratchList);
        return false;
    }
    for (const char *name : names) {
        // "--": a patch file's name is never taken for an option.
        if (VLIBCExecl("/bin/cp", updt::kForkInPatchDir, "-rf", "--", name, dest.c_str(),
                       nullptr) != 0) {
            VLIBC_LOG_ERR("fail to backup image files. file(%s), to path(%s)", name, dest.c_str());
            return false;
        }
        const int found = list.Append(CKSUM_LIST_NAME, name);
        if (found != updt::kCksumEntriesAppended) {
            VLIBC_LOG_ERR("failed to get checksum, file(%s), Error[%d]", name, found);
            return false;
        }
    }
    const std::string target = dest + "/" + CKSUM_LIST_NAME;
    if (!list.Close() || VLIBCExecStd("/bin/cp", "-af", kScratchList, target.c_str()) != 0) {
        VLIBC_LOG_ERR("failed to update recover patch checksum");
        return false;
    }
    return true;
}

int BackupPatch(char names[][UPDT_PATCH_NAME_SIZE], int capacityBytes) {
    int count = 0;
    if (UPDTListPatchFiles(".", names, capacityBytes, &count) != 0) {
        VLIBC_LOG_ERR("fail to get system patch file names");
        return -1;
    }
    char device[32];
    if (DiskSysDevicePathGet(device, sizeof device) != 0 || UPDTMountRoot(device) != 0) {
        VLIBC_LOG_ERR("fail to mount root partition at %s", UPDT_ROOT_MOUNT);
        return -1;
    }
    struct statfs fs;
    if (::statfs(UPDT_ROOT_MOUNT, &fs) != 0) {
        VLIBC_LOG_ERR("failed to statfs %s", UPDT_ROOT_MOUNT);
        VLIBC_LOG_ERR("not enough space for backup vorn image.");
        return -1;
    }
    const std::span<const char[UPDT_PATCH_NAME_SIZE]> listed(names, static_cast<size_t>(count));
    const std::string dest = std::string(UPDT_ROOT_MOUNT) + UPDT_RECOVER_PATCH_DIR;
    if (!CopyFits(listed, fs, dest))
        return -1;
    int status = VLIBCExecStd("/bin/rm", "-rf", dest.c_str());
    if (status != 0)
        VLIBC_LOG_ERR("fail to clear vorn boot folder (%s). WEXITSTATUS()=%d", dest.c_str(),
                      status);
    status = VLIBCExecStd("/bin/mkdir", "-p", "-m", "0755", dest.c_str());
    if (status != 0) {
        VLIBC_LOG_ERR("fail to create vorn boot folder (%s). WEXITSTATUS()=%d", dest.c_str(),
                      status);
        VLIBC_LOG_ERR("fail to make vorn boot folder (%s).", dest.c_str());
        return -1;
    }
    if (!CopyFiles(listed, dest)) {
        VLIBC_LOG_ERR("fail to back up image to %s", dest.c_str());
        return -1;
    }
    VLIBC_LOG_ERR("successfully backup image for System Migration in path (%s).", dest.c_str());
    return 0;
}

}  // namespace

int UPDTListPatchFiles(const char *dir, char names[][UPDT_PATCH_NAME_SIZE], int capacityBytes,
                       int *count) {
    if (!dir || !names || capacityBytes <= 0 || !count) {
        VLIBC_LOG_ERR("parameter cannot be NULL");
        return -1;
    }
    *count = 0;
    UniqueDir patch(::opendir(dir));
    if (!patch) {
        VLIBC_LOG_ERR("failed to open %s directory", dir);
        return -5;
    }
    while (const dirent *entry = ::readdir(patch.get())) {
        if (!IsCopied(*entry))
            continue;
        // Only whole slots count: a name must never run past the caller's bytes.
        if (capacityBytes / UPDT_PATCH_NAME_SIZE <= *count) {
            VLIBC_LOG_ERR("not enough space for rgszPathInfo[][]");
            return -7;
        }
        std::snprintf(names[*count], UPDT_PATCH_NAME_SIZE, "%s", entry->d_name);
        ++*count;
    }
    return 0;
}

int UPDTMountRoot(const char *device) {
    if (!device) {
        VLIBC_LOG_ERR("bad parameters");
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    int status = VLIBCExecStd("/bin/mkdir", "-p", UPDT_ROOT_MOUNT);
    if (status != 0) {
        VLIBC_LOG_ERR("fail to make directory :%s", UPDT_ROOT_MOUNT);
        return status;
    }
    FS_INFO *info = nullptr;
    if (VORNFSInfoGet(UPDT_ROOT_MOUNT, &info) == 1) {
        const bool same = std::strcmp(info->szDevice, device) == 0;
        VORNFSInfoFree(info);
        if (same) {
            VLIBC_LOG_ERR("already mounted. dev=%s, path=%s", device, UPDT_ROOT_MOUNT);
            return 0;
        }
    }
    status = VLIBCExecStd("/bin/mount", device, UPDT_ROOT_MOUNT);
    if (status != 0)
        VLIBC_LOG_ERR("mount root partition failed. devPath=%s, path=%s", device, UPDT_ROOT_MOUNT);
    return status;
}

int UPDTBackupPatchForMigration(char names[][UPDT_PATCH_NAME_SIZE], int capacityBytes) {
    const int result = BackupPatch(names, capacityBytes);
    // Also when nothing was mounted.
    UPDTUmount(UPDT_ROOT_MOUNT);
    return result;
}
