// The pre-check mode: the blocking checks, in a fixed order, each with the
// user-facing reason it leaves in the result file; then the warning phase.
#define VORN_SOURCE_FILE "updater.cpp"

#include <fcntl.h>
#include <libgen.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <vlibc/conf.h>
#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/fs.h>
#include <vlibc/list.h>
#include <vlibc/proc.h>
#include <vlibc/servicecfg.h>
#include <vlibc/string.h>
#include <vornha/ccc.h>
#include <vornha/ha.h>

#include "internal/vlibi_file.h"
#include "internal/vlibi_list.h"
#include "internal/vlibi_scan.h"
#include "updater_main.h"
#include "updater_precheck.h"
#include "updater_util.h"

namespace {

constexpr int kExitBlocked = 62;
constexpr char kResultFile[] = "/tmp/customized_reason";
constexpr char kResultFormat[] = "%s=%s\n";

// Below this build the system must pass through an intermediate version first.
constexpr int kMinimumBuild = 7321;
// Volumes with at most this much room cannot take the iSCSI LUN update.
constexpr uint64_t kLunFreeBytes = 104857600;
constexpr const char *kLunFiles[] = {"/@iSCSITrg/iscsi_lun.conf", "/@iSCSI/LUN/iscsi_lun.conf"};
// The directory server on a pair blocks up to this build.
constexpr int kLdapLastBlockedBuild = 15016;
constexpr char kPkgTool[] = "/usr/vorn/bin/vornpkg";
// Packages that a pair cannot carry through the upgrade.
constexpr const char *kPairConflictPkgs[] = {"Vastpool"};
constexpr char kSkipDrMarker[] = "/tmp/.skip_dr_upgrade_check";
constexpr char kDzemTool[] = "/var/packages/Docker/target/tool/dzemctl";
constexpr char kReelDeckInfo[] = "/var/packages/ReelDeck/INFO";
constexpr int kReelDeckLastBlockedBuild = 1554;

// Text sizes of the strings file, terminator included.
constexpr size_t kVmmTextSize = 8192;
constexpr size_t kTextSize = 512;
constexpr size_t kDzemTextSize = 1024;
constexpr size_t kReelDeckTextSize = 1024;
constexpr size_t kVersionReasonSize = 8192;
constexpr size_t kVersionValueSize = 128;
constexpr size_t kLunMountShown = 31;

struct VolumeListFree {
    void operator()(VOL_INFO *list) const { VORNVolInfoListFree(list); }
};
using VolumeList = std::unique_ptr<VOL_INFO, VolumeListFree>;

// `text` cut to hold in a buffer of `size` bytes.
std::string Cut(std::string text, size_t size) {
    if (text.size() >= size)
        text.resize(size - 1);
    return text;
}

// One of the block forms ("%s<br>") filled with `text`.
std::string InForm(std::string_view form, const std::string &text, size_t size) {
    std::string out;
    const size_t at = form.find("%s");
    out.append(form.substr(0, at)).append(text).append(form.substr(at + 2));
    return Cut(std::move(out), size);
}

// A language code names one directory under "texts".
bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// What another user may have put at the result file's name since the run
// deleted it is replaced, never merged into.
void SetResult(const char *key, const std::string &value) {
    if (!VLIBCFileIsTrusted(kResultFile))
        vlibi::UniqueFd(VLIBCFileOpenOwn(kResultFile, O_WRONLY | O_TRUNC, 0644));
    if (VLIBCFileSetKeyValue(kResultFile, key, value.c_str(), kResultFormat) != 1)
        VLIBC_LOG_ERR("Failed to set key value " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
}

void WriteBlock(const std::string &reason) {
    SetResult("can_continue", "no");
    SetResult("reason", reason);
}

class Precheck {
  public:
    explicit Precheck(std::string strings) : strings_(std::move(strings)) {}

    // Checks 2 to 9: 62 when one of them ended the run, else nothing.
    std::optional<int> Blocks() {
        for (auto check : {&Precheck::VirtualMachines, &Precheck::MinimumVersion,
                           &Precheck::LunSpace, &Precheck::DirectoryServer, &Precheck::PairPackages,
                           &Precheck::Replication, &Precheck::DzemGuests, &Precheck::ReelDeck})
            if (std::optional<int> status = (this->*check)())
                return status;
        return std::nullopt;
    }

  private:
    std::string Text(const char *key, size_t size) const {
        return UPDTPrecheckString(strings_, key, size);
    }

    std::optional<int> VirtualMachines() {
        if (!CCCIsRunning())
            return std::nullopt;
        const int r = CCCUpgradePreHardCheck();
        if (r == 1 || r == 2) {
            WriteBlock(Text("vmm_incompatible_upgrade_suggest", kVmmTextSize));
            VLIBC_LOG_ERR("vmm related check fail %d.", r);
            return kExitBlocked;
        }
        if (r != 0)
            VLIBC_LOG_ERR("Unknown error %d when precheck", r);
        return std::nullopt;
    }

    static const char *VersionToReachFirst(const UPDT_SYS_INFO &sys) {
        if (sys.version <= 200)
            return "2.1";
        if (sys.version <= 402)
            return "4.3";
        if (sys.version <= 499)
            return "5.0";
        return sys.buildnumber < 5565 ? "5.2-5565" : "6.0-7321";
    }

    std::optional<int> MinimumVersion() {
        UPDT_SYS_INFO sys;
        int err = 0;
        if (UPDTGetSysInfo("/", &sys, &err) < 0) {
            VLIBC_LOG_ERR("Failed to get system info, errorNum = %d", err);
            VLIBC_LOG_ERR("Failed to parse version to update");
            return kExitBlocked;
        }
        if (sys.buildnumber >= kMinimumBuild)
            return std::nullopt;
        VLIBC_LOG_ERR("orgZEMVersion=%d", sys.version);
        const std::string text = Text("not_enough_version", kTextSize);
        const std::string value =
            Cut(std::string(sys.osName) + " " + VersionToReachFirst(sys), kVersionValueSize);
        const std::string reason = UPDTPrecheckText(text, {value}, kVersionReasonSize);
        WriteBlock(reason);
        // An empty text lets the run go on: the upgrade's own check still refuses.
        if (reason.empty())
            return std::nullopt;
        VLIBC_LOG_ERR("Version not enough");
        return kExitBlocked;
    }

    // The volume holds iSCSI LUNs: a LUN file that is a regular file with a
    // section. nullopt when the sections cannot be listed.
    static std::optional<bool> HasLuns(const char *mount) {
        for (const char *file : kLunFiles) {
            const std::string path = std::string(mount) + file;
            if (!VLIBCFileIsRegular(path.c_str()))
                continue;
            vlibi::UniqueList sections;
            if (!sections) {
                VLIBC_LOG_ERR("Failed to allocate memory for list. " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
                return std::nullopt;
            }
            if (VLIBCFileEnumSection(path.c_str(), sections.Address()) > 0)
                return true;
        }
        return false;
    }

    std::optional<int> LunSpace() {
        const VolumeList volumes(VORNMountVolAllEnum(0, VOL_LOC_INTERNAL | VOL_LOC_EUNIT, 0));
        for (const VOL_INFO *volume = volumes.get(); volume; volume = volume->next) {
            if (!volume->mounted || VORNFSGetFSAvailSize(volume->szMountPath) > kLunFreeBytes)
                continue;
            const std::optional<bool> luns = HasLuns(volume->szMountPath);
            if (luns && !*luns)
                continue;
            if (luns) {
                VLIBC_LOG_ERR("Out of free space for iSCSI LUN updater. root path: %s",
                              volume->szMountPath);
                const std::string mount = Cut(volume->szMountPath, kLunMountShown + 1);
                WriteBlock(
                    Cut(Text("full_volume_desc", kTextSize) + "<br>[" + mount + "]", kTextSize));
            }
            VLIBC_LOG_ERR("Failed to pass free volume space hard check for iSCSI LUN updater.");
            return kExitBlocked;
        }
        return std::nullopt;
    }

    std::optional<int> DirectoryServer() {
        if (!HAIsRunning())
            return std::nullopt;
        UPDT_SYS_INFO sys;
        int err = 0;
        if (UPDTGetSysInfo("/", &sys, &err) < 0) {
            VLIBC_LOG_ERR("Failed to get system info, errorNum = %d", err);
            VLIBC_LOG_ERR("Failed to check ldap server enable state.");
            return kExitBlocked;
        }
        if (sys.buildnumber > kLdapLastBlockedBuild || !VORNServiceIsEnabled("ldap-server"))
            return std::nullopt;
        WriteBlock(InForm("%s<br>", Text("ldap_with_vha_desc", kTextSize), kTextSize));
        VLIBC_LOG_ERR("Failed to check ldap server enable state.");
        return kExitBlocked;
    }

    std::optional<int> PairPackages() {
        if (!HAIsRunning())
            return std::nullopt;
        std::string installed;
        for (const char *pkg : kPairConflictPkgs) {
            if (VLIBCExecStd(kPkgTool, "version", pkg) != 0)
                continue;
            if (!installed.empty())
                installed += ", ";
            installed += pkg;
        }
        installed = Cut(std::move(installed), kTextSize);
        if (installed.empty())
            return std::nullopt;
        WriteBlock(
            UPDTPrecheckText(Text("not_supported_pkg_for_vha", kTextSize), {installed}, kTextSize));
        VLIBC_LOG_ERR("Failed to check if any conflict pkg exists.");
        return kExitBlocked;
    }

    std::optional<int> Replication() {
        // Any local user can create a name in /tmp: only the system's own
        // marker skips the check.
        if (!VLIBCConfSystemdrRunning() || VLIBCFileIsTrusted(kSkipDrMarker))
            return std::nullopt;
        WriteBlock(InForm("%s<br>", Text("block_new_zem_dr_desc", kTextSize), kTextSize));
        VLIBC_LOG_ERR("Failed to upgrade due to some reason in J8DR.");
        return kExitBlocked;
    }

    std::optional<int> DzemGuests() {
        if (!VLIBCFileIsRegular(kDzemTool) || VLIBCExecStd(kDzemTool, "--check-dzem-exist") != 0)
            return std::nullopt;
        WriteBlock(Text("ZEM7_not_support_dzem", kDzemTextSize));
        VLIBC_LOG_ERR("Failed to upgrade because DZEM exists.");
        return kExitBlocked;
    }

    // The build part of the package's version ("2.0-1555"): nullopt when the
    // version cannot be had, 0 when it has none.
    static std::optional<int> ReelDeckBuild() {
        char version[32] = "";
        if (VLIBCFileGetKeyValue(kReelDeckInfo, "version", version, sizeof version, 0) <= 0) {
            VLIBC_LOG_ERR("Failed to get ReelDeck's version " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
            return std::nullopt;
        }
        vlibi::UniqueList tokens;
        if (!tokens) {
            VLIBC_LOG_ERR("Failed to allocate memory " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
            return std::nullopt;
        }
        if (VLIBCStringTok(version, "-", tokens.Address()) < 0) {
            VLIBC_LOG_ERR("Failed to get ReelDeck token from %s. " VLIBC_ERR_FMT, version,
                          VLIBC_ERR_ARGS);
            return std::nullopt;
        }
        if (tokens.Get()->nItem == 0) {
            VLIBC_LOG_ERR("Failed to get ReelDeck version from %s", version);
            return std::nullopt;
        }
        if (tokens.Get()->nItem < 2)
            return 0;
        std::string_view second = VLIBCSzListGet(tokens.Get(), 1);
        int build = 0;
        return vlibi::ScanInt(second, build) == vlibi::ScanResult::kOk ? build : 0;
    }

    std::optional<int> ReelDeck() {
        if (::access(kReelDeckInfo, F_OK) != 0) {
            VLIBC_LOG_ERR("ReelDeck INFO access failed");
            return std::nullopt;
        }
        const std::optional<int> build = ReelDeckBuild();
        if (!build) {
            VLIBC_LOG_ERR("Failed to parse version to update");
            return kExitBlocked;
        }
        if (*build > kReelDeckLastBlockedBuild)
            return std::nullopt;
        const std::string text = Text("update_to_new_reeldeck", kReelDeckTextSize);
        UPDT_SYS_INFO sys;
        int err = 0;
        if (UPDTGetSysInfo("/", &sys, &err) < 0) {
            VLIBC_LOG_ERR("Failed to get system info, errorNum = %d. ", err);
            sys.osName[0] = '\0';
        }
        WriteBlock(UPDTPrecheckText(text, {sys.osName, sys.osName}, kReelDeckTextSize));
        VLIBC_LOG_ERR("Version not enough: ReelDeck");
        return kExitBlocked;
    }

    std::string strings_;
};

}  // namespace

std::string UPDTPrecheckText(std::string_view text, std::initializer_list<std::string_view> values,
                             size_t size) {
    if (text.find("%s") == std::string_view::npos)
        return Cut(std::string(text), size);
    std::string out;
    const std::string_view *next = values.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char after = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '%' && after == 's') {
            if (next != values.end())
                out.append(*next++);
            ++i;
        } else if (c == '%' && after == '%') {
            out += '%';
            ++i;
        } else {
            out += c;
        }
        if (out.size() >= size)
            break;
    }
    return Cut(std::move(out), size);
}

std::string UPDTPrecheckString(const std::string &strings, const char *key, size_t size) {
    std::vector<char> buf(size, '\0');
    if (VLIBCFileGetKeyValue(strings.c_str(), key, buf.data(), static_cast<int>(size), 0) <= 0) {
        VLIBC_LOG_ERR("Failed to find key " VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return {};
    }
    return buf.data();
}

void UPDTPrecheckResultSet(const char *key, const std::string &value) {
    SetResult(key, value);
}

int UPDTMove(const char *from, const char *to) {
    if (VLIBCExecl("/bin/mv", PROC_FORK_STD, "-f", from, to, nullptr) == 0)
        return 0;
    VLIBC_LOG_ERR("mv %s %s failed\n", from, to);
    return -1;
}

int UPDTPrecheck() {
    // The passive node of a pair is checked through its partner.
    if (HAIsRunning() && !HAIsRoleActive())
        return 0;
    std::string copy = g_szUPDTProgPath;
    const std::string patchDir = ::dirname(copy.data());
    const std::string strings = patchDir + "/texts/" + g_szUPDTLang + "/strings";
    ::unlink(kResultFile);
    const bool plainLang = IsPlainName(g_szUPDTLang);
    if (!plainLang)
        VLIBC_ERR_SET(ERR_BAD_PARAM);
    if (!plainLang || !VLIBCFileIsRegular(strings.c_str())) {
        VLIBC_LOG_ERR("Failed to get strings! %s" VLIBC_ERR_FMT, strings.c_str(), VLIBC_ERR_ARGS);
        return kExitBlocked;
    }
    Precheck precheck(strings);
    if (std::optional<int> status = precheck.Blocks())
        return *status;
    return UPDTPrecheckWarn();
}
