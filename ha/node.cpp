/*
 * Turns the text of the node status file into one status per node, and two of those into a status
 * for the pair. ReadNodeTable parses the file into bits, HANodeCrmStatusGet picks one node's bits
 * and StatusOfBits maps them, after HANodeStatusGet has worked out which host name a node type
 * stands for. Nothing is cached: each query reads the file and the configuration again, so two
 * calls in a row can see different states. Resource states come from HACrmResourceIsOnNode, which
 * is asked only about a node whose status is online.
 */
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <string_view>

#include <vlibc/file.h>
#include <vornha/ha.h>

#include "ha_log.h"
#include "ha_priority_raise.h"
#include "internal/vlibi_file.h"

namespace {

constexpr char kStatusDir[] = "/tmp/ha";
constexpr char kNodeStatusFile[] = "/tmp/ha/ha_node_status";
constexpr char kSyncLogLeft[] = "/var/lib/ha/sync/%sleft.log";
constexpr char kSyncLogRight[] = "/var/lib/ha/sync/%sright.log";

// Words are searched as substrings and in upper case only. No word here contains another, so one
// word in a line sets exactly one bit; a new word must keep that.
constexpr struct {
    std::string_view word;
    int bit;
} kNodeWords[] = {
    {"UNCLEAN", HA_CRM_NODE_UNCLEAN}, {"ONLINE", HA_CRM_NODE_ONLINE},
    {"OFFLINE", HA_CRM_NODE_OFFLINE}, {"STANDBY", HA_CRM_NODE_STANDBY},
    {"ONFAIL", HA_CRM_NODE_ONFAIL},   {"PENDING", HA_CRM_NODE_PENDING},
};

// Indexed by the HA_NODE_STATUS_ values in HANodeStatusName, so the order must follow those
// constants.
constexpr const char *kStatusNames[] = {
    "unknown",        "standalone",      "none",    "online",
    "warning_online", "warning_offline", "offline", "error",
};

constexpr const char *kBaseResources[] = {"CONF_SYNC", "INFO_SET", "CHECKPOINT_LAST", "DRBD"};

// The node status file, which the pair's service writes, counts only as the
// system's own file in the system's own directory.
vlibi::UniqueFile OpenNodeStatus() {
    // Cleared first so that a leftover errno is not taken for the reason. When a check refuses
    // without setting one, EPERM stands in, and the caller's %m has something to print.
    errno = 0;
    if (!VLIBCDirIsTrusted(kStatusDir) || !VLIBCFileIsTrusted(kNodeStatusFile)) {
        if (errno == 0)
            errno = EPERM;
        return nullptr;
    }
    return vlibi::UniqueFile(std::fopen(kNodeStatusFile, "re"));
}

// Node name -> bits of its last line.
std::map<std::string, int, std::less<>> ReadNodeTable() {
    // std::less<> lets HANodeCrmStatusGet look up a string_view without building a string.
    std::map<std::string, int, std::less<>> table;
    vlibi::UniqueFile fp = OpenNodeStatus();
    if (!fp) {
        HA_LOG_ERR("Failed to open %s: %m", kNodeStatusFile);
        return table;
    }
    vlibi::LineReader reader(fp.get());
    std::string_view line;
    while (reader.Next(line)) {
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view words = line.substr(colon + 1);
        int bits = 0;
        for (const auto &w : kNodeWords)
            if (words.find(w.word) != std::string_view::npos)
                bits |= w.bit;
        // Assignment, not a merge: a later line for the same name drops the earlier bits. "a:
        // UNCLEAN OFFLINE" followed by "a: ONLINE" leaves just the ONLINE bit. The name is kept
        // exactly as it stands before the colon, blanks included.
        table[std::string(line.substr(0, colon))] = bits;
    }
    return table;
}

// The pair's two host names; a failed read leaves a name empty.
struct PairHosts {
    char host0[HA_HOSTNAME_LEN] = "";
    char host1[HA_HOSTNAME_LEN] = "";
};

PairHosts ReadPairHosts() {
    PairHosts hosts;
    if (HAConfGet(HA_CONF_HOST0, 0, hosts.host0, sizeof hosts.host0) < 0)
        hosts.host0[0] = '\0';
    if (HAConfGet(HA_CONF_HOST1, 0, hosts.host1, sizeof hosts.host1) < 0)
        hosts.host1[0] = '\0';
    return hosts;
}

bool PairRuns() {
    return HAIsRunning() && HAClusterDaemonsAlive();
}

// The order of the tests decides. ONFAIL wins over everything; OFFLINE, alone or with UNCLEAN, is
// plain offline; OFFLINE with any other bit is a warning. ONLINE must stand alone to count as
// online, so ONLINE with STANDBY gives WARNING_ONLINE. STANDBY or PENDING without either, like no
// bits at all, gives UNKNOWN.
int StatusOfBits(int bits) {
    if (bits & HA_CRM_NODE_ONFAIL)
        return HA_NODE_STATUS_ERROR;
    if ((bits & ~HA_CRM_NODE_UNCLEAN) == HA_CRM_NODE_OFFLINE)
        return HA_NODE_STATUS_OFFLINE;
    if (bits & HA_CRM_NODE_OFFLINE)
        return HA_NODE_STATUS_WARNING_OFFLINE;
    if (bits & HA_CRM_NODE_ONLINE)
        return bits == HA_CRM_NODE_ONLINE ? HA_NODE_STATUS_ONLINE : HA_NODE_STATUS_WARNING_ONLINE;
    return HA_NODE_STATUS_UNKNOWN;
}

}  // namespace

