/*
 * Checks how node status, pair status, host names, sync log paths and resource states are worked
 * out from files on disk and from a command line tool. The tests stage that input themselves: pid
 * files, the pair configuration, the node status file and a generated shell script in place of
 * crm_resource. Pair() sets a healthy base and a test then changes what it needs, so its own
 * changes come after that call. The paths are fixed system paths shared by the tests, and files
 * stay behind between them. SyslogCapture tells apart failures that return the same value.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vornha/ha.h>

#include "appliance.h"
#include "ha_pair.h"

using namespace vorn::test;

namespace {

const std::string kNodeStatus = "/tmp/ha/ha_node_status";
const std::string kCorosyncPid = "/var/run/corosync.pid";
const std::string kPacemakerPid = "/var/run/pacemaker.pid";
const std::string kSafeMode = "/var/lib/ha/ha.safemode.info";
const std::string kCrmResource = "/var/packages/HighAvailability/target/usr/bin/crm_resource";
// With these names a box called nas1 is host0 and one called nas2 is host1. Any third name, such
// as nas3, matches neither host.
const std::string kBothHosts = "host0=\"nas1\"\nhost1=\"nas2\"\n";

// The pid of a child that has ended and been reaped: no process has it.
pid_t ReapedPid() {
    const pid_t pid = fork();
    // _exit skips the exit handlers and stdio buffers copied from the test process, which would
    // otherwise run or be flushed a second time.
    if (pid == 0)
        _exit(0);
    int status = 0;
    // Until it is reaped the child is a zombie that still holds its pid, and a probe such as
    // kill(pid, 0) would still find it.
    waitpid(pid, &status, 0);
    return pid;
}

// The live case uses the test's own pid, which lasts as long as the test. Both cases leave a file
// in place, so a dead daemon is a different input from a missing pid file.
void WritePid(const std::string &path, bool alive) {
    WriteFile(path, std::to_string(alive ? getpid() : ReapedPid()) + "\n");
}

void Daemons(bool corosync, bool pacemaker) {
    WritePid(kCorosyncPid, corosync);
    WritePid(kPacemakerPid, pacemaker);
}

// A running pair with both daemons alive, seen from the box `self`.
void Pair(const std::string &self, const std::string &conf = kBothHosts) {
    SetPairRunning(true);
    SetBoxName(self);
    WritePairConf(conf);
    // Removed after the new configuration is written, so that nothing cached for an earlier case
    // can answer for this one.
    unlink(kPairConfCache.c_str());
    // Overwrites both pid files, so a test that wants a dead daemon has to call Daemons() after
    // Pair().
    Daemons(true, true);
}

// Replaces the whole file. Pair() does not touch it, so the two can be called in either order and
// one status text can serve several boxes.
void NodeStatus(const std::string &text) {
    MakeDirs("/tmp/ha");
    WriteFile(kNodeStatus, text);
}

// The index in the result is the node type: 1 local, 2 remote, 3 host0, 4 host1. Types 0 and 5 lie
// just outside that range and show what an invalid type gives.
std::vector<int> StatusPerType() {
    std::vector<int> out;
    for (int type = 0; type <= 5; ++type)
        out.push_back(HANodeStatusGet(type));
    return out;
}

// A crm_resource that answers "--resource R --locate" by R: its output and
// exit code, or death by SIGKILL; any other resource runs nowhere (234).
struct Locate {
    std::string out;
    int code = 0;
    bool killed = false;
};
// Builds a shell case on $2, the resource name, with one branch per answer. {"DRBD", {on1, 2}}
// becomes a branch that prints on1 and exits with 2. The text sits in single quotes, so an answer
// must not contain one itself.
StandIn CrmResource(const std::map<std::string, Locate> &answers) {
    std::string script = "case \"$2\" in\n";
    for (const auto &[resource, answer] : answers) {
        script += resource + ") printf '%s' '" + answer.out + "'; ";
        // The script kills its own shell after printing, so the caller gets plausible output
        // together with death by a signal and has to reject it by the exit status.
        script +=
            answer.killed ? "kill -9 $$ ;;\n" : "exit " + std::to_string(answer.code) + ";;\n";
    }
    script += "esac\nexit 234";
    return StandIn(kCrmResource, "", 0, script);
}

// Returns the resources in the order they were asked for. The size check does not stop the test,
// but at() throws on a call that is too short instead of reading past its end.
std::vector<std::string> LocatedResources(const StandIn &tool) {
    std::vector<std::string> out;
    for (const auto &call : tool.Calls()) {
        EXPECT_EQ(call.size(), 4u);
        EXPECT_EQ(call.at(1), "--resource");
        EXPECT_EQ(call.at(3), "--locate");
        out.push_back(call.at(2));
    }
    return out;
}

}  // namespace

// --- daemons -------------------------------------------------------------------

TEST(HADaemons, PidFilesOfLiveAndEndedProcesses) {
    SyslogCapture log;
    unlink(kCorosyncPid.c_str());
    unlink(kPacemakerPid.c_str());
    EXPECT_EQ(HACorosyncIsAlive(), 0);
    EXPECT_EQ(HAClusterDaemonsAlive(), 0);
    EXPECT_FALSE(log.Contains("corosync:"));  // neither alive: no mismatch

    // One capture covers the whole test, so the check that nothing was logged has to come before
    // this mismatch. A single dead daemon makes the cluster count as not alive.
    Daemons(true, false);
    EXPECT_EQ(HACorosyncIsAlive(), 1);
    EXPECT_EQ(HAPacemakerIsAlive(), 0);
    EXPECT_EQ(HAClusterDaemonsAlive(), 0);
    EXPECT_TRUE(log.Contains(R"(^\[HA-ERROR\] ha\.cpp:\d+: ERROR\. corosync:1\. pcmk:0\.$)"));

    Daemons(true, true);
    EXPECT_EQ(HAClusterDaemonsAlive(), 1);
}

// --- node status file --------------------------------------------------------------

TEST(HANodeStatus, LinesToBitsAndStatus) {
    // The rows also pin down the parsing: a later line for a node replaces the earlier one, so
    // OFFLINE followed by ONLINE gives 0x04 and not 0x0c. A blank before the name makes it a
    // different name.
    const struct {
        const char *name;
        const char *text;
        // The bits of the words found are combined: UNCLEAN 0x02, ONLINE 0x04, OFFLINE 0x08,
        // STANDBY 0x10, ONFAIL 0x20, PENDING 0x40. OFFLINE UNCLEAN is therefore 0x08 | 0x02 =
        // 0x0a.
        int bits;
        // STANDBY or PENDING turns online into a warning, and ONFAIL turns it into an error.
        // UNCLEAN changes nothing here: with OFFLINE the node is plainly offline, and alone it
        // leaves the status unknown.
        int status;  // of host0, nas1
    } cases[] = {
        {"online", "nas1: ONLINE\n", 0x04, HA_NODE_STATUS_ONLINE},
        {"online standby", "nas1: ONLINE STANDBY\n", 0x14, HA_NODE_STATUS_WARNING_ONLINE},
        {"online pending", "nas1:PENDING ONLINE", 0x44, HA_NODE_STATUS_WARNING_ONLINE},
        {"offline unclean", "nas1: OFFLINE UNCLEAN\n", 0x0a, HA_NODE_STATUS_OFFLINE},
        {"offline", "nas1: OFFLINE\n", 0x08, HA_NODE_STATUS_OFFLINE},
        {"offline standby", "nas1: OFFLINE STANDBY\n", 0x18, HA_NODE_STATUS_WARNING_OFFLINE},
        {"online onfail", "nas1: ONLINE ONFAIL\n", 0x24, HA_NODE_STATUS_ERROR},
        {"words inside others", "nas1: xONLINEx\n", 0x04, HA_NODE_STATUS_ONLINE},
        {"nothing after the colon", "nas1:\n", 0, HA_NODE_STATUS_UNKNOWN},
        {"unclean alone", "nas1: UNCLEAN\n", 0x02, HA_NODE_STATUS_UNKNOWN},
        {"the last line of a node wins", "nas1: OFFLINE\nnas2: ONLINE\nnas1: ONLINE\n", 0x04,
         HA_NODE_STATUS_ONLINE},
        {"a line without colon is ignored", "nas1: ONLINE\nnas1 OFFLINE\n", 0x04,
         HA_NODE_STATUS_ONLINE},
        {"names compare whole", "nas11: ONLINE\n nas1: ONLINE\n", 0, HA_NODE_STATUS_UNKNOWN},
        {"only the first colon ends the name", "nas1:a:ONLINE\n", 0x04, HA_NODE_STATUS_ONLINE},
        {"no line", "", 0, HA_NODE_STATUS_UNKNOWN},
    };
    Pair("nas1");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        NodeStatus(c.text);
        EXPECT_EQ(HANodeCrmStatusGet("nas1"), c.bits);
        EXPECT_EQ(HANodeStatusGet(HA_NODE_HOST0), c.status);
        // The box is nas1 and so is host0, so both types must lead to the same line of the file.
        EXPECT_EQ(HANodeStatusGet(HA_NODE_LOCAL), c.status);
    }
}

TEST(HANodeStatus, PerNodeTypeAndBox) {
    NodeStatus("nas1: ONLINE\nnas2: OFFLINE\n");
    const int on = HA_NODE_STATUS_ONLINE, off = HA_NODE_STATUS_OFFLINE;
    const struct {
        const char *self;
        std::vector<int> status;  // node types 0..5
        // Local and remote are found by comparing the box's name with the two hosts. On nas3
        // neither matches, so types 1 and 2 give 0 and are logged, while host0 and host1 still
        // resolve.
        bool unknownBox;
    } cases[] = {
        {"nas1", {0, on, off, on, off, 0}, false},
        {"nas2", {0, off, on, on, off, 0}, false},
        {"nas3", {0, 0, 0, on, off, 0}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.self);
        Pair(c.self);
        SyslogCapture log;
        EXPECT_EQ(StatusPerType(), c.status);
        EXPECT_EQ(log.Contains(R"(^\[HA-INFO\] node\.cpp:\d+: Failed to check node 1$)"),
                  c.unknownBox);
        EXPECT_EQ(log.Contains(R"(^\[HA-INFO\] node\.cpp:\d+: Failed to check node 2$)"),
                  c.unknownBox);
        // Type 4 is nas2 whatever the box is called, and its OFFLINE line gives 0x8 in all three
        // cases.
        EXPECT_TRUE(log.Contains(R"(^\[HA-INFO\] node\.cpp:\d+: node:4\. crmst:0x8$)"));
    }

    // A host without a configured name is "none".
    Pair("nas1", "host0=\"nas1\"\n");
    // With host1 missing, remote and host1 both lead to the nameless host and give 2, although the
    // file still has a line for nas2.
    EXPECT_EQ(StatusPerType(), (std::vector<int>{0, on, 2, on, 2, 0}));
}

TEST(HANodeStatus, WithoutARunningPair) {
    NodeStatus("nas1: ONLINE\nnas2: ONLINE\n");
    // The file says that both nodes are online, so these values show that it does not count here.
    // Type 5 gives 2 instead of the 0 it gives in a running pair.
    const std::vector<int> alone = {0, 1, 2, 1, 2, 2};
    Pair("nas1");
    Daemons(false, false);
    EXPECT_EQ(StatusPerType(), alone);
    // Brings the daemons back so that the running flag alone causes the second result.
    Daemons(true, true);
    SetPairRunning(false);
    EXPECT_EQ(StatusPerType(), alone);
    EXPECT_EQ(HANodeStatusName(HA_NODE_STATUS_STANDALONE), std::string("standalone"));
    EXPECT_EQ(HANodeStatusName(HA_NODE_STATUS_WARNING_OFFLINE), std::string("warning_offline"));
    // 7 is the highest value tested that has a name of its own; 8 and -1 fall outside the table
    // and give "unknown". The expected texts are std::string because EXPECT_EQ on two char
    // pointers would compare addresses.
    EXPECT_EQ(HANodeStatusName(7), std::string("error"));
    EXPECT_EQ(HANodeStatusName(8), std::string("unknown"));
    EXPECT_EQ(HANodeStatusName(-1), std::string("unknown"));
}

TEST(HANodeStatus, OnlyTheSystemsOwnFileIsRead) {
    Pair("nas1");
    SyslogCapture log;
    unlink(kNodeStatus.c_str());
    EXPECT_EQ(HANodeCrmStatusGet("nas1"), 0);
    EXPECT_TRUE(log.Contains(R"(^\[HA-ERROR\] node\.cpp:\d+: Failed to open )"
                             R"(/tmp/ha/ha_node_status: No such file or directory$)"));

    NodeStatus("nas1: ONLINE\n");
    // Changing the owner takes root. The assertion stops the test if that fails, since the checks
    // below would then run against a file that root still owns.
    ASSERT_EQ(chown(kNodeStatus.c_str(), 1000, 1000), 0);
    EXPECT_EQ(HANodeCrmStatusGet("nas1"), 0);
    EXPECT_EQ(HANodeStatusGet(HA_NODE_HOST0), HA_NODE_STATUS_UNKNOWN);

    // A link to a root-owned file counts as absent, too.
    WriteFile("/etc/ha-node-status", "nas1: ONLINE\n");
    // symlink() fails if the path exists, so the file owned by the other user has to go first.
    unlink(kNodeStatus.c_str());
    ASSERT_EQ(symlink("/etc/ha-node-status", kNodeStatus.c_str()), 0);
    EXPECT_EQ(HANodeCrmStatusGet("nas1"), 0);

    // So does the right file in a directory of another user.
    unlink(kNodeStatus.c_str());
    // The link was removed just before, so this creates a new regular file instead of writing
    // through to the one in /etc.
    NodeStatus("nas1: ONLINE\n");
    ASSERT_EQ(chown("/tmp/ha", 1000, 1000), 0);
    EXPECT_EQ(HANodeCrmStatusGet("nas1"), 0);
    ASSERT_EQ(chown("/tmp/ha", 0, 0), 0);
    // The same file is read once its directory belongs to root again, which shows that the
    // directory's owner caused the 0 above. Later tests need that owner restored as well.
    EXPECT_EQ(HANodeCrmStatusGet("nas1"), 0x04);

    EXPECT_EQ(HANodeCrmStatusGet(nullptr), 0);
    EXPECT_TRUE(log.Contains(R"(^\[HA-ERROR\] node\.cpp:\d+: Invalid argument$)"));
}

// --- pair status ---------------------------------------------------------------------

TEST(HAPairStatus, FromBothNodes) {
    const struct {
        const char *name;
        std::string conf;
        const char *nodes;
        bool corosync, pacemaker, running;
        // A passive value of 1 means that a second server exists, 0 that none is configured, and
        // -1 that it cannot be told. The degraded pair still gives 1, because an offline node
        // remains part of the pair.
        int pair, passive;
    } cases[] = {
        {"both online", kBothHosts, "nas1: ONLINE\nnas2: ONLINE\n", true, true, true, 1, 1},
        {"host1 not configured", "host0=\"nas1\"\n", "nas1: ONLINE\n", true, true, true, 5, 0},
        {"host0 not configured", "host1=\"nas2\"\n", "nas2: ONLINE\n", true, true, true, 5, 0},
        {"a node in error", kBothHosts, "nas1: ONLINE\nnas2: ONLINE ONFAIL\n", true, true, true, 3,
         -1},
        {"degraded", kBothHosts, "nas1: ONLINE\nnas2: OFFLINE\n", true, true, true, 2, 1},
        {"daemons mismatched", kBothHosts, "nas1: ONLINE\nnas2: ONLINE\n", false, true, true, 4,
         -1},
        {"not running", kBothHosts, "nas1: ONLINE\nnas2: ONLINE\n", true, true, false, 4, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Pair("nas1", c.conf);
        // Has to follow Pair(), which marks both daemons alive and the pair as running.
        Daemons(c.corosync, c.pacemaker);
        SetPairRunning(c.running);
        NodeStatus(c.nodes);
        SyslogCapture log;
        EXPECT_EQ(HAPairStatusGet(), c.pair);
        EXPECT_EQ(HAIsPassiveServerExist(), c.passive);
        EXPECT_EQ(log.Contains(R"(^\[HA-ERROR\] ha\.cpp:\d+: ERROR\. corosync:0\. pcmk:1\.$)"),
                  !c.corosync);
    }
}

// --- host names and sync logs --------------------------------------------------------

TEST(HANodeHost, ByNodeType) {
    // On nas2 local is host1 and remote is host0, so code that took local for host0 would fail
    // here.
    Pair("nas2");
    char buf[64];
    const struct {
        int type;
        int result;
        const char *host;
    } cases[] = {
        {HA_NODE_LOCAL, 1, "nas2"},
        {HA_NODE_REMOTE, 1, "nas1"},
        {HA_NODE_HOST0, 1, "nas1"},
        {HA_NODE_HOST1, 1, "nas2"},
        {0, 0, ""},
        {5, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        // Cleared for each case, as a name left by the case before would not match the empty text
        // expected for types 0 and 5.
        buf[0] = '\0';
        EXPECT_EQ(HANodeHostGet(c.type, buf, sizeof buf), c.result);
        EXPECT_STREQ(buf, c.host);
    }
    EXPECT_EQ(HANodeTypeToConfType(HA_NODE_LOCAL), HA_CONF_LOCAL_HOST);
    EXPECT_EQ(HANodeTypeToConfType(HA_NODE_HOST1), HA_CONF_HOST1);
    EXPECT_EQ(HANodeTypeToConfType(7), HA_CONF_INVALID);

    Pair("nas1", "host0=\"nas1\"\n");
    SyslogCapture log;
    EXPECT_EQ(HANodeHostGet(HA_NODE_REMOTE, buf, sizeof buf), 0);
    EXPECT_TRUE(log.Contains(R"(^\[HA-DEBUG\] node\.cpp:\d+: Failed to get host$)"));
}

TEST(HANodeSyncLog, PathsPerBoxKindAndNodeType) {
    // Left belongs to host0 and right to host1, not to local and remote. On nas2 the local log is
    // therefore the right one.
    const std::string left0 = "/var/lib/ha/sync/vornha_left.log";
    const std::string right0 = "/var/lib/ha/sync/vornha_right.log";
    const std::string left1 = "/var/lib/ha/sync/vornlogset_left.log";
    const std::string right1 = "/var/lib/ha/sync/vornlogset_right.log";
    // Per node type 0..5: the path of kind 0 and of kind 1 ("" for -1).
    const struct {
        const char *self;
        std::vector<std::string> kind0, kind1;
    } cases[] = {
        {"nas1", {"", left0, right0, left0, right0, ""}, {"", left1, right1, left1, right1, ""}},
        {"nas2", {"", right0, left0, left0, right0, ""}, {"", right1, left1, left1, right1, ""}},
        {"nas3", {"", "", "", left0, right0, ""}, {"", "", "", left1, right1, ""}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.self);
        Pair(c.self);
        for (int type = 0; type <= 5; ++type) {
            SCOPED_TRACE(type);
            for (int kind = 0; kind <= 2; ++kind) {
                const std::string want = kind == 0 ? c.kind0[type] : kind == 1 ? c.kind1[type] : "";
                char buf[128] = "";
                // A new capture for each call ties the messages to a single type and kind.
                SyslogCapture log;
                EXPECT_EQ(HANodeSyncLogPathGet(type, kind, buf, sizeof buf), want.empty() ? -1 : 0);
                if (!want.empty()) {
                    EXPECT_EQ(buf, want);
                }
                // The kind is checked before the side.
                EXPECT_EQ(log.Contains("Failed to get log prefix"), type != 0 && kind == 2);
                // The 0 in the message is not the type passed in: it also appears for type 5 and,
                // on nas3, for types 1 and 2. Type 0 itself logs neither message.
                EXPECT_EQ(log.Contains(R"(^\[HA-ERROR\] node\.cpp:\d+: Unknown node type: 0$)"),
                          type != 0 && kind != 2 && want.empty());
            }
        }
    }

    Pair("nas1");
    // The path of kind 1 has 36 characters and does not fit. That of kind 0 has 32 and lacks room
    // for the terminator, so the call below would give -1 anyway and only the log shows that HA
    // not running was the cause.
    char small[32] = "";
    EXPECT_EQ(HANodeSyncLogPathGet(HA_NODE_HOST0, 1, small, sizeof small), -1);
    SetPairRunning(false);
    SyslogCapture log;
    EXPECT_EQ(HANodeSyncLogPathGet(HA_NODE_HOST0, 0, small, sizeof small), -1);
    EXPECT_TRUE(log.Contains(R"(^\[HA-WARN\] node\.cpp:\d+: HA is not running$)"));
}

TEST(HANodeSyncLog, NoHostNameGivesNoPathForAnyNode) {
    // An empty box name is stricter than an unknown one: on nas3 types 3 and 4 still have a path,
    // here they have none.
    Pair("");
    for (int type = 1; type <= 4; ++type) {
        SCOPED_TRACE(type);
        SyslogCapture log;
        char buf[128] = "";
        EXPECT_EQ(HANodeSyncLogPathGet(type, 0, buf, sizeof buf), -1);
        EXPECT_TRUE(log.Contains(R"(^\[HA-ERROR\] node\.cpp:\d+: Failed to get host name$)"));
        EXPECT_TRUE(log.Contains(R"(^\[HA-ERROR\] node\.cpp:\d+: Unknown node type: 0$)"));
    }
}

// --- resource location and node resource state -----------------------------------------

TEST(HACrmResource, LocateLines) {
    Pair("nas1");
    // The node is the first word after the colon, even when quotes and blanks surround the line,
    // so "nas2 Master" counts for nas2 and not for Master. Lines without a usable name are skipped
    // and do not spoil the others.
    const StandIn tool = CrmResource({
        {"R",
         {"resource R is running on: nas1\n"
          "  \"resource R is running on: nas2 Master\"  \n"
          "no colon here\n"
          "nothing after:\n"
          "one character:x\n"
          "\n"}},
        {"NOWHERE", {"resource NOWHERE is running on: nas1\n", 234}},
        {"EMPTY", {"", 0}},
        {"FAILS", {"resource FAILS is running on: nas1\n", 1}},
        {"KILLED", {"resource KILLED is running on: nas1\n", 0, true}},
    });
    SyslogCapture log;
    EXPECT_EQ(HACrmResourceIsOnNode("nas1", "R"), 1);
    EXPECT_EQ(HACrmResourceIsOnNode("nas2", "R"), 1);
    EXPECT_EQ(HACrmResourceIsOnNode("Master", "R"), 0);
    EXPECT_EQ(HACrmResourceIsOnNode("x", "R"), 0);
    EXPECT_EQ(HACrmResourceIsOnNode("", "R"), 0);
    EXPECT_EQ(HACrmResourceIsRunning("R"), 1);
    EXPECT_EQ(HACrmResourceIsRunning("NOWHERE"), 0);
    EXPECT_EQ(HACrmResourceIsOnNode("nas1", "NOWHERE"), 0);
    EXPECT_EQ(HACrmResourceIsRunning("EMPTY"), 0);
    // Exit code 234 means that the resource runs nowhere, which is an answer and not a failure.
    // This check has to come before FAILS, because the capture covers the whole test.
    EXPECT_FALSE(log.Contains("Failed to get resource location"));
    EXPECT_EQ(HACrmResourceIsOnNode("nas1", "FAILS"), 0);
    EXPECT_TRUE(log.Contains(
        R"(^\[HA-ERROR\] libcrm\.cpp:\d+: Failed to get resource location of FAILS$)"));
    EXPECT_EQ(HACrmResourceIsRunning("KILLED"), 0);
    EXPECT_TRUE(log.Contains(
        R"(^\[HA-ERROR\] libcrm\.cpp:\d+: Failed to get resource location of KILLED$)"));
    // Six calls for R, two for NOWHERE and one each for EMPTY, FAILS and KILLED make 11. The tool
    // is thus run afresh for each question, even for an empty node name.
    EXPECT_EQ(LocatedResources(tool).size(), 11u);

    // Without the daemons the tool is not asked.
    Daemons(false, false);
    EXPECT_EQ(HACrmResourceIsRunning("R"), 0);
    EXPECT_EQ(LocatedResources(tool).size(), 11u);
    EXPECT_EQ(HACrmResourceIsRunning(nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);

    // A tool that cannot be run.
    Daemons(true, true);
    unlink(kCrmResource.c_str());
    EXPECT_EQ(HACrmResourceIsRunning("R"), 0);
    EXPECT_TRUE(
        log.Contains(R"(^\[HA-ERROR\] libcrm\.cpp:\d+: Failed to get resource location of R$)"));
}

TEST(HANodeResourceState, ResourcesInTheirOrder) {
    const std::string on1 = "resource is running on: nas1\n";
    const std::string on2 = "resource is running on: nas2\n";
    // The order in which resources are asked for. The search ends as soon as the state is settled:
    // with DUMMY_END on nas1, a query for nas2 passes both markers, finds CONF_SYNC absent and
    // stops there with state 3.
    const std::vector<std::string> all = {"DUMMY_END", "DUMMY_START",     "CONF_SYNC",
                                          "INFO_SET",  "CHECKPOINT_LAST", "DRBD"};
    const struct {
        const char *name;
        std::map<std::string, Locate> answers;
        int type;
        // 1 means the end marker is on the node, 4 the start marker, 2 all four base resources,
        // and 3 that at least one of them is not there. 0 is for a type that is neither local nor
        // remote.
        int state;
        std::vector<std::string> asked;
        const char *failed = nullptr;  // the resource whose location failed
    } cases[] = {
        {"end marker on the node", {{"DUMMY_END", {on1}}}, 1, 1, {"DUMMY_END"}},
        {"end marker on the other node", {{"DUMMY_END", {on1}}}, 2, 3, {all[0], all[1], all[2]}},
        {"start marker", {{"DUMMY_START", {on2}}}, 2, 4, {"DUMMY_END", "DUMMY_START"}},
        {"all base resources",
         {{"CONF_SYNC", {on1}}, {"INFO_SET", {on1}}, {"CHECKPOINT_LAST", {on1}}, {"DRBD", {on1}}},
         1,
         2,
         all},
        {"one base resource elsewhere",
         {{"CONF_SYNC", {on1}}, {"INFO_SET", {on2}}, {"CHECKPOINT_LAST", {on1}}, {"DRBD", {on1}}},
         1,
         3,
         {all[0], all[1], all[2], all[3]}},
        {"a base resource's tool fails",
         {{"CONF_SYNC", {on1}},
          {"INFO_SET", {on1}},
          {"CHECKPOINT_LAST", {on1}},
          {"DRBD", {on1, 2}}},
         1,
         3,
         all,
         "DRBD"},
        {"the end marker's tool is killed",
         {{"DUMMY_END", {on1, 0, true}}, {"DUMMY_START", {on1}}},
         1,
         4,
         {"DUMMY_END", "DUMMY_START"},
         "DUMMY_END"},
        {"host0 is no local or remote type", {{"DUMMY_END", {on1}}}, 3, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Pair("nas1");
        // Both nodes have to be online, since for an offline node the state is 0 and no resource
        // is asked for.
        NodeStatus("nas1: ONLINE\nnas2: ONLINE\n");
        const StandIn tool = CrmResource(c.answers);
        SyslogCapture log;
        EXPECT_EQ(c.type == 1 ? HALocalResourceStateGet() : HANodeResourceStateGet(c.type),
                  c.state);
        EXPECT_EQ(LocatedResources(tool), c.asked);
        // A failed lookup counts as "not on this node" and the search goes on, so the log is what
        // tells it from a resource that runs elsewhere.
        EXPECT_EQ(log.Contains("Failed to get resource location of"), c.failed != nullptr);
        if (c.failed) {
            EXPECT_TRUE(log.Contains(std::string("location of ") + c.failed + "$"));
        }
    }
}

TEST(HANodeResourceState, SafeModeOfflineAndNotRunning) {
    Pair("nas1");
    NodeStatus("nas1: ONLINE\nnas2: OFFLINE\n");
    // This answer would give state 1 for nas2, so the 0 below comes from the node being offline.
    const StandIn tool = CrmResource({{"DUMMY_END", {"resource is running on: nas2\n"}}});
    EXPECT_EQ(HANodeResourceStateGet(HA_NODE_REMOTE), 0);  // not online
    MakeDirs("/var/lib/ha");
    // An empty file is enough: its presence switches safe mode on.
    WriteFile(kSafeMode, "");
    EXPECT_EQ(HANodeResourceStateGet(HA_NODE_REMOTE), 5);  // before the status test
    EXPECT_EQ(HANodeResourceStateGet(HA_NODE_LOCAL), 5);
    EXPECT_EQ(HANodeResourceStateGet(HA_NODE_HOST0), 0);
    SetPairRunning(false);
    // The safe mode file is still there, so a pair that is not running takes precedence over it.
    EXPECT_EQ(HANodeResourceStateGet(HA_NODE_LOCAL), 0);
    EXPECT_TRUE(LocatedResources(tool).empty());
}
