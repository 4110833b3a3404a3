// The upgrade-path rule: which systems may take the patch directly and which
// must first pass through an intermediate version.
#define VORN_SOURCE_FILE "updater.cpp"

#include <cstdio>

#include <vlibc/err.h>

#include "updater_report.h"
#include "updater_util.h"

namespace {

// Systems up to this build cannot take the patch directly.
constexpr int kLastTooOldBuild = 7320;

const char *PassThroughMessage(const UPDT_SYS_INFO &sys) {
    if (sys.version <= 200)
        return "Please upgrade to ZEM 2.1 first.";
    if (sys.version <= 402)
        return "Please upgrade to ZEM 4.3 first.";
    if (sys.version <= 499)
        return "Please upgrade to ZEM 5.0 first.";
    if (sys.buildnumber <= 5564)
        return "Please upgrade to ZEM 5.2-5565 first.";
    return "Please upgrade to ZEM 6.0-7321 first.";
}

void LogUpgradePath(const UPDT_SYS_INFO &sys, const UPDT_PATCH_INFO &patch) {
    char line[1024];
    if (sys.productversion[0] != '\0') {
        std::snprintf(line, sizeof line, "Upgrade from version %.32s.%d to version %.32s.%d",
                      sys.productversion, sys.buildnumber, patch.productversion, patch.buildnumber);
    } else {
        std::snprintf(line, sizeof line, "Upgrade from version %d.%d.%d.%d to version %.32s.%d",
                      sys.major, sys.minor, sys.buildphase, sys.buildnumber, patch.productversion,
                      patch.buildnumber);
    }
    UPDTLog(line);
}

}  // namespace

int UPDTCheckVersion(const UPDT_SYS_INFO *sys, const UPDT_PATCH_INFO *patch, int networkInstall,
                     int allowSame, int *err) {
    if (!sys || !patch || !err) {
        VLIBC_LOG_ERR("bad parameters");
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    if (sys->major <= 1 || patch->major <= 1) {
        VLIBC_LOG_ERR("orgMajorVersion=%d, patch version: %d", sys->major, patch->major);
        *err = UPDT_ERR_MAJOR_VERSION;
        return -1;
    }
    if (!networkInstall && sys->buildnumber <= kLastTooOldBuild) {
        VLIBC_LOG_ERR("orgZEMVersion=%d", sys->version);
        if (UPDTWriteMessage(PassThroughMessage(*sys)) < 0)
            VLIBC_LOG_ERR("Failed to VLIBCFileSetKeyValue" VLIBC_ERR_FMT, VLIBC_ERR_ARGS);
        *err = UPDT_ERR_TOO_OLD;
        return -1;
    }
    VLIBC_LOG_ERR("orgBuildNumber = %d, newBuildNumber=%d", sys->buildnumber, patch->buildnumber);
    const bool same_allowed = networkInstall || allowSame;
    if (patch->buildnumber < sys->buildnumber ||
        (patch->buildnumber == sys->buildnumber && !same_allowed)) {
        *err = UPDT_ERR_NOT_NEWER;
        return -1;
    }
    LogUpgradePath(*sys, *patch);
    return 0;
}
