// The virtual-machine cluster's hooks over the package's tools as they were
// called, and the CPU-mitigation setting given to the partner: a pair as the
// pair library sees it, stand-ins for the web-API runner, the pair tool and
// crm_node (which leaves the partner's reply as the partner would), the
// reply's waits recorded.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "appliance.h"
#include "ha_pair.h"
#include "log_match.h"
#include "syslog_capture.h"
#include "tool_calls.h"
#include "updater_hook_post_lib.h"
#include "updater_hook_pre_lib.h"
#include "wait_record.h"

using namespace vorn::test;

namespace {

const std::string kInfoConf = "/usr/vorn/etc/ccc/cccinfo.conf";
const std::string kVersion = "/etc.defaults/VERSION";
const std::string kCluster = "/var/packages/Virtualization/target/bin/vornccctool";
const std::string kGuest = "/var/packages/Virtualization/target/bin/vorncccguest";
const std::string kPrepare = "/usr/vorn/bin/vorncccupgradeprepare";
const std::string kRoleActive = "/tmp/ha_role_active";
const std::string kPackageInfo = "/var/packages/HighAvailability/INFO";

const std::string kWebApi = "/usr/vorn/bin/vornwebapi";
const std::string kPlatform = "/etc.defaults/vorninfo.conf";
const std::string kNodeStatus = "/tmp/ha/ha_node_status";

std::vector<std::string> LinesOf(SyslogCapture &log, const std::string &source) {
    std::vector<std::string> out;
    const std::string prefix = source + ":";
    for (const std::string &m : log.Messages())
        if (m.rfind(prefix, 0) == 0)
            out.push_back(m.substr(m.find(' ') + 1));
    return out;
}

// A pair seen from "nas1"; `active` this box's role.
void Pair(bool running, bool active) {
    SetPairRunning(running);
    RemoveTree(kRoleActive);
    if (active)
        WriteFile(kRoleActive, "");
}

// --- the virtual-machine cluster ---------------------------------------------------------

TEST(VirtualizationHooks, PreparationAndRollbackByCluster) {
    const std::string size = kCluster + " --cluster-size";
    const std::string rollback = kCluster + " --zem-upgrade-prepare-rollback";
    const struct {
        const char *name;
        bool cluster;  // runccc=yes
        bool pairRunning, active;
        const char *version;  // of the running system; null: none
        int prepare;          // answer of the preparation tool; -1000: none there
        int rollback;         // answer of the cluster tool's rollback; -1000: no tool
        int analyze;
        int rollbackResult;
        std::vector<std::string> calls;  // of the preparation
        std::vector<std::string> lines;  // of the hook files
    } cases[] = {
        {"cluster off", false, false, false, "buildnumber=23000\n", 2, 0, 0, 0, {}, {}},
        {"passive node",
         true,
         true,
         false,
         "buildnumber=23000\n",
         2,
         0,
         0,
         0,
         {},
         {"Passvie node for VHA, skip virtualization analyze"}},
        {"compatible", true, false, false, "buildnumber=23600\n", 2, 0, 0, 0, {kGuest + " -S"}, {}},
        {"active node, prepared",
         true,
         true,
         true,
         "buildnumber=23000\n",
         0,
         0,
         0,
         0,
         {size, kPrepare},
         {}},
        {"already under way",
         true,
         false,
         false,
         "buildnumber=23000\n",
         1,
         7,
         0,
         0,
         {size, kPrepare},
         {}},
        {"answers 2", true, false, false, "buildnumber=23000\n", 2, 0, 56, 0, {size, kPrepare}, {}},
        {"answers 3", true, false, false, "buildnumber=23000\n", 3, 0, 58, 0, {size, kPrepare}, {}},
        {"answers 5", true, false, false, "buildnumber=23000\n", 5, 0, 57, 0, {size, kPrepare}, {}},
        {"the cluster tool prepares",
         true,
         false,
         false,
         "buildnumber=23000\n",
         -1000,
         0,
         0,
         0,
         {size, kCluster + " --zem-upgrade-prepare"},
         {}},
        {"no tool at all",
         true,
         false,
         false,
         "buildnumber=23000\n",
         -1000,
         -1000,
         57,
         -1,
         {},
         {"Failed to rollback upgrade prepare, ret: -1"}},
        {"verdict unknown",
         true,
         false,
         false,
         nullptr,
         0,
         -1000,
         57,
         -1,
         {},
         {"Failed to rollback upgrade prepare, ret: -1"}},
        {"rollback killed",
         true,
         false,
         false,
         "buildnumber=23600\n",
         0,
         -9,
         0,
         -1,
         {kGuest + " -S"},
         {"Failed to rollback upgrade prepare, ret: -1"}},
    };
    ToolCalls tools;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(kInfoConf, c.cluster ? "runccc=\"yes\"\n" : "runccc=\"no\"\n");
        RemoveTree(kVersion);
        if (c.version)
            WriteFile(kVersion, c.version);
        Pair(c.pairRunning, c.active);
        for (const std::string &path : {kCluster, kPrepare, kGuest})
            RemoveTree(path);
        tools.Add(kGuest, {{"-S", 0}});
        if (c.prepare != -1000)
            tools.Add(kPrepare, {{"", c.prepare}});
        if (c.rollback != -1000)
            tools.Add(kCluster,
                      {{"--cluster-size", 2}, {"--zem-upgrade-prepare-rollback", c.rollback}}, 0);
        tools.Clear();
        SyslogCapture log;
        EXPECT_EQ(AnalyzeVirtualization(), c.analyze);
        EXPECT_EQ(tools.Calls(), c.calls);
        tools.Clear();
        EXPECT_EQ(RollbackVirtualizationPrepare(), c.rollbackResult);
        const std::vector<std::string> rolled = tools.Calls();
        if (c.cluster && c.rollback != -1000) {
            EXPECT_EQ(rolled, std::vector<std::string>{rollback});
        } else {
            EXPECT_TRUE(rolled.empty()) << Joined(rolled);
        }
        std::vector<std::string> lines = LinesOf(log, "updater_hook_pre_lib.cpp");
        for (const std::string &line : LinesOf(log, "updater_hook_post_lib.cpp"))
            lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
        // The guard is not asked at all while the cluster is off.
        if (!c.cluster) {
            EXPECT_FALSE(log.Contains("^ccc\\.cpp:"));
        }
    }
}

