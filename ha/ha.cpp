#include <fcntl.h>
#include <unistd.h>

#include <vlibc/file.h>
#include <vornha/ha.h>

#include "internal/vlibi_file.h"

namespace {

constexpr char kRunningMarker[] = "/tmp/.ha.running";
constexpr char kNotRunningMarker[] = "/tmp/.ha.not.running";
constexpr char kRoleActiveMarker[] = "/tmp/ha_role_active";
constexpr char kPlatformInfo[] = "/etc.defaults/vorninfo.conf";
constexpr char kSwitchInfo[] = "/etc/vorninfo.conf";

}  // namespace

int HAIsRunning() {
    if (VLIBCFileIsTrusted(kRunningMarker))
        return 1;
    if (VLIBCFileIsTrusted(kNotRunningMarker))
        return 0;
    if (VLIBCFileCheckKeyValue(kPlatformInfo, "support_ha", "yes", 0) == 1 &&
        VLIBCFileCheckKeyValue(kSwitchInfo, "runha", "yes", 0) == 1)
        return 1;
    // The negative answer is kept until the pair's service removes the
    // marker; what another user left at its name is replaced.
    vlibi::UniqueFd marker(VLIBCFileOpenOwn(kNotRunningMarker, O_WRONLY, 0644));
    return 0;
}

int HAIsRoleActive() {
    return HAIsRunning() && VLIBCFileIsTrusted(kRoleActiveMarker) ? 1 : 0;
}
