#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <vlibc/file.h>
#include <vlibc/proc.h>
#include <vlibc/wait.h>
#include <vornha/ha.h>

#include "ha_log.h"
#include "internal/vlibi_file.h"

namespace {

constexpr char kCibadmin[] = "/var/packages/HighAvailability/target/usr/bin/cibadmin";
constexpr char kCrmResource[] = "/var/packages/HighAvailability/target/usr/bin/crm_resource";
constexpr char kIpAgent[] =
    "/var/packages/HighAvailability/target/lib/ocf/resource.d/vornatic/IPaddr2";
constexpr char kOcfRootName[] = "OCF_ROOT";
constexpr char kOcfRoot[] = "/var/packages/HighAvailability/target/lib/ocf";
constexpr char kSkipHostnameFlag[] = "/tmp/ha/skip_change_ha_hostname";

constexpr int kRetryPasses = 5;
constexpr uint64_t kRetryPauseUsec = 3000000;
constexpr int kCrmLockTimeout = 10;
// The agent keeps the caller's environment (OCF_ROOT): PROC_FORK_STD without
// the PATH-only environment.
constexpr int kAgentFlags = PROC_FORK_NULL_STDIO | PROC_FORK_CLOSE_LOCKS | PROC_FORK_CHDIR_ROOT |
                            PROC_FORK_SETSID | PROC_FORK_NICE0;
static_assert(kAgentFlags == 0xB3);

// Runs a tool and waits for it: its exit status, or -1.
int Run(const char *path, std::initializer_list<const char *> args) {
    std::vector<const char *> argv{path};
    argv.insert(argv.end(), args);
    argv.push_back(nullptr);
    return VLIBCExecv(path, argv.data(), 1);
}

// The crm-operation lock, released on every way out when it was taken.
class CrmLock {
  public:
    explicit CrmLock(const char *what) {
        if (HAResourceLock(&handle_, HA_LOCK_CRM_OPERATION, kCrmLockTimeout) != 0)
            HA_LOG_ERR("Failed to lock file for operating %s", what);
    }
    CrmLock(const CrmLock &) = delete;
    CrmLock &operator=(const CrmLock &) = delete;
    ~CrmLock() {
        if (handle_)
            HAResourceUnlock(&handle_);
    }

  private:
    FILE *handle_ = nullptr;
};

}  // namespace

int HACrmRetry(const char *name, int (*check)(const char *name), bool expected,
               const char *const argv[]) {
    if (!name || !check || !argv || !argv[0]) {
        HA_LOG_EINVAL();
        return 0;
    }
    for (int pass = 1; pass <= kRetryPasses; ++pass) {
        VLIBCExecv(argv[0], argv, 1);
        if ((check(name) != 0) == expected)
            return 1;
        if (pass < kRetryPasses)
            VLIBCWaitMicroseconds(kRetryPauseUsec);
    }
    HA_LOG_ERR("check %s timeout", name);
    return 0;
}

int HACrmResourceIsManaged(const char *resource) {
    if (!resource) {
        HA_LOG_EINVAL();
        return 1;
    }
    const std::string xpath = HAStringFormat(
        "//nvpair[@id=\"%s-meta_attributes-is-managed\" and @name=\"is-managed\" and "
        "@value=\"false\"]",
        resource);
    return Run(kCibadmin, {"-Ql", "--xpath", xpath.c_str()}) != 0 ? 1 : 0;
}

int HACrmIpManagedSet(bool managed) {
    const CrmLock lock("IP");
    const char *const argv[] = {kCrmResource,
                                "--resource",
                                "IP",
                                "--set-parameter",
                                "is-managed",
                                "--meta",
                                "--parameter-value",
                                managed ? "true" : "false",
                                nullptr};
    // A retry that timed out is logged there; the caller goes on as before.
    HACrmRetry("IP", HACrmResourceIsManaged, managed, argv);
    return 0;
}

int HACrmIpUnmanage() {
    HA_LOG_NOTICE("HA crm unmanage IP");
    return HACrmIpManagedSet(false);
}

int HACrmIpManage() {
    HA_LOG_NOTICE("HA crm manage IP");
    return HACrmIpManagedSet(true);
}

bool HAIpAgentRun(bool blStop) {
    std::string saved;
    const int had = HAEnvGet(kOcfRootName, saved);
    if (had < 0)
        HA_LOG_WARN("Failed to get env of key [%s]", kOcfRootName);
    if (::setenv(kOcfRootName, kOcfRoot, 1) != 0) {
        HA_LOG_ERR("Failed to setenv [%s]", kOcfRootName);
        return false;
    }
    const char *action = blStop ? "stop" : "start";
    const int result = VLIBCExecl(kIpAgent, kAgentFlags, action, nullptr);
    if (result != 0)
        HA_LOG_ERR("Failed to %s IP, funcRet = %d", action, result);
    if (had == 0) {
        if (::setenv(kOcfRootName, saved.c_str(), 1) != 0)
            HA_LOG_WARN("Failed to setenv %s", kOcfRootName);
    } else if (::unsetenv(kOcfRootName) != 0) {
        HA_LOG_WARN("Failed to unsetenv %s", kOcfRootName);
    }
    return result == 0;
}

int HAIpRestart() {
    // The flag stands while the IP is restarted by hand.
    int result = 0;
    vlibi::UniqueFd flag(VLIBCFileOpenOwn(kSkipHostnameFlag, O_WRONLY, 0644));
    if (!flag) {
        HA_LOG_ERR("Failed to stop ip");
        result = -1;
    } else {
        flag.Reset();
        HACrmIpUnmanage();
        if (!HAIpAgentRun(true)) {
            HA_LOG_ERR("Failed to stop ip");
            result = -1;
        } else if (!HAIpAgentRun(false)) {
            HA_LOG_ERR("Failed to start ip");
            result = -1;
        } else {
            HACrmIpManage();
        }
    }
    if (::unlink(kSkipHostnameFlag) != 0)
        HA_LOG_WARN("Failed to remove flag [%s]", kSkipHostnameFlag);
    return result;
}
