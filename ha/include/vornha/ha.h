// The high-availability pair library: its log line and formatting, the box's
// host name as the pair knows it, interface names, small file operations, the
// binding status, the environment of the cluster tools, the resource locks,
// the running state and role, and the priority raise of storage workers.
//
// State in "/tmp" decides the pair's role and this box's identity, and any
// local user can create files there: a marker, status or host-name file there
// counts only when it is a regular file owned by root, "/tmp/ha/" only when it
// is a real directory owned by root; anything else counts as absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct SZ_HASH;

// --- log and formatting ---------------------------------------------------------
// One syslog line at `priority` (the log is opened at every call with no
// identity, LOG_PID|LOG_CONS, LOG_USER). The library's messages are formats
// that begin "[HA-%s] %s:%d: " with the level word, the source's base name and
// the line.
void HALog(int priority, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// The formatted length, or -1 when formatting fails or the text does not fit
// (length equal to or above `size`).
int HASnprintf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// The formatted text, cut to 4095 bytes.
std::string HAStringFormat(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// --- host name -------------------------------------------------------------------
inline constexpr int HA_HOSTNAME_LEN = 64;

// The box's host name before it joined the pair ("/tmp/.ha.hostname.original",
// else "/var/lib/ha/ha.hostname.original"; its line end removed), else the
// system's short host name. 1 with the name in buf, 0 for an empty system
// name, -1 on failure.
int HAHostnameGet(char buf[HA_HOSTNAME_LEN]);
// HAHostnameGet as a string; empty on failure.
std::string HAHostnameStringGet();
// The system's host name cut at the first ".", read under the core lock
// "lock_host" (shared, 5 s). 1, 0 for an empty name, or -1 (ERR_BAD_PARAM,
// ERR_LOCK, ERR_PIPE).
int HANetLnxGetHostname(char buf[HA_HOSTNAME_LEN]);

// --- interfaces --------------------------------------------------------------------
enum HA_IF_KIND {
    HA_IF_ETH = 0,  // "eth", "ntb_eth"
    HA_IF_BOND = 1,
    HA_IF_OVS_ETH = 2,
    HA_IF_OVS_BOND = 3,
    HA_IF_OTHER = 4,
};
struct HA_IF_INFO {
    int kind;   // HA_IF_KIND
    int index;  // the number behind the prefix
};
// The kind by the name's prefix (null: HA_IF_OTHER with ERR_BAD_PARAM).
int HAInterfaceKindGet(const char *name);
// Kind and index of an interface name: 0, or -1 (ERR_BAD_PARAM, ERR_IF_KIND,
// or no index).
int HAInterfaceParse(const char *name, HA_IF_INFO *info);

// --- environment of the cluster tools ---------------------------------------------
// 0 with the value of a set variable, 1 with an empty value for an unset one,
// -1 for an empty name or a value of 4096 bytes or more.
int HAEnvGet(const std::string &name, std::string &value);
// Puts the package's tool directories into PATH and sets OCF_ROOT, for this
// process and its children. 0, or -1.
int HAEnvPrepare();

// --- files -------------------------------------------------------------------------
// 1 when a line of the file, trimmed of blanks, equals `text`; else 0.
int HAFileLineExist(const char *path, const char *text);
// Takes the first line off the file (owner and mode kept; the file replaced
// safely) into buf, cut to len-1 characters with its line feed. 0, or -1.
int HAFileFirstLinePop(const char *path, char *buf, int len);

// One enabled interface of the pair.
struct HA_IF_ADDR {
    char name[16];
    char address[20];
    char netmask[20];
    int32_t reserved;  // left 0
};
inline constexpr int HA_IF_ADDR_ROWS = 12;
// The enabled interfaces (per index the plain group, then the bond group)
// into `rows`, which must hold exactly 12 (`count`); all 12 are zeroed first
// and filling stops at the twelfth. The number of rows filled, or -1.
int HAEnabledInterfacesGet(HA_IF_ADDR rows[HA_IF_ADDR_ROWS], int count);

// --- binding status ("/tmp/.ha.status") -----------------------------------------------
int HABindingProgressGet(int *progress);
int HABindingProgressSet(int progress);
int HAUnbindingProgressGet(int *progress);
int HAUnbindingProgressSet(int progress);
// 1 while the passive box is being bound or the binding progress is not 7
// (done), else 0.
int HAIsBinding();

// 1 when HA runs and `ip` is one of the pair's addresses of this box or of
// the partner, else 0.
int HAIsPairIp(const char *ip);
// 1 when HA runs and the pair is in safe mode, else 0.
int HAIsSafeMode();

// --- resource locks -----------------------------------------------------------------
// Named lock files under "/tmp/ha/" that serialise the pair's long
// operations between processes.
enum HA_RESOURCE_LOCK_TYPE {
    HA_LOCK_SPACE = 0,
    HA_LOCK_HDINFOSET = 1,
    HA_LOCK_MDINFOSET = 2,
    HA_LOCK_IFINFOSET = 3,
    HA_LOCK_NODEINFOSET = 4,
    HA_LOCK_UPGRADE = 5,
    HA_LOCK_VORNLOG_SEND = 6,
    HA_LOCK_SPACE_CHECK_TASK = 7,
    HA_LOCK_LOAD_OVERVIEW = 8,
    HA_LOCK_LOAD_SPACE = 9,
    HA_LOCK_CRM_OPERATION = 10,
    HA_LOCK_DISK_INFO = 11,
    HA_LOCK_HB_OPERATION = 12,
    HA_LOCK_USER_ACTION_IMPACT_CONF = 13,
    HA_LOCK_HOTSPARE_CONF = 14,
    HA_LOCK_SWITCHOVER_CHECK = 15,
};
// Takes the lock of `type` exclusively; the open lock file goes to *handle.
// `timeout` seconds: timeout+1 tries 1 s apart; 0 one try; negative: until it
// is free. 0, or -1 with *handle empty.
int HAResourceLock(FILE **handle, int type, int timeout);
// Releases and closes a held lock: 0, or -1 for an empty handle.
int HAResourceUnlock(FILE **handle);
// The table row of `type`, or -1.
int HAResourceLockIndex(int type);

// --- running state and role ----------------------------------------------------------
// 1 when the high-availability pair runs on this box, else 0. A negative
// answer leaves the marker "/tmp/.ha.not.running", which only the pair's
// service removes.
int HAIsRunning();
// 1 when the pair runs and this box holds the active role, else 0.
int HAIsRoleActive();

// --- cluster daemons, node and pair status -----------------------------------------------
// 1 when the daemon of its pid file ("/var/run/pacemaker.pid",
// "/var/run/corosync.pid") is alive, else 0.
int HAPacemakerIsAlive();
int HACorosyncIsAlive();
// 1 when both are alive; exactly one alive is logged.
int HAClusterDaemonsAlive();

// A node's words in the node status file "/tmp/ha/ha_node_status".
enum HA_CRM_NODE_BITS {
    HA_CRM_NODE_UNCLEAN = 0x02,
    HA_CRM_NODE_ONLINE = 0x04,
    HA_CRM_NODE_OFFLINE = 0x08,
    HA_CRM_NODE_STANDBY = 0x10,
    HA_CRM_NODE_ONFAIL = 0x20,
    HA_CRM_NODE_PENDING = 0x40,
};
enum HA_NODE_TYPE {
    HA_NODE_LOCAL = 1,
    HA_NODE_REMOTE = 2,
    HA_NODE_HOST0 = 3,  // the "left" node
    HA_NODE_HOST1 = 4,  // the "right" node
};
enum HA_NODE_STATUS {
    HA_NODE_STATUS_UNKNOWN = 0,
    HA_NODE_STATUS_STANDALONE = 1,
    HA_NODE_STATUS_NONE = 2,
    HA_NODE_STATUS_ONLINE = 3,
    HA_NODE_STATUS_WARNING_ONLINE = 4,
    HA_NODE_STATUS_WARNING_OFFLINE = 5,
    HA_NODE_STATUS_OFFLINE = 6,
    HA_NODE_STATUS_ERROR = 7,
};
enum HA_PAIR_STATUS {
    HA_PAIR_STATUS_ONLINE = 1,    // both nodes online
    HA_PAIR_STATUS_DEGRADED = 2,  // any other combination
    HA_PAIR_STATUS_ERROR = 3,     // a node in error
    HA_PAIR_STATUS_NOT_PAIR = 4,  // not a running pair
    HA_PAIR_STATUS_NO_PASSIVE = 5,
};
// Node resource states of HANodeResourceStateGet.
enum HA_NODE_RESOURCE_STATE {
    HA_RESOURCE_NOT_APPLICABLE = 0,
    HA_RESOURCE_END_RUNNING = 1,    // "DUMMY_END" runs on the node
    HA_RESOURCE_BASE_RUNNING = 2,   // the four base resources run on it
    HA_RESOURCE_SOME_STOPPED = 3,   // some of them do not
    HA_RESOURCE_START_RUNNING = 4,  // "DUMMY_START" but not "DUMMY_END"
    HA_RESOURCE_SAFE_MODE = 5,
};

// The node's HA_CRM_NODE_BITS from the node status file (its last line
// wins), 0 when it has none; an unreadable file is an empty table.
int HANodeCrmStatusGet(const char *node);
// HA_NODE_STATUS of a node type.
int HANodeStatusGet(int nodeType);
// The name of a status ("unknown" for any value outside 0..7).
const char *HANodeStatusName(int status);
// HA_PAIR_STATUS.
int HAPairStatusGet();
// 1 when the pair has a passive server (pair status 1 or 2), 0 when it has
// none configured (5), -1 otherwise.
int HAIsPassiveServerExist();
// The conf type of a node's host name (43, 44, 7, 8), 49 for any other type.
int HANodeTypeToConfType(int nodeType);
// 1 with the node's host name in buf, else 0.
int HANodeHostGet(int nodeType, char *buf, int len);
// Sync log kinds.
inline constexpr int HA_SYNC_LOG_HA = 0;      // "vornha_"
inline constexpr int HA_SYNC_LOG_LOGSET = 1;  // "vornlogset_"
// 0 with the path of the node's sync log of `kind` in buf, else -1.
int HANodeSyncLogPathGet(int nodeType, int kind, char *buf, int len);
// HA_NODE_RESOURCE_STATE of the local (1) or remote (2) node.
int HANodeResourceStateGet(int nodeType);
// HANodeResourceStateGet(1) inside the priority raise.
int HALocalResourceStateGet();

// --- cluster resource manager: resource location ------------------------------------------
// 1 when crm_resource locates `resource` on `node` (null: on any node), else 0.
int HACrmResourceIsOnNode(const char *node, const char *resource);
// 1 when `resource` runs on any node.
int HACrmResourceIsRunning(const char *resource);

// --- priority raise of storage workers --------------------------------------------------
// 1 when HA runs and the calling process is a storage web-API worker.
int HACheckIfChangePriority();
// Saves nice value, I/O priority (-1 when it cannot be read) and
// oom_score_adj, else oom_adj (INT_MIN: not saved). 1, or 0 (ERR_BAD_PARAM,
// ERR_READ).
int HAGetPriority(int *nice, int *ioprio, int *oomScoreAdj, int *oomAdj);
// Sets them: an I/O class of 0 is set as class 2 (a negative ioprio leaves
// the I/O priority alone); oom_adj only when oom_score_adj cannot be written;
// INT_MIN skips a value. Failures go to the error record.
void HASetPriority(int nice, int ioprio, int oomScoreAdj, int oomAdj);

// --- serial number ------------------------------------------------------------------------
// The pair's serial number (custom 0) or custom serial number into buf: from
// the pair configuration, else the box's own kernel serial (at most 35
// characters, one trailing line feed removed; a serial that does not fit
// leaves buf zeroed with ERR_BAD_PARAM). 0, or -1.
int HAGetSn(int custom, char *buf, int len);

// --- configuration file ---------------------------------------------------------------------
// "/usr/vorn/etc/packages/HighAvailability/ha.conf", read key by key through
// the cache "/tmp/.ha.conf" (every type but the corosync key), which counts
// only as the system's own file.
enum HA_CONF_TYPE {
    HA_CONF_DRBD_IF = 0,
    HA_CONF_DRBD_IF_ORIGIN = 1,
    HA_CONF_DRBD_IP0 = 2,
    HA_CONF_DRBD_IP1 = 3,
    HA_CONF_DRBD_NETMASK = 4,
    HA_CONF_DRBD_BOND_MODE_ORIGIN = 5,
    HA_CONF_DRBD_MTU_ORIGIN = 6,
    HA_CONF_HOST0 = 7,
    HA_CONF_HOST1 = 8,
    HA_CONF_IP0 = 9,
    HA_CONF_IP1 = 10,
    HA_CONF_PING_SERV_IP = 11,
    HA_CONF_COROSYNC_KEY = 12,  // never cached, never written by HAConfWrite
    HA_CONF_SN = 13,
    HA_CONF_SN_CUSTOM = 14,
    HA_CONF_MODEL = 15,
    HA_CONF_UNIQUE = 16,
    HA_CONF_HA_HOSTNAME = 17,
    HA_CONF_IF_MAIN = 18,
    HA_CONF_GATEWAY = 19,
    HA_CONF_BEGIN_TIME = 20,
    HA_CONF_IS_HYBRID = 21,
    HA_CONF_MODEL_GROUP = 22,
    HA_CONF_MODEL0 = 23,
    HA_CONF_MODEL1 = 24,
    HA_CONF_MAXDISKS0 = 25,
    HA_CONF_MAXDISKS1 = 26,
    HA_CONF_SN0 = 27,
    HA_CONF_SN1 = 28,
    HA_CONF_LAN_NUM = 29,
    // Indexed by interface 0..11: the key is the name followed by the index.
    HA_CONF_IF = 30,
    HA_CONF_IP = 31,
    HA_CONF_NETMASK = 32,
    HA_CONF_IF_ENABLED = 33,
    HA_CONF_BOND_IF = 34,
    HA_CONF_BOND_IP = 35,
    HA_CONF_BOND_NETMASK = 36,
    HA_CONF_BOND_IF_ENABLED = 37,
    HA_CONF_MAC = 38,
    HA_CONF_MAC0 = 39,
    HA_CONF_MAC1 = 40,
    // Aliases, resolved by this box's host direction (host0 or host1).
    HA_CONF_LOCAL_DRBD_IP = 41,
    HA_CONF_REMOTE_DRBD_IP = 42,
    HA_CONF_LOCAL_HOST = 43,
    HA_CONF_REMOTE_HOST = 44,
    HA_CONF_LOCAL_IP = 45,
    HA_CONF_REMOTE_IP = 46,
    HA_CONF_LOCAL_MAC = 47,
    HA_CONF_REMOTE_MAC = 48,
    HA_CONF_INVALID = 49,
};
inline constexpr int HA_CONF_IF_COUNT = 12;

// The whole configuration; each field a terminated string.
struct HA_CONF {
    char drbd_if[16];
    char drbd_if_origin[16];
    char drbd_ip0[20];
    char drbd_ip1[20];
    char drbd_netmask[20];
    char drbd_bond_mode_origin[2];
    char drbd_mtu_origin[6];
    char host0[64];
    char host1[64];
    char ip0[20];
    char ip1[20];
    char ping_serv_ip[20];
    char corosync_key[10];
    char ha_sn[36];
    char ha_sn_custom[32];
    char ha_model[16];
    char ha_unique[64];
    char ha_hostname[64];
    char ha_if_main[16];
    char ha_gateway[20];
    char ha_if[HA_CONF_IF_COUNT][16];
    char ha_ip[HA_CONF_IF_COUNT][20];
    char ha_netmask[HA_CONF_IF_COUNT][20];
    char ha_if_enabled[HA_CONF_IF_COUNT][8];
    char ha_bond_if[HA_CONF_IF_COUNT][16];
    char ha_bond_ip[HA_CONF_IF_COUNT][20];
    char ha_bond_netmask[HA_CONF_IF_COUNT][20];
    char ha_bond_if_enabled[HA_CONF_IF_COUNT][8];
    char ha_mac[HA_CONF_IF_COUNT][18];
    char mac0[HA_CONF_IF_COUNT][18];
    char mac1[HA_CONF_IF_COUNT][18];
    char begin_time[32];
    char is_hybrid[8];
    char model_group[16];
    char model0[64];
    char model1[64];
    char maxdisks0[4];
    char maxdisks1[4];
    char sn0[16];
    char sn1[16];
    char lan_num[8];
};

// One value (types 0..48; idx 0..11 for the indexed types) into buf, cut to
// len-1 characters; type 14 with len 31 fills a fixed field of 31 bytes
// (unterminated when the value is that long). 0, or -1.
int HAConfGet(int confType, int idx, char *buf, int len);
// One value into the configuration and, for cached types, the cache. 0, or -1.
int HAConfSet(int confType, int idx, const char *value);
// Stages one value (real types only, any idx >= 0) for HAConfHashCommit. 0, or -1.
int HAConfHashSet(SZ_HASH **ppHash, int realType, const char *value, int idx);
// Writes the staged values (they leave the hash) and removes the cache. 0, or -1.
int HAConfHashCommit(SZ_HASH *hash);
// Reads every key into the record (fields of absent keys keep their content):
// 0 when at least one key was found, else -1.
int HAConfRead(HA_CONF *conf);
// Writes every field but the corosync key (161 keys) and removes the cache. 0, or -1.
int HAConfWrite(const HA_CONF *conf);
// The package's default configuration copied over it, else every key of it
// blanked; the cache removed. 0, or -1.
int HAConfReset();

// Steps of the above.
bool HAConfTypeMap(int confType, int *realType);
bool HAConfKeyGet(int realType, int idx, char key[32]);
// 0 when this box is host0, 1 when it is not, -1 when that cannot be read.
int HAHostDirectionGet();
// The value of `key`, the first line of it, in the file. False when absent.
bool HAConfFileValueRead(const char *path, const char *key, char value[1024]);

// Accessors: 0, or -1.
int HAConfHeartbeatIfGet(char *buf, int len);
int HAConfHaHostnameGet(char *buf, int len);
int HAConfHaHostnameSet(const char *name);
// The local or the remote host name (len at least 64); while HA does not run
// this box's short name for both.
int HAConfHostGet(char *buf, int len, bool blLocal);
// -1 while HA does not run.
int HAConfMainIfGet(char *buf, int len);
// field 0 name, 1 address, 2 netmask, 3 enabled flag of the interface's group.
int HAConfInterfaceValueGet(int field, const char *ifName, char *buf, int len);
int HAConfInterfaceGet(const char *ifName, char *ip, int ipLen, char *mask, int maskLen,
                       int *pEnabled);
// The original MAC address of interface idx ("xx:xx:xx:xx:xx:xx"): from the
// configuration while HA runs, else from the interface "ovs_eth<idx>".
int HAOriginalMacGet(int idx, char *buf, int len);
// Writes the interface's group (name, address and netmask only when enabled
// is 1, then the enabled flag) and restarts the service IP. -1 when any write
// or the restart failed.
int HAConfInterfaceSet(const char *ifName, const char *ip, const char *mask, int enabled);
// Clears the remote node's items; stops at the first failure.
int HAConfRemoteClear();

// --- cluster resource manager tools (service IP) ------------------------------------------
// The tools under "/var/packages/HighAvailability/target/usr/bin/".
// Runs argv (its program first) and then check(name), at most 5 times 3 s
// apart, until the check gives `expected`: 1, or 0 after the fifth pass.
int HACrmRetry(const char *name, int (*check)(const char *name), bool expected,
               const char *const argv[]);
// 1 unless the resource's meta attribute is-managed is "false".
int HACrmResourceIsManaged(const char *resource);
// Sets the IP resource's is-managed under the crm-operation lock; 0.
int HACrmIpManagedSet(bool managed);
int HACrmIpUnmanage();
int HACrmIpManage();
// Stops or starts the service IP through its resource agent (OCF_ROOT set for
// the call, then restored). True when the agent gave 0.
bool HAIpAgentRun(bool blStop);
// Unmanages the IP, stops and starts it, manages it again. 0, or -1 (the IP
// stays unmanaged after a failed stop or start).
int HAIpRestart();
