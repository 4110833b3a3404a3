// The pre-check's warning phase: what the user should know before an upgrade
// that nothing blocks, joined into one reason; on the way the box's disk
// compatibility data is refreshed from the patch for the drive check.
#define VORN_SOURCE_FILE "updater.cpp"

#include <dirent.h>
#include <fcntl.h>
#include <libgen.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/fs.h>
#include <vlibc/list.h>
#include <vlibc/proc.h>
#include <vlibc/string.h>
#include <vornha/ccc.h>
#include <vornhw/disk_compat.h>
#include <vornhw/disk_info.h>
#include <vornhw/drive_bundle.h>

#include "internal/vlibi_fd.h"
#include "internal/vlibi_list.h"
#include "internal/vlibi_scan.h"
#include "updater_main.h"
#include "updater_precheck.h"
#include "updater_util.h"

namespace {

constexpr int kExitWarn = 62;

struct Package {
    const char *id;
    const char *name;
};
constexpr Package kIncompatible[] = {{"Gleamcase", "Gleamcase"}, {"qHaven", "qHaven"}};
constexpr Package kNeverSupported[] = {
    {"Telsprout", "Telsprout"},    {"Trafficwell", "Trafficwell"},
    {"ClockVault", "Clock Vault"}, {"FarshelfBackup", "Farshelf Backup"},
    {"GateWarden", "Gate Warden"},
};

constexpr char kPackageCheck[] = "CheckPackageSizeFullVolume";
constexpr char kQuillsetInfo[] = "/var/packages/Ledgerly/INFO";
constexpr char kFileSyncInfo[] = "/var/packages/SyncHarbor/INFO";
constexpr char kCompatArchive[] = "DiskCompatibilityDB.tar";
constexpr char kCompatPatchDir[] = "disk-compatibility";
constexpr char kCompatBoxDir[] = "/var/lib/disk-compatibility/";
constexpr std::string_view kVersionEnding = ".version";
constexpr size_t kCompatNameMax = 127;

// Sizes of the texts and parts, terminator included.
constexpr size_t kTextSize = 512;
constexpr size_t kLongTextSize = 1024;
constexpr size_t kItemSize = 1024;
constexpr int kListDumpSize = 2048;
constexpr size_t kPackagesPartSize = 8192;
constexpr size_t kReasonSize = 8192;

std::string Cut(std::string text, size_t size) {
    if (text.size() >= size)
        text.resize(size - 1);
    return text;
}

std::string Line(const std::string &text, size_t size) {
    return Cut(text + "<br>", size);
}

// The directory the program was started from, absolute: children run in
// "/", where a relative patch path would name other files.
std::optional<std::string> PatchDirectory() {
    std::string copy = g_szUPDTProgPath;
    std::string dir = ::dirname(copy.data());
    if (dir.starts_with('/'))
        return dir;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) {
        VLIBC_LOG_ERR("Failed to strdup, err=%m");
        return std::nullopt;
    }
    std::string abs = cwd;
    if (dir != ".")
        abs += (abs.ends_with('/') ? "" : "/") + dir;
    return abs;
}

class Warnings {
  public:
    Warnings(std::string strings, std::string patchDir)
        : strings_(std::move(strings)), patchDir_(std::move(patchDir)) {}

    std::string Text(const char *key, size_t size) const {
        return UPDTPrecheckString(strings_, key, size);
    }

    // An item for each present package of the table.
    static void Fill(vlibi::UniqueList &list, std::span<const Package> table) {
        for (const Package &pkg : table) {
            const std::string enabled = std::string("/var/packages/") + pkg.id + "/enabled";
            if (!VLIBCFileIsRegular(enabled.c_str()))
                continue;
            const std::string item = Cut(
                std::string(R"(<li style="list-style-position: inside;">)") + pkg.name + "</li>",
                kItemSize);
            if (VLIBCSzListPush(list.Address(), item.c_str()) < 0)
                VLIBC_LOG_ERR("Failed to append %s to list", item.c_str());
        }
    }