// Answers 0 for a null name, an unlisted node and an unreadable file alike; StatusOfBits turns
// that 0 into UNKNOWN. It does not check whether the pair runs.
int HANodeCrmStatusGet(const char *node) {
    const auto table = ReadNodeTable();
    if (!node) {
        HA_LOG_EINVAL();
        return 0;
    }
    const auto found = table.find(std::string_view(node));
    return found == table.end() ? 0 : found->second;
}

int HANodeStatusGet(int nodeType) {
    if (nodeType == 0)
        return HA_NODE_STATUS_UNKNOWN;
    // Without a running pair this box still has a status of its own, so the local node and host 0
    // answer STANDALONE and the other types NONE.
    if (!PairRuns())
        return nodeType == HA_NODE_LOCAL || nodeType == HA_NODE_HOST0 ? HA_NODE_STATUS_STANDALONE
                                                                      : HA_NODE_STATUS_NONE;
    char self[HA_HOSTNAME_LEN] = "";
    if (HAHostnameGet(self) <= 0) {
        HA_LOG_ERR("Failed to get host name");
        self[0] = '\0';
    }
    const PairHosts hosts = ReadPairHosts();
    const char *name = nullptr;
    switch (nodeType) {
        case HA_NODE_HOST0:
            name = hosts.host0;
            break;
        case HA_NODE_HOST1:
            name = hosts.host1;
            break;
        case HA_NODE_LOCAL:
        case HA_NODE_REMOTE: {
            const bool isHost0 = std::strcmp(hosts.host0, self) == 0;
            if (!isHost0 && std::strcmp(hosts.host1, self) != 0) {
                HA_LOG_INFO("Failed to check node %d", nodeType);
                return HA_NODE_STATUS_UNKNOWN;
            }
            // Picks host 0 when "asked for local" and "this is host 0" agree. On host 1, REMOTE
            // gives false == false and so host 0, while LOCAL gives true == false and so host 1.
            name = (nodeType == HA_NODE_LOCAL) == isHost0 ? hosts.host0 : hosts.host1;
            break;
        }
        default:
            return HA_NODE_STATUS_UNKNOWN;
    }
    // An empty name means that the configuration has no such host or could not be read; this is
    // NONE, not UNKNOWN, and HAPairStatusGet relies on it to report a missing passive server.
    if (name[0] == '\0')
        return HA_NODE_STATUS_NONE;
    const int bits = HANodeCrmStatusGet(name);
    HA_LOG_INFO("node:%d. crmst:0x%x", nodeType, static_cast<unsigned>(bits));
    return StatusOfBits(bits);
}

