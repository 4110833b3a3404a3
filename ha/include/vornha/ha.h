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
#include <cstdio>
#include <string>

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
