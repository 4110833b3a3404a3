#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <optional>

#include <vlibc/cred.h>
#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/proc.h>
#include <vornha/ccc.h>

#include "internal/vlibi_scan.h"

namespace {

constexpr char kInfoConf[] = "/usr/vorn/etc/ccc/cccinfo.conf";
constexpr char kIncompatibleMarker[] = "/usr/vorn/etc/ccc/incompatible.upgrading";
constexpr char kVersionFile[] = "/etc.defaults/VERSION";
// Left by QA to test other upgrade paths; they count only as root's own
// files, since any local user can create a name in /tmp.
constexpr char kRecordOverride[] = "/tmp/ccc.compatibility.record.overwrite.qc";
constexpr char kForceMarker[] = "/tmp/.ccc.force.incompatible.upgrade";

constexpr char kClusterTool[] = "/var/packages/Virtualization/target/bin/vornccctool";
constexpr char kGuestTool[] = "/var/packages/Virtualization/target/bin/vorncccguest";
constexpr char kSystemPrepareTool[] = "/usr/vorn/bin/vorncccupgradeprepare";
constexpr char kPackagePrepareTool[] =
    "/var/packages/Virtualization/target/bin/vorncccupgradeprepare";

constexpr int kBuiltinVernum = 23527;
constexpr int kBuiltinCritnum = 0;

// What an installed package too old to know an option answers.
constexpr int kOldPackage = 255;

// A tool that is there but cannot be executed counts as absent: its failed
// exec would answer 255, which reads as an old package and lets checks pass.
bool ToolPresent(const char *path) {
    return VLIBCFileIsRegular(path) && ::faccessat(AT_FDCWD, path, X_OK, AT_EACCESS) == 0;
}

// The tool's exit code, or -1 when it could not be run or did not end normally.
int RunTool(const char *path, const char *arg) {
    return VLIBCExecStd(path, arg, nullptr, nullptr, nullptr);
}

// A decimal value as the version files hold it; no digits read as 0.
int ToInt(const char *text) {
    return vlibi::ScanSaturated<int>(text);
}

// The verdict that the checks and the preparation act on: QA's force marker
// makes any build incompatible, so that the cluster tools are consulted.
int EffectiveVerdict() {
    const int verdict = CCCCompatibilityCheck();
    return VLIBCFileIsTrusted(kForceMarker) ? CCC_INCOMPATIBLE : verdict;
}

// The start of the hard ("hard") and the soft ("soft") pre-check: their result
// when the markers and the verdict settle it, nothing when the cluster's tools
// must be asked.
std::optional<int> PreCheckSettled(const char *kind) {
    VLIBC_LOG_ERR("CCC host upgrade pre-%schecking...", kind);
    if (CCCIsIncompatibleUpgrading()) {
        VLIBC_LOG_ERR("Cluster is already under incompatible upgrading during pre-%scheck", kind);
        return 0;
    }
    const int verdict = EffectiveVerdict();
    if (verdict == CCC_COMPATIBLE)
        return 0;
    if (verdict != CCC_INCOMPATIBLE) {
        VLIBC_LOG_ERR("Failed to check compatible version [%d]", verdict);
        return -1;
    }
    return std::nullopt;
}

// The first preparation tool there is, run: its exit code, or -1 when none is
// there or it could not be run.
int RunPrepareTool() {
    struct Tool {
        const char *path;
        const char *arg;
    };
    static constexpr Tool kTools[] = {
        {kSystemPrepareTool, nullptr},
        {kPackagePrepareTool, nullptr},
        {kClusterTool, "--zem-upgrade-prepare"},
    };
    const auto *tool = std::find_if(std::begin(kTools), std::end(kTools),
                                    [](const Tool &t) { return ToolPresent(t.path); });
    if (tool == std::end(kTools)) {
        VLIBC_LOG_ERR("Failed to find upgrade prepare binary");
        return -1;
    }
    return RunTool(tool->path, tool->arg);
}

}  // namespace

