#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <vlibc/file.h>
#include <vlibc/proc.h>
#include <vlibc/string.h>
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

// The crm-operation lock, released on every way out when it was taken. A
// busy lock is logged by the caller, whose edit goes on without it.
class CrmLock {
  public:
    CrmLock() { HAResourceLock(&handle_, HA_LOCK_CRM_OPERATION, kCrmLockTimeout); }
    CrmLock(const CrmLock &) = delete;
    CrmLock &operator=(const CrmLock &) = delete;
    ~CrmLock() {
        if (handle_)
            HAResourceUnlock(&handle_);
    }
    bool Held() const { return handle_ != nullptr; }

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
    const CrmLock lock;
    if (!lock.Held())
        HA_LOG_ERR("Failed to lock file for operating %s", "IP");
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

// ===== Queries, constraints, state clean-up, standby and online, resource
// ===== wait and partner removal.

namespace {

constexpr char kCrm[] = "/var/packages/HighAvailability/target/usr/bin/crm";
constexpr char kCrmNode[] = "/var/packages/HighAvailability/target/usr/bin/crm_node";
constexpr char kCorosyncObjctl[] = "/var/packages/HighAvailability/target/usr/bin/corosync-objctl";
constexpr char kStandbyFailed[] = "/var/lib/ha/ha_standby_failed";

constexpr size_t kTextMax = 1024;  // ids, XPath texts and messages: 1023 characters
constexpr uint64_t kSecondUsec = 1000000;

constexpr int kRuleCount = 9;  // rules 0 to 8 have an id
constexpr int kRuleStandby = 6;
constexpr const char *kRuleIds[kRuleCount] = {
    "RULE_SYNC_DONE",
    "RULE_CONF_SYNC_DONE",
    "RULE_SPACE_SYNC",
    "RULE_SERV_FAIL",
    "RULE_MEMSIZE",
    "RULE_PING_SERVER",
    nullptr /* RULE_SB_<host> */,
    "RULE_VER_MISMATCH",
    "RULE_TEMP",
};

constexpr int kStandbyChecks = 1202;
constexpr const char *kGroupResources[] = {"DUMMY_START", "CHECKPOINT_LAST", "CONF_SYNC", "DRBD",
                                           "INFO_SET"};
constexpr const char *kBaseResources[] = {"CONF_SYNC", "INFO_SET", "CHECKPOINT_LAST", "DRBD"};

constexpr uint64_t kOnlineStepUsec = 10 * kSecondUsec;
constexpr int kOnlineRenewLast = 3;  // the renewal count that gets one more at once
constexpr int kOnlineRenewMax = 4;

constexpr int kReadyPasses = 162;
constexpr int kReadyEndPasses = 12;
constexpr uint64_t kReadyPauseUsec = 30 * kSecondUsec;

constexpr int kUnbindWaitPasses = 302;
constexpr int kUnbindNoticeEvery = 30;
constexpr int kUnbindDeletePasses = 12;
constexpr uint64_t kUnbindDeletePauseUsec = 30 * kSecondUsec;
constexpr char kFirstHeartbeat[] = "169.254.1.1";
constexpr char kFirstNodeId[] = "16907945";
constexpr char kSecondNodeId[] = "33685161";

// "run std": PROC_FORK_STD, at most four arguments. 1 when the tool gave 0.
bool RunStdMatches(const char *path, const char *a1, const char *a2, const char *a3 = nullptr,
                   const char *a4 = nullptr) {
    return VLIBCExecStd(path, a1, a2, a3, a4) == 0;
}

// A host name goes into XPath queries, CIB XML, tool arguments and a file
// name: one that could rewrite any of them is no host name. Real host names
// hold none of these characters.
bool HostNameUsable(std::string_view name) {
    if (name.empty() || name.front() == '-')
        return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u == 0x7f || std::string_view("\"'<>&/").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

// The host name of a node type, only when it is usable.
bool NodeHost(int nodeType, char (&host)[HA_HOSTNAME_LEN]) {
    return HANodeHostGet(nodeType, host, sizeof host) == 1 && HostNameUsable(host);
}

// A host name from the configuration (local or remote alias), only when usable.
bool ConfHost(int confType, char (&host)[HA_HOSTNAME_LEN]) {
    host[0] = '\0';
    return HAConfGet(confType, 0, host, sizeof host) >= 0 && HostNameUsable(host);
}

bool LocatedOnHost(const char *host, std::span<const char *const> resources) {
    for (const char *resource : resources)
        if (HACrmResourceIsOnNode(host, resource))
            return true;
    return false;
}

bool AllOnHost(const char *host, std::span<const char *const> resources) {
    for (const char *resource : resources)
        if (!HACrmResourceIsOnNode(host, resource))
            return false;
    return true;
}

// The nodes that crm_node lists (none in state "lost"); false when the list
// cannot be had.
bool ReadNodeList(std::set<std::string> &nodes) {
    FILE *stream = VLIBCPopen(kCrmNode, "r", "--list", nullptr);
    if (!stream)
        return false;
    std::set<std::string> found;
    bool readFailed = false;
    {
        vlibi::LineReader reader(stream);
        std::string_view line;
        while (reader.Next(line)) {
            const int len = VLIBCStringTrim(reader.Data(), nullptr, nullptr);
            if (len <= 0)
                continue;
            const std::string_view text(reader.Data(), static_cast<size_t>(len));
            std::vector<std::string_view> fields;
            for (size_t pos = 0;;) {
                const size_t blank = text.find(' ', pos);
                fields.push_back(text.substr(pos, blank - pos));
                if (blank == std::string_view::npos)
                    break;
                pos = blank + 1;
            }
            if (fields.size() == 3 && fields[2] != "lost")
                found.emplace(fields[1]);
        }
        readFailed = reader.Failed();
    }
    const int status = VLIBCPclose(stream);
    if (readFailed || status != 0)
        return false;
    nodes = std::move(found);
    return true;
}

}  // namespace

int HACrmTargetRoleExist(const char *resource) {
    if (!resource) {
        HA_LOG_EINVAL();
        return 0;
    }
    const std::string xpath = HAStringFormat(
        "//nvpair[@id=\"%s-meta_attributes-target-role\" and @name=\"target-role\"]", resource);
    return Run(kCibadmin, {"-Ql", "--xpath", xpath.c_str()}) == 0 ? 1 : 0;
}

int HACrmConstraintIdExist(const char *id) {
    if (!id) {
        HA_LOG_EINVAL();
        return 0;
    }
    char xpath[kTextMax];
    if (HASnprintf(xpath, sizeof xpath, "//rsc_location[@id='%s']", id) < 0)
        return 0;
    return RunStdMatches(kCibadmin, "-Ql", "--xpath", xpath) ? 1 : 0;
}

int HACrmIpIsUnmanaged() {
    return HACrmResourceIsManaged("IP") == 0 ? 1 : 0;
}

int HACrmAdminEpochIncrease() {
    return VLIBCExecStd(kCibadmin, "--modify", "--xml-text",
                        "<cib admin_epoch=\"admin_epoch++\"/>");
}

int HACrmNodeFailedOpExist(int nodeType) {
    char host[HA_HOSTNAME_LEN];
    if (!NodeHost(nodeType, host))
        return 0;
    char xpath[kTextMax];
    if (HASnprintf(xpath, sizeof xpath,
                   "//node_state[@id=\"%s\"]//nvpair[contains(@id,\"fail-count\")]", host) < 0) {
        HA_LOG_ERR("Failed to prepare XPath for query");
        return 0;
    }
    HA_LOG_INFO("Query failed operations with XPath: %s", xpath);
    return Run(kCibadmin, {"--query", "--local", "--xpath", xpath}) == 0 ? 1 : 0;
}

int HACrmIsNodeExist(int nodeType) {
    HA_LOG_DEBUG("%s: %d", "HACrmIsNodeExist", nodeType);
    char host[HA_HOSTNAME_LEN];
    if (!NodeHost(nodeType, host))
        return 0;
    char xpath[kTextMax];
    if (HASnprintf(xpath, sizeof xpath, "//node[@id=\"%s\"]", host) < 0) {
        HA_LOG_ERR("Failed to prepare XPath for query");
        return 0;
    }
    HA_LOG_INFO("Query node existence with XPath: %s", xpath);
    return Run(kCibadmin, {"--query", "--local", "--xpath", xpath}) == 0 ? 1 : 0;
}

bool HACrmConstraintIdGet(char buf[1024], int rule, const char *sbName) {
    if (!buf || rule < 0 || rule >= kRuleCount)
        return false;
    if (rule == kRuleStandby) {
        if (!sbName || !HostNameUsable(sbName))
            return false;
        return HASnprintf(buf, kTextMax, "RULE_SB_%s", sbName) >= 0;
    }
    return HASnprintf(buf, kTextMax, "%s", kRuleIds[rule]) >= 0;
}

int HACrmConstraintExist(int nodeType, int rule) {
    if (nodeType == HA_NODE_REMOTE && HAPairStatusGet() == HA_PAIR_STATUS_NO_PASSIVE)
        return 0;
    char host[HA_HOSTNAME_LEN];
    if (!NodeHost(nodeType, host)) {
        HA_LOG_ERR("Failed to get host name of node type %d", nodeType);
        return 0;
    }
    char id[kTextMax];
    char xpath[kTextMax];
    if (!HACrmConstraintIdGet(id, rule, host) ||
        HASnprintf(xpath, sizeof xpath, "//rsc_location[@id=\"%s\" and @node=\"%s\"]", id, host) <
            0)
        return 0;
    return Run(kCibadmin, {"--query", "--xpath", xpath}) == 0 ? 1 : 0;
}

int HACrmNodeRuleExist(int nodeType) {
    char host[HA_HOSTNAME_LEN];
    if (!NodeHost(nodeType, host))
        return 0;
    char id[kTextMax];
    if (!HACrmConstraintIdGet(id, kRuleStandby, host)) {
        HA_LOG_ERR("Failed to prepare args");
        return 0;
    }
    char xpath[kTextMax];
    if (HASnprintf(xpath, sizeof xpath,
                   "//rsc_location[(@id=\"RULE_SYNC_DONE\" or @id=\"RULE_CONF_SYNC_DONE\" or "
                   "@id=\"RULE_SPACE_SYNC\" or @id=\"RULE_SERV_FAIL\" or @id=\"RULE_MEMSIZE\" or "
                   "@id=\"RULE_PING_SERVER\" or @id=\"RULE_VER_MISMATCH\" or @id=\"RULE_TEMP\" or "
                   "@id=\"%s\") and (@node=\"%s\")]",
                   id, host) < 0) {
        HA_LOG_ERR("Failed to prepare command");
        return 0;
    }
    return RunStdMatches(kCibadmin, "--query", "--local", "--xpath", xpath) ? 1 : 0;
}

int HACrmStateClean() {
    const CrmLock lock;
    if (!lock.Held())
        HA_LOG_ERR("Failed to lock for clean state");
    for (const char *constraint : {"cli-standby-DUMMY_START", "cli-prefer-DUMMY_START"}) {
        const char *const argv[] = {kCrm, "configure", "delete", constraint, nullptr};
        HACrmRetry(constraint, HACrmConstraintIdExist, false, argv);
    }
    for (const char *resource : {"INFO_SET", "CONF_SYNC", "CHECKPOINT_LAST", "DRBD"}) {
        const char *const argv[] = {kCrmResource,  "--resource", resource, "--delete-parameter",
                                    "target-role", "--meta",     nullptr};
        HACrmRetry(resource, HACrmTargetRoleExist, false, argv);
    }
    const char *const argv[] = {kCrmResource, "--resource", "DRBD", "--delete-parameter",
                                "is-managed", "--meta",     nullptr};
    HACrmRetry("DRBD", HACrmResourceIsManaged, true, argv);
    return 0;
}

int HACrmConstraintSet(int add, int nodeType, int rule) {
    char host[HA_HOSTNAME_LEN] = "";
    const bool needHost = add != 0 || rule == kRuleStandby;
    if (needHost && !NodeHost(nodeType, host)) {
        HA_LOG_ERR("Failed to get host name of node type %d", nodeType);
        return -1;
    }
    char id[kTextMax];
    if (!HACrmConstraintIdGet(id, rule, needHost ? host : nullptr))
        return -1;
    const CrmLock lock;
    if (!lock.Held())
        HA_LOG_ERR("Failed to lock for setting constraint");
    if (add == 1) {
        char xml[kTextMax];
        if (HASnprintf(xml, sizeof xml,
                       "<configuration ><constraints ><rsc_location id=\"%s\" node=\"%s\" "
                       "rsc=\"DUMMY_START\" score=\"-INFINITY\"/></constraints></configuration>",
                       id, host) < 0)
            return -1;
        const char *const argv[] = {kCibadmin, "--create", "-X", xml, nullptr};
        HACrmRetry(id, HACrmConstraintIdExist, true, argv);
        HA_LOG_INFO("Add constraint %s on node %s", id, host);
    } else {
        char xpath[kTextMax];
        if (HASnprintf(xpath, sizeof xpath, "//rsc_location[@id='%s']", id) < 0)
            return -1;
        const char *const argv[] = {kCibadmin, "--delete", "--xpath", xpath, nullptr};
        HACrmRetry(id, HACrmConstraintIdExist, false, argv);
        HA_LOG_INFO("Remove constraint %s", id);
    }
    return 0;
}

int HACrmConstraintRemoveAll(int nodeType) {
    HA_LOG_NOTICE("crm remove constraint: %d", nodeType);
    for (int rule = 0; rule < kRuleCount; ++rule)
        HACrmConstraintSet(0, nodeType, rule);
    return 0;
}

int HACrmNodeListGet(std::set<std::string> *nodes) {
    if (!nodes) {
        HA_LOG_EINVAL();
        return -1;
    }
    if (!ReadNodeList(*nodes))
        return -1;
    return static_cast<int>(nodes->size());
}

int HACrmStandby(int nodeType) {
    char host[HA_HOSTNAME_LEN];
    if (!NodeHost(nodeType, host))
        return 0;
    HA_LOG_DEBUG("%s %d", "HACrmStandby", nodeType);
    VLIBCExecStd(kCrm, "node", "standby", host);
    bool gone = false;
    for (int check = 1; check <= kStandbyChecks; ++check) {
        if (!LocatedOnHost(host, kGroupResources)) {
            gone = true;
            break;
        }
        if (check < kStandbyChecks) {
            VLIBCExecStd(kCrm, "node", "standby", host);
            VLIBCWaitMicroseconds(kSecondUsec);
        }
    }
    if (!gone) {
        // The flag stays for the pair's service to see.
        const std::string flag = HAStringFormat("%s-%s", kStandbyFailed, host);
        if (VLIBCFileTouch(flag.c_str()) != 0)
            HA_LOG_WARN("Failed to create %s", flag.c_str());
        HA_LOG_ERR("crm standby timeout (host: %s)", host);
        VLIBCExecStd(kCrm, "-F", "node", "clearstate", host);
        return 0;
    }
    if (HACrmNodeFailedOpExist(HA_NODE_LOCAL) == 1) {
        HA_LOG_ERR("Local has failed CRM operation");
        return 0;
    }
    return 1;
}

int HACrmNodeOnline(int nodeType) {
    char host[HA_HOSTNAME_LEN];
    if (!NodeHost(nodeType, host))
        return 1;
    if (HANodeStatusGet(nodeType) <= HA_NODE_STATUS_ONLINE) {
        HA_LOG_DEBUG("Remote node is online");
        return 1;
    }
    const auto online = [&host] {
        VLIBCExecl(kCrm, PROC_FORK_STD, "node", "online", host, nullptr);
    };
    Run(kCrm, {"-F", "node", "clearstate", host});
    online();
    int renewals = 0;
    for (;;) {
        int status = HANodeStatusGet(nodeType);
        if (status == HA_NODE_STATUS_ONLINE) {
            VLIBCWaitMicroseconds(kOnlineStepUsec);
            status = HANodeStatusGet(nodeType);
            if (status == HA_NODE_STATUS_ONLINE)
                return 1;
        }
        HA_LOG_NOTICE("node online retry: %d", renewals);
        if (renewals == kOnlineRenewLast) {
            online();
            renewals = kOnlineRenewMax;
        } else {
            if (status <= HA_NODE_STATUS_NONE)
                return 1;
            if (renewals == kOnlineRenewMax) {
                HA_LOG_ERR("node online timeout: %d", HANodeStatusGet(nodeType));
                return 1;
            }
            ++renewals;
        }
        VLIBCWaitMicroseconds(kOnlineStepUsec);
        online();
    }
}

int HACrmResourcesReadyWait() {
    char host[HA_HOSTNAME_LEN];
    if (!ConfHost(HA_CONF_LOCAL_HOST, host)) {
        HA_LOG_ERR("Failed to get local hostname");
        return 0;
    }
    for (int pass = 1; pass <= kReadyPasses; ++pass) {
        if (HACrmResourceIsRunning("DUMMY_END"))
            break;
        if (HACrmNodeFailedOpExist(HA_NODE_LOCAL) == 1) {
            HA_LOG_ERR("Local has failed operation");
            return 0;
        }
        if (pass == kReadyPasses)
            HA_LOG_ERR("Timed out on checking %s", "DUMMY_END");
        else
            VLIBCWaitMicroseconds(kReadyPauseUsec);
    }
    if (HACrmResourceIsOnNode(host, "DUMMY_END"))
        return 1;
    for (int pass = 1; pass <= kReadyEndPasses; ++pass) {
        if (AllOnHost(host, kBaseResources))
            return 1;
        if (HACrmNodeFailedOpExist(HA_NODE_LOCAL) == 1) {
            HA_LOG_ERR("Local has failed operation");
            return 0;
        }
        if (pass < kReadyEndPasses)
            VLIBCWaitMicroseconds(kReadyPauseUsec);
    }
    HA_LOG_ERR("Timed out on checking all end, try to online again");
    HACrmNodeOnline(HA_NODE_LOCAL);
    return 0;
}

namespace {

// The partner's removal, steps that follow the message; 0, or -1.
int UnbindRemoteSteps(const char *text) {
    char remote[HA_HOSTNAME_LEN];
    remote[0] = '\0';
    if (HAConfGet(HA_CONF_REMOTE_HOST, 0, remote, sizeof remote) < 0) {
        HA_LOG_ERR("Failed to get remote hostname");
        return -1;
    }
    if (remote[0] == '\0') {
        HA_LOG_WARN("No remote already");
        return -1;
    }
    if (!HostNameUsable(remote)) {
        HA_LOG_ERR("Failed to get remote hostname");
        return -1;
    }
    char message[kTextMax];
    if (HASnprintf(message, sizeof message, "UNBIND  %s", text) < 0) {
        HA_LOG_ERR("Failed to prepare ais msg [%s]", text);
        return -1;
    }
    char address[20];
    if (HAConfGet(HA_CONF_REMOTE_DRBD_IP, 0, address, sizeof address) < 0) {
        HA_LOG_ERR("Failed to get remote hostname");
        return -1;
    }
    const char *nodeId = std::strcmp(address, kFirstHeartbeat) == 0 ? kFirstNodeId : kSecondNodeId;

    Run(kCrmNode, {"--node", remote, "--mesg", message});

    for (int pass = 0; pass < kUnbindWaitPasses; ++pass) {
        const int status = HANodeStatusGet(HA_NODE_REMOTE);
        if (status != HA_NODE_STATUS_ONLINE && status != HA_NODE_STATUS_WARNING_ONLINE)
            break;
        if (pass % kUnbindNoticeEvery == 0)
            HA_LOG_NOTICE("waiting remote offline:%s:%d....", remote, status);
        if (pass + 1 == kUnbindWaitPasses)
            HA_LOG_ERR("Timed out on waiting remote offline: %s", remote);
        else
            VLIBCWaitMicroseconds(kSecondUsec);
    }

    std::set<std::string> nodes;
    for (int pass = 0; pass < kUnbindWaitPasses; ++pass) {
        if (HACrmNodeListGet(&nodes) < 0) {
            HA_LOG_ERR("Failed to get all locations");
            break;
        }
        if (!nodes.contains(remote))
            break;
        if (pass % kUnbindNoticeEvery == 0)
            HA_LOG_NOTICE("waiting remote lost:%s...", remote);
        if (pass + 1 == kUnbindWaitPasses)
            HA_LOG_ERR("Timed out on waiting remote lost: %s", remote);
        else
            VLIBCWaitMicroseconds(kSecondUsec);
    }

    const std::string nodeXml = HAStringFormat("<node uname=\"%s\"/>", remote);
    const std::string stateXml = HAStringFormat("<node_state uname=\"%s\"/>", remote);
    const std::string member = HAStringFormat("runtime.totem.pg.mrp.srp.members.%s", nodeId);
    for (int pass = 1; pass <= kUnbindDeletePasses; ++pass) {
        Run(kCrm, {"-F", "node", "fence", remote});
        Run(kCrm, {"-F", "node", "clearstate", remote});
        Run(kCrm, {"node", "delete", remote});
        Run(kCrmNode, {"-R", nodeId, "--force"});
        Run(kCibadmin, {"--delete", "--obj_type", "nodes", "--crm_xml", nodeXml.c_str()});
        Run(kCibadmin, {"--delete", "--obj_type", "status", "--crm_xml", stateXml.c_str()});
        Run(kCorosyncObjctl, {"-d", member.c_str()});
        bool listed = true;
        if (HACrmNodeListGet(&nodes) < 0)
            HA_LOG_ERR("Failed to get all locations");
        else
            listed = nodes.contains(remote);
        if (!listed) {
            VLIBCWaitMicroseconds(kUnbindDeletePauseUsec);
            if (HACrmNodeListGet(&nodes) < 0)
                HA_LOG_ERR("Failed to get all locations");
            if (!nodes.contains(remote))
                return 0;
        }
        if (pass < kUnbindDeletePasses)
            VLIBCWaitMicroseconds(kUnbindDeletePauseUsec);
    }
    HA_LOG_ERR("Timed out on waiting remote info deleted: %s", remote);
    return 0;
}

}  // namespace

int HAUnbindRemote(const char *text) {
    if (!text) {
        HA_LOG_EINVAL();
        return -1;
    }
    HA_LOG_WARN("HAUnbindRemote");
    const int result = UnbindRemoteSteps(text);
    // The partner's rule constraints go whatever became of it.
    HACrmConstraintRemoveAll(HA_NODE_REMOTE);
    return result;
}