    static std::string Dump(vlibi::UniqueList &list, const char *which) {
        char buf[kListDumpSize] = "";
        if (VLIBCSzListDump2Str(list.Get(), "", buf, sizeof buf) < 0) {
            VLIBC_LOG_ERR("Failed to dump %s list to string", which);
            buf[0] = '\0';
        }
        return buf;
    }

    std::string PackagesPart(vlibi::UniqueList &incompatible, vlibi::UniqueList &never) const {
        const bool hasIncompatible = incompatible.Get()->nItem > 0;
        const bool hasNever = never.Get()->nItem > 0;
        if (!hasIncompatible && !hasNever)
            return {};
        const std::string incompatibleHead = Text("incompatible_desc", kTextSize);
        const std::string neverHead = Text("never_support_desc", kTextSize);
        const std::string incompatibleItems = Dump(incompatible, "incompatible");
        const std::string neverItems = Dump(never, "never_support");
        std::string part;
        if (hasIncompatible)
            part += incompatibleHead + incompatibleItems + "<br>";
        if (hasNever)
            part += neverHead + neverItems + "<br>";
        return Cut(std::move(part), kPackagesPartSize);
    }

    // Room on an internal volume for twice the packages: the full-volume
    // part when there is none but internal volumes exist.
    std::string FullVolumePart(const UPDT_PATCH_INFO &patch) const {
        const int64_t size = patch.packageextractsize;
        const int64_t need = size > std::numeric_limits<int64_t>::max() / 2
                                 ? std::numeric_limits<int64_t>::max()
                                 : 2 * size;
        vlibi::UniqueList paths(1024);
        const FS_PATH_FILTER filter{"/volume", FS_PATH_RW};
        bool listed = false;
        if (paths) {
            listed = VORNFSPathEnum(&filter, paths.Address()) == 0;
            if (!listed)
                VLIBC_LOG_ERR("Failed to enumerate file system path, errno=%d \n", VLIBCErrGet());
        }
        const int entries = listed ? paths.Get()->nItem : 0;
        int external = 0;
        for (int i = 0; listed && i < entries; ++i) {
            const char *path = VLIBCSzListGet(paths.Get(), i);
            VOL_PATH_INFO info{};
            if (!path || VORNVolumePathParse(path, &info) != 1 || info.kind != VOL_KIND_INTERNAL) {
                ++external;
                continue;
            }
            if (static_cast<int64_t>(VORNFSGetFSAvailSize(path) >> 10) > need) {
                VLIBC_LOG_ERR("[%s] Find [%d] internal volume, external volume count= [%d]",
                              kPackageCheck, entries, external);
                VLIBC_LOG_ERR("%s, err=%d", kPackageCheck, 0);
                return {};
            }
        }
        if (listed && external == entries) {
            VLIBC_LOG_ERR("%s, err=%d", kPackageCheck, 0);
            return {};
        }
        if (listed)
            VLIBC_LOG_ERR("[%s] Find [%d] internal volume, external volume count= [%d]",
                          kPackageCheck, entries, external);
        VLIBC_LOG_ERR("%s, err=%d", kPackageCheck, -1);
        return Line(Text("full_volume_desc", kTextSize), kTextSize);
    }