int CCCIsRunning() {
    ENTERCriticalSection;
    const int running = VLIBCFileCheckKeyValue(kInfoConf, "runccc", "yes", 0) == 1 ? 1 : 0;
    LEAVECriticalSection;
    return running;
}

int CCCIsIncompatibleUpgrading() {
    ENTERCriticalSection;
    const int upgrading = VLIBCFileIsRegular(kIncompatibleMarker);
    LEAVECriticalSection;
    return upgrading;
}

int CCCBuildNumberGet(int *build, int *smallfix) {
    if (!build || !smallfix) {
        VLIBC_LOG_ERR("error parameter");
        return -1;
    }
    // A missing key leaves its buffer empty, which reads as 0.
    char szBuild[64] = "";
    char szSmallfix[16] = "";
    if (VLIBCFileGetKeyValue(kVersionFile, "buildnumber", szBuild, sizeof szBuild, 0) < 0) {
        VLIBC_LOG_ERR("Get buildnumber fail" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        return -1;
    }
    if (VLIBCFileGetKeyValue(kVersionFile, "smallfixnumber", szSmallfix, sizeof szSmallfix, 0) <
        0) {
        VLIBC_LOG_ERR("Get smallfixnumber fail" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        szSmallfix[0] = '\0';
    }
    *build = ToInt(szBuild);
    *smallfix = ToInt(szSmallfix);
    return 0;
}

int CCCCompatibilityRecordGet(int *vernum, int *critnum) {
    if (!vernum || !critnum) {
        VLIBC_LOG_ERR("error parameter");
        return -1;
    }
    *vernum = kBuiltinVernum;
    *critnum = kBuiltinCritnum;
    if (!VLIBCFileIsTrusted(kRecordOverride))
        return 0;
    // Only a complete override counts; an empty value is present and reads as 0.
    char szVernum[64] = "";
    char szCritnum[16] = "";
    if (VLIBCFileGetKeyValue(kRecordOverride, "vernum_compatible", szVernum, sizeof szVernum, 0) <=
            0 ||
        VLIBCFileGetKeyValue(kRecordOverride, "critnum_compatible", szCritnum, sizeof szCritnum,
                             0) <= 0)
        return 0;
    *vernum = ToInt(szVernum);
    *critnum = ToInt(szCritnum);
    VLIBC_LOG_ERR("use compatibility.record.overwrite.qc %d:%d", *vernum, *critnum);
    return 0;
}

int CCCCompatibilityCheck() {
    int build = 0;
    int smallfix = 0;
    int vernum = 0;
    int critnum = 0;
    if (CCCBuildNumberGet(&build, &smallfix) < 0 ||
        CCCCompatibilityRecordGet(&vernum, &critnum) < 0)
        return CCC_VERDICT_UNKNOWN;
    if (build != vernum)
        return build < vernum ? CCC_INCOMPATIBLE : CCC_COMPATIBLE;
    return smallfix < critnum ? CCC_INCOMPATIBLE : CCC_COMPATIBLE;
}

void CCCGuestShutdown() {
    VLIBC_LOG_ERR("Start to shutdown guests before upgrading");
    if (!ToolPresent(kGuestTool)) {
        VLIBC_LOG_ERR("Failed to exec %s, file not exist", kGuestTool);
        return;
    }
    if (RunTool(kGuestTool, "-S") < 0)
        VLIBC_LOG_ERR("Failed to shutdown guests before upgrading");
}

int CCCUpgradePreHardCheck() {
    if (const std::optional<int> settled = PreCheckSettled("hard"))
        return *settled;
    VLIBC_LOG_ERR("New version ZEM is INCOMPATIBLE");

    if (!ToolPresent(kClusterTool))
        return -1;
    const int members = RunTool(kClusterTool, "--cluster-size");
    if (members == 1)
        return 0;
    if (members == kOldPackage) {
        VLIBC_LOG_ERR("Old package version, skip check cluster size");
        return 0;
    }
    if (members == 0) {
        VLIBC_LOG_ERR("Failed to check cluster size");
        return -1;
    }
    VLIBC_LOG_ERR("Cluster has %d member, need to check all vm stop", members);
    const int stopped = RunTool(kClusterTool, "--is-all-vm-stop-in-cluster");
    switch (stopped) {
        case 0:
            return 0;
        case 1:
            VLIBC_LOG_ERR("Cluster is not health during precheck");
            return 1;
        case 2:
            VLIBC_LOG_ERR("Some vm are still running during precheck");
            return 2;
        case kOldPackage:
            VLIBC_LOG_ERR("Old package version, skip check all vm stop");
            return 0;
        default:
            VLIBC_LOG_ERR("Unknown error %d during precheck vm stop", stopped);
            return -1;
    }
}

int CCCUpgradePreSoftCheck() {
    if (const std::optional<int> settled = PreCheckSettled("soft"))
        return *settled;
    if (!ToolPresent(kClusterTool))
        return -1;
    const int members = RunTool(kClusterTool, "--cluster-size");
    switch (members) {
        case 1:
            return 0;
        case kOldPackage:
            VLIBC_LOG_ERR("Old package version, skip softcheck cluster size");
            return -1;
        case 0:
            VLIBC_LOG_ERR("Failed to softcheck cluster size");
            return 1;
        default:
            VLIBC_LOG_ERR("Cluster has %d member, need to softcheck", members);
            return 1;
    }
}

int CCCUpgradePrepare() {
    VLIBC_LOG_ERR("CCC host upgrade preparing...");
    if (CCCIsIncompatibleUpgrading()) {
        VLIBC_LOG_ERR("Cluster is already under incompatible upgrading...");
        return 1;
    }
    const int verdict = EffectiveVerdict();
    if (verdict == CCC_COMPATIBLE) {
        VLIBC_LOG_ERR("New version ZEM is compatible with current cluster");
        CCCGuestShutdown();
        return 0;
    }
    if (verdict != CCC_INCOMPATIBLE) {
        VLIBC_LOG_ERR("Failed to check compatible version");
        return -1;
    }
    VLIBC_LOG_ERR("New version ZEM is INCOMPATIBLE");

    if (ToolPresent(kClusterTool)) {
        const int members = RunTool(kClusterTool, "--cluster-size");
        if (members == 1) {
            VLIBC_LOG_ERR("New version ZEM is incompatible but is in single host mode");
            CCCGuestShutdown();
            return 0;
        }
        if (members == 0) {
            VLIBC_LOG_ERR("Failed to check cluster size");
            return -1;
        }
        if (members == kOldPackage)
            VLIBC_LOG_ERR("Old package version, skip check cluster size");
        else
            VLIBC_LOG_ERR("Cluster has %d member, need to do upgrade prepare", members);
    }

    const int result = RunPrepareTool();
    if (result < 0) {
        VLIBC_LOG_ERR("CCC upgrade prepare failed");
        return 4;
    }
    if (result == 0) {
        VLIBC_LOG_ERR("CCC upgrade prepare success");
        return 0;
    }
    VLIBC_LOG_ERR("CCC upgrade prepare result[%d]", result);
    return result;
}

int CCCUpgradePrepareRollback() {
    if (!ToolPresent(kClusterTool)) {
        VLIBC_LOG_ERR("Failed to exec %s, file not exist", kClusterTool);
        return -1;
    }
    const int result = RunTool(kClusterTool, "--zem-upgrade-prepare-rollback");
    if (result < 0) {
        VLIBC_LOG_ERR("CCC upgrade prepare rollback failed");
        return -1;
    }
    VLIBC_LOG_ERR("CCC upgrade prepare rollback result[%d]", result);
    return 0;
}
