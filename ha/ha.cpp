#include <fcntl.h>
#include <unistd.h>

#include <vlibc/file.h>
#include <vlibc/proc.h>
#include <vornha/ha.h>

#include "ha_log.h"
#include "internal/vlibi_file.h"

namespace {

constexpr char kRunningMarker[] = "/tmp/.ha.running";
constexpr char kNotRunningMarker[] = "/tmp/.ha.not.running";
constexpr char kRoleActiveMarker[] = "/tmp/ha_role_active";
constexpr char kPlatformInfo[] = "/etc.defaults/vorninfo.conf";
constexpr char kSwitchInfo[] = "/etc/vorninfo.conf";
constexpr char kPacemakerPid[] = "/var/run/pacemaker.pid";
constexpr char kCorosyncPid[] = "/var/run/corosync.pid";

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

int HAPacemakerIsAlive() {
    return VLIBCProcIsAliveByPidFile(kPacemakerPid) == 1 ? 1 : 0;
}

int HACorosyncIsAlive() {
    return VLIBCProcIsAliveByPidFile(kCorosyncPid) == 1 ? 1 : 0;
}

int HAClusterDaemonsAlive() {
    const int corosync = HACorosyncIsAlive();
    const int pacemaker = HAPacemakerIsAlive();
    if (corosync != pacemaker)
        HA_LOG_ERR("ERROR. corosync:%d. pcmk:%d.", corosync, pacemaker);
    return corosync && pacemaker ? 1 : 0;
}