const char *HANodeStatusName(int status) {
    if (status < 0 || status >= static_cast<int>(std::size(kStatusNames)))
        return kStatusNames[HA_NODE_STATUS_UNKNOWN];
    return kStatusNames[status];
}

int HAPairStatusGet() {
    if (!PairRuns())
        return HA_PAIR_STATUS_NOT_PAIR;
    const int s0 = HANodeStatusGet(HA_NODE_HOST0);
    const int s1 = HANodeStatusGet(HA_NODE_HOST1);
    // HANodeStatusGet checks the pair again on its own, so it can still answer STANDALONE if the
    // cluster stopped after the check above.
    if (s0 == HA_NODE_STATUS_STANDALONE || s1 == HA_NODE_STATUS_STANDALONE)
        return HA_PAIR_STATUS_NOT_PAIR;
    if (s0 == HA_NODE_STATUS_ONLINE && s1 == HA_NODE_STATUS_ONLINE)
        return HA_PAIR_STATUS_ONLINE;
    if (s0 == HA_NODE_STATUS_ERROR || s1 == HA_NODE_STATUS_ERROR)
        return HA_PAIR_STATUS_ERROR;
    if ((s0 == HA_NODE_STATUS_ONLINE && s1 == HA_NODE_STATUS_NONE) ||
        (s1 == HA_NODE_STATUS_ONLINE && s0 == HA_NODE_STATUS_NONE))
        return HA_PAIR_STATUS_NO_PASSIVE;
    // What is left over, such as one node online and the other offline, or either one in a warning
    // state.
    return HA_PAIR_STATUS_DEGRADED;
}

// 1 and 0 are real answers; -1 means the pair status does not tell, as with no pair or a node in
// error. Callers must not test the result as a plain boolean.
int HAIsPassiveServerExist() {
    switch (HAPairStatusGet()) {
        case HA_PAIR_STATUS_ONLINE:
        case HA_PAIR_STATUS_DEGRADED:
            return 1;
        case HA_PAIR_STATUS_NO_PASSIVE:
            return 0;
        default:
            return -1;
    }
}

int HANodeTypeToConfType(int nodeType) {
    switch (nodeType) {
        case HA_NODE_LOCAL:
            return HA_CONF_LOCAL_HOST;
        case HA_NODE_REMOTE:
            return HA_CONF_REMOTE_HOST;
        case HA_NODE_HOST0:
            return HA_CONF_HOST0;
        case HA_NODE_HOST1:
            return HA_CONF_HOST1;
        default:
            return HA_CONF_INVALID;
    }
}

// Returns 1 on success and 0 on failure, the reverse of the 0 and -1 used by HANodeSyncLogPathGet.
// An empty configured name counts as a failure.
int HANodeHostGet(int nodeType, char *buf, int len) {
    const int confType = HANodeTypeToConfType(nodeType);
    if (confType == HA_CONF_INVALID || !buf || len <= 0) {
        HA_LOG_EINVAL();
        return 0;
    }
    if (HAConfGet(confType, 0, buf, len) < 0 || buf[0] == '\0') {
        HA_LOG_DEBUG("Failed to get host");
        return 0;
    }
    return 1;
}