// --- the CPU-mitigation setting ----------------------------------------------------------

constexpr char kEnabled[] =
    R"({"data":{"enable_spectre_meltdown_mitigation":true},"success":true})";
constexpr char kDisabled[] =
    R"({"data":{"enable_spectre_meltdown_mitigation":false},"success":true})";

// What crm_node does with the request.
enum class Partner {
    kReplies,       // leaves the reply at once
    kRepliesLater,  // the reply appears after `after` waits
    kSilent,        // leaves nothing
    kNotThere,      // no crm_node at its path
    kKilled,        // dies of SIGKILL
    kForeignReply,  // leaves a reply that another user owns
    kLinkedReply,   // leaves a link to a reply
};

struct Mitigation {
    const char *name;
    std::string webapi = kEnabled;  // output of the web-API runner
    bool support = true;
    int passive = 1;       // what the pair status says of a passive server
    bool package = false;  // the pair package installed
    std::string remote = "partner\n";
    Partner partner = Partner::kReplies;
    size_t after = 0;
    std::string reply = R"({"success":true})";
    bool oldReply = false;  // a reply with "success" true left from before
    int result = 0;
    std::vector<std::string> lines;  // after "Start synchronizing KPTI setting"
    size_t waits = 0;
    bool sent = true;
    std::string node = "partner";
    bool enable = true;
};

const std::vector<std::string> kRetrieving = {"Retrieving KPTI setting"};

std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> kSetting = {"Retrieving KPTI setting", "KPTI setting: enabled",
                                           "Setting remote KPTI"};
const std::vector<std::string> kLocalFails = {"Failed to check KPTI resposne",
                                              "Failed to get local KPTI setting"};

