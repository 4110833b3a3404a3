// The pair pre-hooks: a running pair as marker files, stand-ins for the pair
// tools, rsync and crm_node, the real /bin/cp and /bin/sed, and a minimal
// message handler of our own in the place of the pair software's, whose
// edited copy is then run branch by branch with stand-ins for what the
// partner runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <vlibc/proc.h>

#include "appliance.h"
#include "ha_pair.h"
#include "log_match.h"
#include "updater_hook_pre_lib.h"

using namespace vorn::test;

namespace {

using Calls = std::vector<std::vector<std::string>>;

const std::string kPackageInfo = "/var/packages/HighAvailability/INFO";
const std::string kPackageTool = "/var/packages/HighAvailability/target/sbin/vornha";
const std::string kPackageHandler = "/var/packages/HighAvailability/target/sbin/handle_ais.sh";
const std::string kBuiltInTool = "/usr/vorn/vornha/sbin/vornha";
const std::string kBuiltInHandler = "/usr/vorn/vornha/sbin/handle_ais.sh";
const std::string kWorkingCopy = "/tmp/ha/handle_ais.sh";
const std::string kPushed = "/run/pushed/handle_ais.sh";

std::string HookLine(std::string_view text) {
    return "updater_hook_pre_lib\\.cpp:\\d+ " + Escaped(text);
}
const std::string kAnyHookLine = "updater_hook_pre_lib\\.cpp:.*";

// The pair software's handler in its smallest form: a log function, the
// partner and the pair tool, a case dispatch on the 8-character message type
// of the file in $1. It waits for its background work, so that a test sees
// that work done when the handler ends.
std::string MinimalHandler(const std::string &tool) {
    return "#!/bin/sh\n"
           "REMOTE_HOST=partner\n"
           "HA_BIN=" +
           tool +
           "\n"
           "log() {\n"
           "    printf '%s\\n' \"$*\" >> /run/handler.log\n"
           "}\n"
           "TYPE=$(head -c 8 -- \"$1\")\n"
           "case \"$TYPE\" in\n"
           "    \"P_CHKREQ\")\n"
           "        log \"own patch check\"\n"
           "        ;;\n"
           "    \"START   \")\n"
           "        log \"own start\"\n"
           "        ;;\n"
           "    \"STRUCT  \")\n"
           "        log \"own struct\"\n"
           "        ;;\n"
           "    *)\n"
           "        log \"unknown type\"\n"
           "        ;;\n"
           "esac\n"
           "wait\n";
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The arguments of each call, without argv[0].
Calls Args(const StandIn &tool) {
    Calls calls = tool.Calls();
    for (auto &call : calls)
        call.erase(call.begin());
    return calls;
}

// An active node of a running pair with one installation of the pair software
// and stand-ins for every tool the hooks run.
struct PairBox {
    explicit PairBox(bool package, bool running = true, bool active = true)
        : package(package),
          tool(package ? kPackageTool : kBuiltInTool, "", 0,
               "case \"$1\" in --status|--remote-name|--remote-drbdip)"
               " cat \"/run/pair-tool/${1#--}\";; esac"),
          rsync("/usr/bin/rsync", "", 0,
                "mkdir -p /run/pushed && cp /tmp/ha/handle_ais.sh /run/pushed/"),
          crmNode("/bin/crm_node") {
        SetPairRunning(running);
        if (active)
            WriteFile("/tmp/ha_role_active", "");
        if (package)
            WriteFile(kPackageInfo, "package=\"HighAvailability\"\nversion=\"2.0.0-0550\"\n");
        MakeDirs("/tmp/ha");
        WriteFile(Handler(), MinimalHandler(Tool()), 0755);
        Answer("status", "healthy\n");
        Answer("remote-name", "partner\n");
        Answer("remote-drbdip", "10.0.0.2\n");
    }
    const std::string &Tool() const { return package ? kPackageTool : kBuiltInTool; }
    const std::string &Handler() const { return package ? kPackageHandler : kBuiltInHandler; }
    const char *PasswordOption() const {
        return package ? "--password-file=/var/packages/HighAvailability/etc/confsync/rsync.pw"
                       : "--password-file=/usr/vorn/vornha/etc/confsync/rsync.pw";
    }
    void Answer(const std::string &query, const std::string &text) {
        WriteFile("/run/pair-tool/" + query, text);
    }

    bool package;
    StandIn tool;
    StandIn rsync;
    StandIn crmNode;
};

// How far a sending hook gets.
enum class Reach { Nothing, Status, Name, Address, Copy, Push, Message, Done };

}  // namespace

// --- the sending hooks ------------------------------------------------------------------

TEST(PairPreHooks, WhatEachBoxGivesAndRuns) {
    const struct {
        const char *name = "";
        bool check = false;    // SendHAUpgradeCheck, else SendHAUpgradePre
        bool package = false;  // the pair package installed, else the built-in software
        bool running = true;
        bool active = true;
        const char *status = "healthy\n";
        const char *remoteName = "partner\n";
        const char *address = "10.0.0.2\n";
        bool handler = true;
        int rsyncStatus = 0;
        bool crmNode = true;
        int result = 0;
        Reach reach = Reach::Done;
        const char *line = nullptr;
    } cases[] = {
        {.name = "check_pair_off",
         .check = true,
         .package = true,
         .running = false,
         .reach = Reach::Nothing},
        {.name = "pre_pair_off", .running = false, .reach = Reach::Nothing},
        {.name = "check_passive_node",
         .check = true,
         .package = true,
         .active = false,
         .reach = Reach::Nothing},
        {.name = "pre_passive_node", .active = false, .reach = Reach::Nothing},
        {.name = "check_with_package", .check = true, .package = true},
        {.name = "check_with_built_in", .check = true, .reach = Reach::Nothing},
        {.name = "pre_with_package", .package = true, .reach = Reach::Nothing},
        {.name = "pre_with_built_in"},
        {.name = "status_with_more_words",
         .check = true,
         .package = true,
         .status = "healthy degraded\nmore\n"},
        {.name = "status_degraded",
         .check = true,
         .package = true,
         .status = "degraded\n",
         .reach = Reach::Status,
         .line = "HA is not healthy(degraded), skip run pre hook"},
        {.name = "status_without_output",
         .status = "",
         .result = -1,
         .reach = Reach::Status,
         .line = "Failed to get HA status"},
        {.name = "remote_name_empty",
         .check = true,
         .package = true,
         .remoteName = "\n",
         .result = -1,
         .reach = Reach::Name,
         .line = "Failed to get remote host name"},
        {.name = "address_without_line_end", .address = "10.0.0.2"},
        {.name = "address_empty_line",
         .check = true,
         .package = true,
         .address = "\nx\n",
         .result = -1,
         .reach = Reach::Address,
         .line = "Failed to get remote drbd ip"},
        {.name = "check_handler_missing",
         .check = true,
         .package = true,
         .handler = false,
         .result = -1,
         .reach = Reach::Copy,
         .line = "Failed to recover file: /tmp/ha/handle_ais.sh"},
        {.name = "pre_handler_missing",
         .handler = false,
         .result = -1,
         .reach = Reach::Copy,
         .line = "Failed to recover file: /tmp/ha/handle_ais.sh"},
        {.name = "check_rsync_23",
         .check = true,
         .package = true,
         .rsyncStatus = 23,
         .result = -1,
         .reach = Reach::Push,
         .line = "Failed to sync the updated handle ais file to remote"},
        {.name = "pre_rsync_23",
         .rsyncStatus = 23,
         .result = -1,
         .reach = Reach::Push,
         .line = "Failed to sync the updated handle ais file to remote"},
        {.name = "crm_node_not_startable",
         .crmNode = false,
         .result = -1,
         .reach = Reach::Message,
         .line = "Failed to send ais to remote"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree("/tmp/ha");
        RemoveTree("/run/pushed");
        RemoveTree("/var/packages/HighAvailability");
        RemoveTree("/usr/vorn/vornha");
        unlink("/tmp/ha_role_active");
        PairBox box(c.package, c.running, c.active);
        box.Answer("status", c.status);
        box.Answer("remote-name", c.remoteName);
        box.Answer("remote-drbdip", c.address);
        if (!c.handler)
            unlink(box.Handler().c_str());
        StandIn rsync("/usr/bin/rsync", "", c.rsyncStatus,
                      "mkdir -p /run/pushed && cp /tmp/ha/handle_ais.sh /run/pushed/");
        if (!c.crmNode)
            WriteFile("/bin/crm_node", "#!/bin/sh\nexit 0\n", 0644);  // not executable

        SyslogCapture log;
        EXPECT_EQ(c.check ? SendHAUpgradeCheck() : SendHAUpgradePre(), c.result);

        Calls tool;
        const char *queries[] = {"--status", "--remote-name", "--remote-drbdip"};
        for (int i = 0; i < 3 && static_cast<int>(c.reach) > i; ++i)
            tool.push_back({queries[i]});
        if (c.check && c.reach >= Reach::Push)
            tool.push_back({"--send-webapi-to-remote", "VORN.Core.Upgrade", "status", "1"});
        EXPECT_EQ(Args(box.tool), tool);
        Calls pushes;
        if (c.reach >= Reach::Push)
            pushes.push_back({"--port=874", "-ltsRcp", box.PasswordOption(), kWorkingCopy,
                              "root@10.0.0.2::vornha_root"});
        EXPECT_EQ(Args(rsync), pushes);
        Calls messages;
        if (!c.check && c.reach >= Reach::Message && c.crmNode)
            messages.push_back({"--node=partner", "--mesg=UPDT_PRE"});
        if (c.crmNode) {
            EXPECT_EQ(Args(box.crmNode), messages);
        }
        if (c.line)
            ExpectInOrder(log.Messages(), {HookLine(c.line)});
        else
            EXPECT_EQ(CountMatching(log.Messages(), kAnyHookLine), 0u) << Joined(log.Messages());
        if (c.reach >= Reach::Push) {
            const std::string pushed = ReadFile(kPushed);
            EXPECT_NE(pushed, MinimalHandler(box.Tool()));
            EXPECT_EQ(RunProgram({"/bin/sh", "-n", kPushed}).status, 0);
        }
    }
}

// A second run starts again from the pristine handler: each branch once.
TEST(PairPreHooks, EachRunEditsAFreshCopy) {
    for (bool package : {true, false}) {
        SCOPED_TRACE(package ? "package" : "built-in");
        RemoveTree("/var/packages/HighAvailability");
        PairBox box(package);
        for (int run = 0; run < 2; ++run)
            ASSERT_EQ(package ? SendHAUpgradeCheck() : SendHAUpgradePre(), 0);
        const std::vector<std::string> tags =
            package ? std::vector<std::string>{"[check patch_new]", "[upg start for passive_zem]"}
                    : std::vector<std::string>{"[UPDT_PRE]"};
        const std::string pushed = ReadFile(kPushed);
        for (const std::string &tag : tags)
            EXPECT_EQ(CountMatching(Lines(pushed), ".*" + Escaped(tag) + ".*"), 1u) << pushed;
    }
}

// The working copy goes only into the pair's own directory, and never
// through what another user left in its place.
TEST(PairPreHooks, WorkingCopyOnlyInThePairsOwnDirectory) {
    const struct {
        const char *name;
        std::function<void()> plant;
        int result;
    } cases[] = {
        {"directory_is_a_link",
         [] {
             MakeDirs("/run/elsewhere");
             symlink("/run/elsewhere", "/tmp/ha");
         },
         -1},
        {"directory_of_another_user",
         [] {
             MakeDirs("/tmp/ha");
             chown("/tmp/ha", 4242, 4242);
         },
         -1},
        {"copy_is_a_link",
         [] {
             MakeDirs("/tmp/ha");
             symlink("/run/victim", kWorkingCopy.c_str());
         },
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink("/tmp/ha");
        RemoveTree("/tmp/ha");
        RemoveTree("/run/elsewhere");
        WriteFile("/run/victim", "untouched\n");
        PairBox box(true);
        unlink("/tmp/ha");
        RemoveTree("/tmp/ha");
        c.plant();
        SyslogCapture log;
        EXPECT_EQ(SendHAUpgradeCheck(), c.result);
        EXPECT_EQ(ReadFile("/run/victim"), "untouched\n");
        EXPECT_FALSE(Exists("/run/elsewhere/handle_ais.sh"));
        if (c.result != 0) {
            ExpectInOrder(log.Messages(),
                          {HookLine("Failed to recover file: /tmp/ha/handle_ais.sh")});
            EXPECT_TRUE(Args(box.rsync).empty());
        } else {
            struct stat st {};
            ASSERT_EQ(lstat(kWorkingCopy.c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
        }
    }
}

// --- the edited handler ---------------------------------------------------------------

namespace {

// The pushed handler of one installation.
std::string EditedHandler(bool package) {
    RemoveTree("/var/packages/HighAvailability");
    PairBox box(package);
    if ((package ? SendHAUpgradeCheck() : SendHAUpgradePre()) != 0)
        return "";
    return ReadFile(kPushed);
}

// Runs the pushed handler on a message file.
RunResult RunHandler(const std::string &message) {
    WriteFile("/tmp/ha/msg", message);
    WriteFile("/run/handler.log", "");
    RunOptions options;
    options.env["PATH"] = "/run/testbin:/usr/sbin:/usr/bin:/sbin:/bin";
    return RunProgram({"/bin/sh", kPushed, "/tmp/ha/msg"}, options);
}

std::vector<std::string> HandlerLog() {
    return Lines(ReadFile("/run/handler.log"));
}

}  // namespace

// Each branch sits once, whole, right before its label; all else as it was.
TEST(PairHandlerEdits, BranchInsertedOnceBeforeItsLabel) {
    const struct {
        bool package;
        const char *label;    // the pristine case pattern the branch goes before
        const char *pattern;  // the branch's own
        const char *tag;
    } cases[] = {
        {true, "    \"P_CHKREQ\")", "\"P_CHKREQ\")", "[check patch_new]"},
        {true, "    \"START   \")", "\"START   \")", "[upg start for passive_zem]"},
        {false, "    \"STRUCT  \")", "\"UPDT_PRE\")", "[UPDT_PRE]"},
    };
    for (bool package : {true, false}) {
        SCOPED_TRACE(package ? "package" : "built-in");
        const std::string edited = EditedHandler(package);
        ASSERT_FALSE(edited.empty());
        EXPECT_EQ(RunProgram({"/bin/sh", "-n", kPushed}).status, 0);
        std::vector<std::string> rest = Lines(edited);
        for (const auto &c : cases) {
            if (c.package != package)
                continue;
            SCOPED_TRACE(c.tag);
            EXPECT_EQ(CountMatching(rest, ".*" + Escaped(c.tag) + ".*"), 1u) << edited;
            const auto label = std::find(rest.begin(), rest.end(), c.label);
            ASSERT_NE(label, rest.end());
            const auto begin = std::find(rest.begin(), label, c.pattern);
            ASSERT_NE(begin, label) << edited;
            EXPECT_EQ(*(label - 1), "    ;;");
            rest.erase(begin, label);
        }
        EXPECT_EQ(rest, Lines(MinimalHandler(package ? kPackageTool : kBuiltInTool))) << edited;
    }
}

// The patch check: the response file and its digit, the size rule, the move
// to "/run/" and the deletion; the path is one word and nothing in it runs.
TEST(PairHandlerEdits, PatchCheckAnswersWithItsDigit) {
    const std::string patch = "/volume1/my patch $(touch /tmp/x).pat";
    const std::string moved = "/run/volume1/my patch $(touch /tmp/x).pat";
    const std::string allowed = "{\"data\":{\"allow_upgrade\":true}}";
    const struct {
        const char *name;
        const char *version;
        std::string reply;
        int first;  // vornupgrade --check-pat on the path as sent
        int again;  // on the moved path
        char digit;
        bool moves;
        const char *size;
        std::vector<std::string> lines;  // in the handler's log, in order
    } cases[] = {
        {"accepted", "7.0", allowed, 0, 0, '0', false, "500\n", {"[check patch_new]"}},
        {"accepted_on_6_2_2", "6.2.2", allowed, 0, 0, '0', false, "1000\n", {}},
        {"accepted_after_move",
         "7.0",
         allowed,
         1,
         0,
         '0',
         true,
         "500\n500\n",
         {"check patch failed: bad patch", "move patch and try again"}},
        {"refused_twice",
         "7.0",
         allowed,
         1,
         1,
         '3',
         true,
         "500\n500\n",
         {"check patch failed: bad patch", "move patch and try again",
          "check patch failed: bad patch", "check-pat failed: vornupgrade --check-pat fail",
          "Filesystem.*"}},
        {"no_room",
         "7.0",
         "{\"data\":{\"allow_upgrade\":false},\"error\":\"no enough volume space\"}",
         0,
         0,
         '2',
         true,
         "",
         {"ERROR: .*no enough volume space.*", "Filesystem.*", "move patch and try again",
          "check-pat failed: vornupgrade --check-pat fail"}},
        {"not_allowed",
         "7.0",
         "{\"data\":{\"allow_upgrade\":\"no\"}}",
         0,
         0,
         '1',
         true,
         "",
         {"ERROR: .*allow_upgrade.*", "move patch and try again"}},
    };
    ASSERT_FALSE(EditedHandler(true).empty());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree("/run/volume1");
        unlink("/run/size.seen");
        unlink("/run/response.seen");
        WriteFile("/etc.defaults/VERSION",
                  std::string("productversion=\"") + c.version + "\"\nbuildnumber=\"1\"\n");
        WriteFile(patch, std::string(1000, 'p'));
        StandIn webapi("/usr/vorn/bin/vornwebapi", c.reply);
        StandIn upgrade("/usr/vorn/sbin/vornupgrade", "", 0,
                        "cat /tmp/server.pat.size >> /run/size.seen\necho 'bad patch'\n"
                        "case \"$2\" in /run/*) exit " +
                            std::to_string(c.again) + ";; esac\nexit " + std::to_string(c.first));
        StandIn crmNode("/bin/crm_node", "", 0, "cp -- \"${2#--mesg=-fIlE-:}\" /run/response.seen");
        const RunResult run = RunHandler("P_CHKREQ    4321" + patch);
        EXPECT_EQ(run.status, 0) << run.err;

        EXPECT_EQ(ReadFile("/run/response.seen"), std::string("P_CHKRES\n4321\n") + c.digit);
        const Calls sent = Args(crmNode);
        ASSERT_EQ(sent.size(), 1u);
        ASSERT_EQ(sent[0].size(), 2u);
        EXPECT_EQ(sent[0][0], "--node=partner");
        EXPECT_TRUE(std::regex_match(
            sent[0][1], std::regex("--mesg=-fIlE-:/tmp/ha/\\.ha\\.patch\\.check\\.\\d+")))
            << sent[0][1];
        EXPECT_EQ(ListDir("/tmp/ha"), std::vector<std::string>{"handle_ais.sh"});
        EXPECT_FALSE(Exists("/tmp/server.pat.size"));
        EXPECT_FALSE(Exists("/tmp/x"));
        const bool kept = c.digit == '0';
        EXPECT_EQ(Exists(patch), kept && !c.moves);
        EXPECT_EQ(Exists(moved), kept && c.moves);

        Calls checks;
        if (std::string(c.reply) == allowed) {
            checks.push_back({"--check-pat", patch});
            if (c.moves)
                checks.push_back({"--check-pat", moved});
        }
        EXPECT_EQ(Args(upgrade), checks);
        if (Exists("/run/size.seen") || *c.size) {
            EXPECT_EQ(ReadFile("/run/size.seen"), c.size);
        }
        const Calls asked(c.moves ? 2 : 1,
                          {"--exec", "api=VORN.Core.Upgrade", "method=status", "version=1"});
        EXPECT_EQ(Args(webapi), asked);
        std::vector<std::string> patterns;
        for (const std::string &line : c.lines)
            patterns.push_back(line.find(".*") == std::string::npos ? Escaped(line) : line);
        ExpectInOrder(HandlerLog(), patterns);
        EXPECT_EQ(CountMatching(HandlerLog(), "own patch check"), 0u);
    }
}

// The passive start: a new package build starts at once; an older one marks
// the role, picks the patch and starts, or installs it from "/run/", or unbinds.
TEST(PairHandlerEdits, StartOfThePassiveNode) {
    const struct {
        const char *name;
        const char *version;  // of the pair package
        const char *conf;     // "/tmp/.ha.conf", "link" for a link to it
        const char *product;
        const char *patch;  // present at the start, or null
        int upgrade;        // vornupgrade --patch
        Calls tool;
        Calls upgrades;
        bool marksRole;
        bool constraintKept;
        const char *line;
    } cases[] = {
        {"new_package_build",
         "2.1.0-0557",
         "is_hybrid=\"true\"\n",
         "6.2",
         "/upd@te_passv.pat",
         0,
         {{"--upg-start-passive"}},
         {},
         false,
         true,
         nullptr},
        {"hybrid_patch_present",
         "2.0.0-0556",
         "is_hybrid=\"true\"\n",
         "7.0",
         "/upd@te_passv.pat",
         0,
         {{"--upg-start-passive"}},
         {},
         true,
         true,
         "upgrade passive by modified ais"},
        {"plain_patch_from_run",
         "2.0.0-0500",
         "",
         "6.2",
         nullptr,
         0,
         {},
         {{"--patch", "/run/user@example.com"}},
         true,
         false,
         "upgrade passive by modified ais"},
        {"hybrid_patch_absent_unbinds",
         "2.0.0-0500",
         "is_hybrid=\"true\"\n",
         "7.0",
         "/user@example.com",
         1,
         {{"--unbind-local"}},
         {{"--patch", "/run/upd@te_passv.pat"}},
         true,
         true,
         "ERROR: fail to vornupgrade --patch /run/upd@te_passv.pat"},
        {"hybrid_only_by_a_link",
         "2.0.0-0500",
         "link",
         "7.0",
         "/user@example.com",
         0,
         {{"--upg-start-passive"}},
         {},
         true,
         true,
         "upgrade passive by modified ais"},
    };
    ASSERT_FALSE(EditedHandler(true).empty());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink("/upd@te_passv.pat");
        unlink("/user@example.com");
        unlink("/tmp/.ha.conf");
        WriteFile(kPackageInfo, std::string("version=\"") + c.version + "\"\n");
        WriteFile("/etc.defaults/VERSION", std::string("productversion=\"") + c.product + "\"\n");
        WriteFile("/var/lib/ha/ha.upg", "role=\"active\"\nother=1\n");
        WriteFile("/var/lib/ha/upg.passive.constraint", "");
        if (std::string(c.conf) == "link") {
            WriteFile("/run/conf", "is_hybrid=\"true\"\n");
            symlink("/run/conf", "/tmp/.ha.conf");
        } else {
            WriteFile("/tmp/.ha.conf", c.conf);
        }
        if (c.patch)
            WriteFile(c.patch, "patch");
        StandIn initctl("/sbin/initctl");
        StandIn tool(kPackageTool);
        StandIn upgrade("/usr/vorn/sbin/vornupgrade", "", c.upgrade);
        const RunResult run = RunHandler("START   ");
        EXPECT_EQ(run.status, 0) << run.err;

        EXPECT_EQ(Args(initctl), (Calls{{"stop", "pkg-vornha-upgrade-passive-prestart"}}));
        EXPECT_EQ(Args(tool), c.tool);
        EXPECT_EQ(Args(upgrade), c.upgrades);
        EXPECT_EQ(ReadFile("/var/lib/ha/ha.upg"),
                  c.marksRole ? "role=\"passive\"\n" : "role=\"active\"\nother=1\n");
        EXPECT_EQ(Exists("/var/lib/ha/upg.passive.constraint"), c.constraintKept);
        std::vector<std::string> patterns = {Escaped("[upg start for passive_zem]")};
        if (c.line)
            patterns.push_back(Escaped(c.line));
        ExpectInOrder(HandlerLog(), patterns);
        EXPECT_EQ(CountMatching(HandlerLog(), "own start"), 0u);
    }
}

// UPDT_PRE: once a second until the patch is there and this node is standby
// (its name as a whole word), then the busy marker kept away until online.
TEST(PairHandlerEdits, UpdatePreWaitsForStandbyThenOnline) {
    ASSERT_FALSE(EditedHandler(false).empty());
    WriteFile("/run/crm.status", "Node box10: standby\nOnline: [ box1 box10 ]\n");
    WriteFile("/tmp/ha/ha_remote_busy", "");
    StandIn tool(kBuiltInTool, "box1\n");
    StandIn crm("/bin/crm", "", 0, "cat /run/crm.status");
    // The first pause brings the patch, the second this node's standby line.
    StandIn sleep("/run/testbin/sleep", "", 0,
                  "n=$(cat /run/sleeps 2>/dev/null); n=$((n + 1)); echo $n > /run/sleeps\n"
                  "[ $n = 1 ] && : > /user@example.com\n"
                  "[ $n = 2 ] && echo 'Node box1: standby' >> /run/crm.status\n"
                  "[ $n = 5 ] && : > /tmp/ha/ha_remote_busy\n"
                  "[ $n -gt 30 ] && kill $PPID\n"
                  ":");
    const RunResult run = RunHandler("UPDT_PRE");
    EXPECT_EQ(run.status, 0) << run.err;
    // Two passes before standby, then nine pauses and the check on the tenth.
    EXPECT_EQ(Args(sleep), Calls(11, {"1"}));
    EXPECT_EQ(Args(crm), Calls(3, {"status"}));
    EXPECT_EQ(Args(tool), (Calls{{"--local-name"}}));
    EXPECT_FALSE(Exists("/tmp/ha/ha_remote_busy"));
    ExpectInOrder(HandlerLog(), {Escaped("[UPDT_PRE]")});
    EXPECT_EQ(CountMatching(HandlerLog(), "own struct|unknown type"), 0u);
}

// --- the partner's disk information -----------------------------------------------------

TEST(CopyHARemoteDiskInfo, CopiesOnlyTheSystemsOwnFileWhileThePairRuns) {
    const struct {
        const char *name;
        bool running;
        const char *source;  // "file", "link" or "none"
        bool copied;
        bool line;
    } cases[] = {
        {"copied", true, "file", true, false},
        {"source_missing", true, "none", false, true},
        {"source_is_a_link", true, "link", false, true},
        {"pair_off", false, "file", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree("/tmp/ha");
        RemoveTree("/var/lib/ha");
        MakeDirs("/tmp/ha");
        MakeDirs("/var/lib/ha");
        SetPairRunning(c.running);
        WriteFile("/run/secret", "secret\n");
        if (std::string(c.source) == "file")
            WriteFile("/tmp/ha/info_hd.remote", "disk info\n");
        else if (std::string(c.source) == "link")
            symlink("/run/secret", "/tmp/ha/info_hd.remote");
        SyslogCapture log;
        EXPECT_EQ(CopyHARemoteDiskInfo(), 0);
        EXPECT_EQ(Exists("/var/lib/ha/info_hd.remote"), c.copied);
        if (c.copied) {
            EXPECT_EQ(ReadFile("/var/lib/ha/info_hd.remote"), "disk info\n");
        }
        EXPECT_EQ(CountMatching(log.Messages(), HookLine("Failed to copy /tmp/ha/info_hd.remote")),
                  c.line ? 1u : 0u)
            << Joined(log.Messages());
    }
}

// --- reading a child's output -------------------------------------------------------------

TEST(UPDTReadPipe, WholeOutputAroundTheBlockSize) {
    for (size_t size : {0u, 1u, 1023u, 1024u, 1025u, 3000u}) {
        SCOPED_TRACE(size);
        std::string text;
        for (size_t i = 0; i < size; ++i)
            text += static_cast<char>('a' + i % 26);
        WriteFile("/run/output", text);
        FILE *pipe = VLIBCPopen("/bin/cat", "r", "/run/output", nullptr);
        ASSERT_NE(pipe, nullptr);
        char *out = nullptr;
        EXPECT_EQ(UPDTReadPipe(pipe, &out), size + 1);
        VLIBCPclose(pipe);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::string(out), text);
        std::free(out);
    }
}

TEST(UPDTReadPipe, BadArgumentsAndReadErrors) {
    SyslogCapture log;
    char *out = nullptr;
    EXPECT_EQ(UPDTReadPipe(nullptr, &out), 0u);
    EXPECT_EQ(out, nullptr);
    WriteFile("/run/output", "text");
    FILE *file = std::fopen("/run/output", "r");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(UPDTReadPipe(file, nullptr), 0u);
    char kept[] = "kept";
    out = kept;
    EXPECT_EQ(UPDTReadPipe(file, &out), 0u);
    EXPECT_EQ(out, kept);
    std::fclose(file);
    // A stream open only for writing cannot be read.
    FILE *writer = std::fopen("/run/output", "w");
    ASSERT_NE(writer, nullptr);
    out = nullptr;
    EXPECT_EQ(UPDTReadPipe(writer, &out), 0u);
    EXPECT_EQ(out, nullptr);
    std::fclose(writer);
    ExpectInOrder(log.Messages(),
                  {HookLine("Bad parameters"), HookLine("Bad parameters"),
                   HookLine("Bad parameters"), HookLine("Can't read from pipe: ") + ".*"});
}