int HANodeSyncLogPathGet(int nodeType, int kind, char *buf, int len) {
    if (!buf || len <= 0) {
        HA_LOG_EINVAL();
        return -1;
    }
    if (nodeType == 0) {
        HA_LOG_WARN("Unknown node type");
        return -1;
    }
    if (!PairRuns()) {
        HA_LOG_WARN("HA is not running");
        return -1;
    }
    enum class Side { kNone, kLeft, kRight };
    Side side = Side::kNone;
    char self[HA_HOSTNAME_LEN] = "";
    if (HAHostnameGet(self) <= 0) {
        HA_LOG_ERR("Failed to get host name");
    } else {
        const PairHosts hosts = ReadPairHosts();
        const bool isHost0 = std::strncmp(self, hosts.host0, HA_HOSTNAME_LEN) == 0;
        const bool isHost1 = !isHost0 && std::strncmp(self, hosts.host1, HA_HOSTNAME_LEN) == 0;
        const bool known = isHost0 || isHost1;
        // Left belongs to host 0 and right to host 1, whichever box asks: REMOTE asked on host 1
        // means host 0, hence left. If this box is neither host, LOCAL and REMOTE find no side,
        // but HOST0 and HOST1 still do.
        if (nodeType == HA_NODE_HOST0 || (nodeType == HA_NODE_LOCAL && isHost0) ||
            (nodeType == HA_NODE_REMOTE && isHost1))
            side = Side::kLeft;
        else if (nodeType == HA_NODE_HOST1 ||
                 (known && (nodeType == HA_NODE_LOCAL || nodeType == HA_NODE_REMOTE)))
            side = Side::kRight;
    }
    const char *prefix = kind == HA_SYNC_LOG_HA       ? "vornha_"
                         : kind == HA_SYNC_LOG_LOGSET ? "vornlogset_"
                                                      : nullptr;
    if (!prefix) {
        HA_LOG_ERR("Failed to get log prefix");
        return -1;
    }
    if (side == Side::kNone) {
        HA_LOG_ERR("Unknown node type: %d", 0);
        return -1;
    }
    // For HA_SYNC_LOG_HA on the left side the name ends in "vornha_left.log". A path that does not
    // fit buf gives -1, since HASnprintf reports a cut text as a failure.
    return HASnprintf(buf, len, side == Side::kLeft ? kSyncLogLeft : kSyncLogRight, prefix) < 0 ? -1
                                                                                                : 0;
}

// The first match wins: safe mode is reported before the node's status is looked at, and DUMMY_END
// before DUMMY_START before the base resources. Each resource asked about can start crm_resource
// once, so a full pass runs it up to six times.
int HANodeResourceStateGet(int nodeType) {
    if ((nodeType != HA_NODE_LOCAL && nodeType != HA_NODE_REMOTE) || !HAIsRunning())
        return HA_RESOURCE_NOT_APPLICABLE;
    if (HAIsSafeMode() == 1)
        return HA_RESOURCE_SAFE_MODE;
    if (HANodeStatusGet(nodeType) != HA_NODE_STATUS_ONLINE)
        return HA_RESOURCE_NOT_APPLICABLE;
    char host[HA_HOSTNAME_LEN] = "";
    if (HANodeHostGet(nodeType, host, sizeof host) == 0) {
        HA_LOG_ERR("Failed to get node's hostname");
        return HA_RESOURCE_NOT_APPLICABLE;
    }
    if (HACrmResourceIsOnNode(host, "DUMMY_END"))
        return HA_RESOURCE_END_RUNNING;
    if (HACrmResourceIsOnNode(host, "DUMMY_START"))
        return HA_RESOURCE_START_RUNNING;
    // A lookup that fails also answers 0, so SOME_STOPPED can mean that a resource's location
    // could not be read.
    for (const char *resource : kBaseResources)
        if (!HACrmResourceIsOnNode(host, resource))
            return HA_RESOURCE_SOME_STOPPED;
    return HA_RESOURCE_BASE_RUNNING;
}

// The whole query runs inside the wrapper, crm_resource calls included. HAIsSafeMode uses the same
// wrapper, so the two nest here.
int HALocalResourceStateGet() {
    return vornha::WithRaisedPriority([] { return HANodeResourceStateGet(HA_NODE_LOCAL); });
}