std::string ReplyPath() {
    return "/tmp/ha/ha.webapi.return." + std::to_string(getpid());
}

std::vector<std::string> NoResponse() {
    return {"No response: " + ReplyPath(), "Failed to set remote KPTI"};
}

std::vector<Mitigation> MitigationCases() {
    const std::vector<std::string> done =
        Then(kSetting, {"Succeeded in synchronizing KPTI setting"});
    std::vector<Mitigation> cases;
    auto add = [&cases](Mitigation m) { cases.push_back(std::move(m)); };
    add({.name = "enabled, reply at once", .lines = done});
    add({.name = "disabled",
         .webapi = kDisabled,
         .lines = {"Retrieving KPTI setting", "KPTI setting: disabled", "Setting remote KPTI",
                   "Succeeded in synchronizing KPTI setting"},
         .enable = false});
    add({.name = "pair package", .package = true, .lines = done});
    add({.name = "passive server unknown", .passive = -1, .lines = done});
    add({.name = "no passive server",
         .passive = 0,
         .lines = {"Cluster without passive server, skip synchronizing KPTI setting"},
         .sent = false});
    add({.name = "no support", .support = false, .lines = {"Do not support KPTI"}, .sent = false});
    add({.name = "reply false",
         .webapi = R"({"data":{"enable_spectre_meltdown_mitigation":false}})",
         .lines = {"Retrieving KPTI setting", "KPTI setting: disabled", "Setting remote KPTI",
                   "Succeeded in synchronizing KPTI setting"},
         .enable = false});
    for (const auto &[name, output] : std::vector<std::pair<const char *, std::string>>{
             {"no data", R"({"success":true})"},
             {"data not an object", R"({"data":true})"},
             {"member not boolean", R"({"data":{"enable_spectre_meltdown_mitigation":"true"}})"},
             {"member missing", R"({"data":{}})"},
             {"not JSON", "enabled\n"},
             {"an array", "[true]"},
         })
        add({.name = name,
             .webapi = output,
             .result = -1,
             .lines = Then(kRetrieving, kLocalFails),
             .sent = false});
    add({.name = "no output",
         .webapi = "",
         .result = -1,
         .lines = {"Retrieving KPTI setting", "Failed to read process output",
                   "Failed to get local KPTI setting"},
         .sent = false});
    add({.name = "name without line end", .remote = "partner", .lines = done});
    add({.name = "name with CR LF", .remote = "partner\r\n", .lines = done});
    for (const char *remote : {"", "\n"})
        add({.name = *remote ? "name only a line end" : "no name",
             .remote = remote,
             .result = -1,
             .lines =
                 Then(kSetting, {"Failed to get remote host name", "Failed to get remote hostname",
                                 "Failed to set remote KPTI"}),
             .sent = false});
    add({.name = "crm_node not there",
         .partner = Partner::kNotThere,
         .result = -1,
         .lines = Then(kSetting, NoResponse()),
         .waits = 41,
         .sent = false});
    add({.name = "crm_node killed",
         .partner = Partner::kKilled,
         .result = -1,
         .lines = Then(kSetting, {"Command failure", "Failed to set remote KPTI"})});
    for (size_t after : {1, 12, 41})
        add({.name = "true after waits",
             .partner = Partner::kRepliesLater,
             .after = after,
             .lines = done,
             .waits = after});
    for (const char *reply :
         {R"({"success":false})", R"({"success":1})", R"({"success":"true"})", "success", "[]"})
        add({.name = "reply not true",
             .partner = Partner::kRepliesLater,
             .after = 12,
             .reply = reply,
             .result = -1,
             .lines =
                 Then(kSetting, {"WebAPI failure: " + ReplyPath(), "Failed to set remote KPTI"}),
             .waits = 12});
    add({.name = "empty reply",
         .reply = "",
         .result = -1,
         .lines = Then(kSetting, {"Can't read remote response: " + ReplyPath(),
                                  "Failed to set remote KPTI"})});
    add({.name = "never a reply",
         .partner = Partner::kSilent,
         .result = -1,
         .lines = Then(kSetting, NoResponse()),
         .waits = 41});
    add({.name = "old reply left",
         .partner = Partner::kSilent,
         .oldReply = true,
         .result = -1,
         .lines = Then(kSetting, NoResponse()),
         .waits = 41});
    add({.name = "reply of another user",
         .partner = Partner::kForeignReply,
         .result = -1,
         .lines = Then(kSetting, NoResponse()),
         .waits = 41});
    add({.name = "reply through a link",
         .partner = Partner::kLinkedReply,
         .result = -1,
         .lines = Then(kSetting, NoResponse()),
         .waits = 41});
    return cases;
}