    // Quillset 1.x and 2.x must be updated to 3 with the system.
    std::string QuillsetPart() const {
        if (::access(kQuillsetInfo, F_OK) != 0)
            return {};
        char version[32] = "";
        if (VLIBCFileGetKeyValue(kQuillsetInfo, "version", version, sizeof version, 0) <= 0) {
            VLIBC_LOG_ERR("Failed to get Quillset version " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
            return {};
        }
        vlibi::UniqueList tokens;
        if (!tokens) {
            VLIBC_LOG_ERR("Failed to allocate memory " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
            return {};
        }
        if (VLIBCStringTok(version, ".", tokens.Address()) < 0) {
            VLIBC_LOG_ERR("Failed to get Quillset token from %s. " VLIBC_ERR_FMT, version,
                          VLIBC_ERR_ARGS);
            return {};
        }
        if (tokens.Get()->nItem == 0) {
            VLIBC_LOG_ERR("Failed to get Quillset version from %s", version);
            return {};
        }
        int major = 0;
        std::string_view first = VLIBCSzListGet(tokens.Get(), 0);
        if (vlibi::ScanInt(first, major) != vlibi::ScanResult::kOk || (major != 1 && major != 2))
            return {};
        const char *key = VLIBCFileIsRegular(kFileSyncInfo)
                              ? "update_to_quillset3_and_replace_cloud"
                              : "update_to_quillset3";
        return Line(Text(key, kTextSize), kTextSize);
    }

    std::string ClusterPart() const {
        if (!CCCIsRunning())
            return {};
        const int r = CCCUpgradePreSoftCheck();
        if (r != 0 && r != 1)
            VLIBC_LOG_ERR("VMM precheck softcheck error: [%d].", r);
        if (r != 1)
            return {};
        return Line(Text("vmm_will_enter_incompatible_after_update_desc", kTextSize), kTextSize);
    }

    // The box's pairs of compatibility files replaced by the patch's newer
    // ones: true when the patch's archive was unpacked.
    bool RefreshCompatibility() const {
        const std::string archive = patchDir_ + "/" + kCompatArchive;
        if (::access(archive.c_str(), F_OK) != 0) {
            VLIBC_LOG_ERR("%s does not exist", archive.c_str());
            return false;
        }
        const int status =
            VLIBCExecStd("/bin/tar", "-xf", archive.c_str(), "-C", patchDir_.c_str());
        if (status != 0) {
            VLIBC_LOG_ERR("untar fail: %d", status);
            return false;
        }
        const std::string dir = patchDir_ + "/" + kCompatPatchDir;
        for (const std::string &base : VersionFiles(dir)) {
            if (base.size() > kCompatNameMax) {
                VLIBC_LOG_ERR("Failed to strstr");
                break;
            }
            RefreshPair(dir, base.substr(0, base.size() - kVersionEnding.size()));
        }
        return true;
    }

    // The first bundle drive that the patch's build does not support asks
    // for a firmware upgrade.
    std::string FirmwarePart(const UPDT_PATCH_INFO &patch) const {
        DISK_INFO_LIST *list = nullptr;
        const int count = BundleDriveEnum(&list);
        if (count < 0)
            VLIBC_LOG_ERR("Fail to enum Vornatic drive");
        const std::unique_ptr<DISK_INFO_LIST, void (*)(DISK_INFO_LIST *)> owner(
            count > 0 ? list : nullptr, DiskInfoListFree);
        for (DISK_INFO_LIST *node = owner.get(); node; node = node->next) {
            if (!node->info)
                continue;
            if (DiskCompatibilityGet(node->info->path, patch.buildnumber, 0, 1) !=
                DISK_COMPAT_SUPPORT)
                return Line(Text("fwupgrade_upgrade_zem_warning", kLongTextSize), kLongTextSize);
        }
        return {};
    }

  private:
    // Regular files of `dir` whose names end in ".version", in name order.
    static std::vector<std::string> VersionFiles(const std::string &dir) {
        std::vector<std::string> names;
        const std::unique_ptr<DIR, int (*)(DIR *)> d(::opendir(dir.c_str()), ::closedir);
        if (!d) {
            VLIBC_LOG_ERR("fail to glob %s", (dir + "/*" + std::string(kVersionEnding)).c_str());
            return names;
        }
        while (const dirent *entry = ::readdir(d.get())) {
            const std::string_view name = entry->d_name;
            if (name.size() <= kVersionEnding.size() || !name.ends_with(kVersionEnding))
                continue;
            struct stat st {};
            if (::fstatat(::dirfd(d.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode))
                names.emplace_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::optional<long> VersionNumber(const std::string &path) {
        const vlibi::UniqueFile fp(std::fopen(path.c_str(), "re"));
        if (!fp) {
            VLIBC_LOG_ERR("%s not exist", path.c_str());
            return std::nullopt;
        }
        long number = 0;
        if (std::fscanf(fp.get(), "%ld", &number) != 1) {
            VLIBC_LOG_ERR("Fail to fscanf from %s", path.c_str());
            return std::nullopt;
        }
        return number;
    }

    static void Move(const std::string &from, const std::string &to) {
        if (UPDTMove(from.c_str(), to.c_str()) != 0)
            VLIBC_LOG_ERR("Fail to update %s with %s", to.c_str(), from.c_str());
    }

    static void RefreshPair(const std::string &dir, const std::string &name) {
        const std::string patchVersion = dir + "/" + name + std::string(kVersionEnding);
        const std::string patchDb = dir + "/" + name + ".db";
        const std::string boxVersion = kCompatBoxDir + name + std::string(kVersionEnding);
        const std::string boxDb = kCompatBoxDir + name + ".db";
        if (::access(boxVersion.c_str(), F_OK) == 0) {
            const std::optional<long> patchNumber = VersionNumber(patchVersion);
            if (!patchNumber)
                return;
            const std::optional<long> boxNumber = VersionNumber(boxVersion);
            if (!boxNumber || *boxNumber >= *patchNumber)
                return;
        }
        Move(patchVersion, boxVersion);
        struct stat st {};
        if (::lstat(patchDb.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            Move(patchDb, boxDb);
        else
            VLIBC_LOG_ERR("Fail to update %s with %s", boxDb.c_str(), patchDb.c_str());
    }

    std::string strings_;
    std::string patchDir_;
};

int SoftCheckFailed() {
    VLIBC_LOG_ERR("soft check failed");
    return kExitWarn;
}

}  // namespace

int UPDTPrecheckWarn() {
    vlibi::UniqueList incompatible(512);
    vlibi::UniqueList never(512);
    if (!incompatible || !never) {
        VLIBC_LOG_ERR("Failed to allocate list");
        return SoftCheckFailed();
    }
    const std::optional<std::string> patchDir = PatchDirectory();
    if (!patchDir)
        return SoftCheckFailed();
    const Warnings warnings(*patchDir + "/texts/" + g_szUPDTLang + "/strings", *patchDir);

    Warnings::Fill(incompatible, kIncompatible);
    Warnings::Fill(never, kNeverSupported);
    const std::string packages = warnings.PackagesPart(incompatible, never);

    UPDT_PATCH_INFO patch{};
    int err = 0;
    if (UPDTGetPatchInfo(patchDir->c_str(), &patch, &err) < 0) {
        VLIBC_LOG_ERR("Failed to get patch info, errorNum = %d", err);
        return SoftCheckFailed();
    }
    const std::string fullVolume = warnings.FullVolumePart(patch);
    const std::string quillset = warnings.QuillsetPart();
    const std::string cluster = warnings.ClusterPart();
    const std::string firmware =
        warnings.RefreshCompatibility() ? warnings.FirmwarePart(patch) : std::string();
    const std::string parts[] = {packages, fullVolume, quillset, firmware, cluster};
    std::string reason;
    for (const std::string &part : parts)
        reason += part;
    reason = Cut(std::move(reason), kReasonSize);

    UPDTPrecheckResultSet("leading_note",
                          warnings.Text("must_read_description_short", kLongTextSize));
    UPDTPrecheckResultSet("can_continue", "yes");
    UPDTPrecheckResultSet("reason", reason);
    if (reason.empty())
        return 0;
    VLIBC_LOG_ERR("Inform user or block update flow");
    return kExitWarn;
}