// The pair status of "nas1" with its partner "nas2".
void PassiveServer(int passive) {
    SetBoxName("nas1");
    WritePairConf(passive == 0 ? "host0=\"nas1\"\n" : "host0=\"nas1\"\nhost1=\"nas2\"\n");
    ::unlink(kPairConfCache.c_str());
    for (const char *pidFile : {"/var/run/corosync.pid", "/var/run/pacemaker.pid"})
        WriteFile(pidFile, std::to_string(getpid()) + "\n");
    WriteFile(kNodeStatus, passive == 1   ? "nas1: ONLINE\nnas2: ONLINE\n"
                           : passive == 0 ? "nas1: ONLINE\n"
                                          : "nas1: ONLINE\nnas2: ONLINE ONFAIL\n");
}

// Shell text that writes `reply` at the reply path named by the request's
// process id (columns 9 to 16 of the message, the fourth argument).
std::string WriteReply(const std::string &reply, const std::string &how = "") {
    WriteFile("/run/partner-reply", reply);
    return "pid=$(printf '%s' \"$4\" | cut -c 9-16 | tr -d ' ')\n"
           "f=/tmp/ha/ha.webapi.return.$pid\n" +
           (how.empty() ? std::string("cp /run/partner-reply \"$f\"\n") : how);
}

TEST(SyncKPTISetting, SettingGivenToThePartner) {
    for (const Mitigation &c : MitigationCases()) {
        SCOPED_TRACE(c.name);
        Pair(true, true);
        MakeDirs("/tmp/ha");
        PassiveServer(c.passive);
        WriteFile(kPlatform, c.support ? "support_spectre_meltdown_mitigation=\"yes\"\n"
                                       : "support_spectre_meltdown_mitigation=\"no\"\n");
        RemoveTree(kPackageInfo);
        if (c.package)
            WriteFile(kPackageInfo, "package=\"HighAvailability\"\n");
        const std::string pairTool =
            c.package ? "/usr/local/bin/vornha" : "/usr/vorn/vornha/sbin/vornha";
        const std::string crmNode = c.package ? "/usr/local/bin/crm_node" : "/usr/bin/crm_node";
        // The other installation's tools must not be used.
        for (const char *path : {"/usr/local/bin/vornha", "/usr/vorn/vornha/sbin/vornha",
                                 "/usr/local/bin/crm_node", "/usr/bin/crm_node"})
            WriteFile(path, "#!/bin/sh\nexit 99\n", 0755);
        StandIn webapi(kWebApi, c.webapi);
        StandIn pair(pairTool, c.remote);
        std::string script;
        switch (c.partner) {
            case Partner::kReplies:
                script = WriteReply(c.reply);
                break;
            case Partner::kKilled:
                script = "kill -9 $$";
                break;
            case Partner::kForeignReply:
                script =
                    WriteReply(c.reply, "cp /run/partner-reply \"$f\"\nchown 1000:1000 \"$f\"\n");
                break;
            case Partner::kLinkedReply:
                script = WriteReply(
                    c.reply, "cp /run/partner-reply /run/linked\nln -s /run/linked \"$f\"\n");
                break;
            default:
                break;
        }
        StandIn crm(crmNode, "", 0, script);
        if (c.partner == Partner::kNotThere)
            ::unlink(crmNode.c_str());
        ::unlink(ReplyPath().c_str());
        if (c.oldReply)
            WriteFile(ReplyPath(), R"({"success":true})");

        RecordedWaits waits;
        if (c.partner == Partner::kRepliesLater)
            waits.OnWait([&](size_t count, uint64_t) {
                if (count == c.after)
                    WriteFile(ReplyPath(), c.reply);
            });
        SyslogCapture log;
        EXPECT_EQ(SyncKPTISetting(), c.result);

        EXPECT_EQ(LinesOf(log, "updater_hook_pre_lib.cpp"),
                  Then({"Start synchronizing KPTI setting"}, c.lines));
        EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>(c.waits, 250000));
        const bool asked = c.passive != 0 && c.support;
        EXPECT_EQ(webapi.Calls().size(), asked ? 1u : 0u);
        if (asked) {
            EXPECT_EQ(webapi.Calls()[0],
                      (std::vector<std::string>{kWebApi, "--exec",
                                                "api=VORN.Core.Hardware.SpectreMeltdown",
                                                "method=get", "version=1"}));
        }
        char message[512];
        std::snprintf(message, sizeof message,
                      "API_REQ %8d--exec api=VORN.Core.Hardware.SpectreMeltdown method=set "
                      "version=1 enable_spectre_meltdown_mitigation=%s",
                      static_cast<int>(getpid()), c.enable ? "true" : "false");
        if (c.sent) {
            EXPECT_EQ(crm.Calls(), (std::vector<std::vector<std::string>>{
                                       {crmNode, "--node", c.node, "--mesg", message}}));
        } else if (c.partner != Partner::kNotThere) {
            EXPECT_TRUE(crm.Calls().empty());
        }
        // The partner's reply stays; an old one is gone before the request.
        if (c.sent && (c.partner == Partner::kReplies || c.partner == Partner::kRepliesLater)) {
            EXPECT_TRUE(Exists(ReplyPath()));
        }
        if (c.oldReply) {
            EXPECT_FALSE(Exists(ReplyPath()));
        }
    }
}

TEST(SyncKPTISetting, OnlyOnTheActiveNodeOfARunningPair) {
    for (const auto &[running, active] : {std::pair{false, true}, std::pair{true, false}}) {
        Pair(running, active);
        WriteFile(kPlatform, "support_spectre_meltdown_mitigation=\"yes\"\n");
        StandIn webapi(kWebApi, kEnabled);
        SyslogCapture log;
        EXPECT_EQ(SyncKPTISetting(), 0);
        EXPECT_TRUE(LinesOf(log, "updater_hook_pre_lib.cpp").empty());
        EXPECT_TRUE(webapi.Calls().empty());
    }
}

TEST(SyncKPTISetting, ReplyOnlyInThePairsOwnDirectory) {
    // "/tmp/ha" another user's: no reply there counts.
    Pair(true, true);
    MakeDirs("/tmp/ha");
    PassiveServer(1);
    ASSERT_EQ(chown("/tmp/ha", 1000, 1000), 0);
    StandIn pair("/usr/vorn/vornha/sbin/vornha", "partner\n");
    StandIn crm("/usr/bin/crm_node", "", 0, WriteReply(R"({"success":true})"));
    RecordedWaits waits;
    SyslogCapture log;
    EXPECT_EQ(SetRemoteKPTI(true), 0);
    EXPECT_EQ(waits.Microseconds().size(), 41u);
    EXPECT_EQ(LinesOf(log, "updater_hook_pre_lib.cpp"),
              std::vector<std::string>{"No response: " + ReplyPath()});
}

TEST(UPDTFormat512, CutTextIsAFailure) {
    char buf[512];
    EXPECT_EQ(UPDTFormat512(buf, "%s", std::string(511, 'a').c_str()), 511);
    EXPECT_EQ(UPDTFormat512(buf, "%s", std::string(512, 'a').c_str()), -1);
    EXPECT_EQ(std::string(buf), std::string(511, 'a'));
    EXPECT_EQ(UPDTFormat512(buf, "%8d|", 42), 9);
    EXPECT_STREQ(buf, "      42|");
}

}  // namespace
