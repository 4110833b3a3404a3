// The updater program run as the appliance's tooling runs it: a copy of the
// built program inside a patch directory, on a simulated box.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "appliance.h"
#include "boot_device.h"
#include "log_match.h"
#include "program_run.h"
#include "tool_calls.h"
#include "updater_box.h"
#include "updater_reports.h"

using namespace vorn::test;

namespace {

const std::string kPatchDir = "/volume1/upd@te";
const std::string kBackup = "/volume1/vornb@ckup";
const std::string kStart = "/work/start";

const char *const kStartLine = "Start of the update...";

// A box and a patch that skips the flash stage: with -g nothing else of the
// sequence touches the box, so the run reaches its end.
void MakeBoxAndPatch(const BoxFacts &box = {}) {
    ForgetLastRun();
    WriteBox(box);
    MakePatch(kPatchDir);
    WriteFile(kPatchDir + "/noflashupdate", "");
    MakeDirs(kStart);
}

std::vector<std::string> WithProgram(const std::string &program,
                                     const std::vector<std::string> &args) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The program without the capabilities that let root pass permission bits,
// so that directory modes hold for it.
std::vector<std::string> WithoutDacOverride(const std::vector<std::string> &argv) {
    std::vector<std::string> out{"/usr/bin/setpriv", "--inh-caps=-dac_override,-dac_read_search",
                                 "--bounding-set=-dac_override,-dac_read_search"};
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

}  // namespace

TEST(CommandLine, ArgumentsToOutcome) {
    const std::string longPath = "/volume1/" + std::string(23, 'x');  // 32 characters
    const struct Case {
        const char *name;
        std::vector<std::string> args;
        int status;
        std::optional<std::string> progress;
        std::vector<std::string> syslog = {};  // in this order
        std::vector<std::string> updateLog = {};
        std::vector<std::string> absent = {};  // no syslog message matches
        bool installed = true;
    } cases[] = {
        {"help", {"-h"}, 0, std::nullopt, {DriverLine("Start of the updater...")}, {kStartLine}},
        {"help stops the parsing",
         {"-h", "-c"},
         0,
         std::nullopt,
         {},
         {kStartLine},
         {"invalid option"}},
        {"unknown letter",
         {"-c"},
         255,
         "A:-21:",
         {DriverLine("Start of the updater..."), DriverLine("updater: invalid option [c]")},
         {kStartLine}},
        {"option without its argument",
         {"-g", "-v"},
         255,
         "A:-21:",
         {DriverLine("updater: invalid option [v]")},
         {kStartLine}},
        {"-k with another word",
         {"-k", "both"},
         255,
         "A:-21:",
         {DriverLine("updater: invalid option for -k [pre/post]")},
         {kStartLine}},
        // -b takes the second word, here "-b" itself, though the directory exists.
        {"-g -b dir",
         {"-g", "-b", kPatchDir},
         3,
         std::nullopt,
         {DriverLine("fail to chdir, errno = 2, No such file or directory")},
         {kStartLine}},
        {"-b first stops the parsing",
         {"-b", "/nonexistent", "-c"},
         3,
         std::nullopt,
         {DriverLine("fail to chdir, errno = 2, No such file or directory")},
         {kStartLine},
         {"invalid option"}},
        {"-f first stops the parsing",
         {"-f", "/nonexistent", "-c"},
         3,
         std::nullopt,
         {DriverLine("fail to chdir, errno = 2, No such file or directory")},
         {kStartLine},
         {"invalid option"}},
        {"-d on an installed system",
         {"-d", kPatchDir},
         255,
         std::nullopt,
         {DriverLine("Bad parameters: is network install: 0")},
         {kStartLine},
         {"mount"}},
        {"-d during a network install, no system partition",
         {"-d", kPatchDir},
         5,
         std::nullopt,
         {DriverLine("fail to mount root partition at /tmpRoot")},
         {kStartLine},
         {},
         false},
        {"-d longer than its buffer",
         {"-d", longPath},
         255,
         "A:-21:",
         {DriverLine("updater: argument of -d is too long [" + longPath + "]")},
         {kStartLine},
         {},
         false},
        {"-v longer than its buffer",
         {"-g", "-v", longPath},
         255,
         "A:-21:",
         {DriverLine("updater: argument of -v is too long [" + longPath + "]")},
         {kStartLine}},
        {"-a without a recovery patch",
         {"-a", "/mnt"},
         255,
         std::nullopt,
         {DriverLine("fail to verify recover patch at /mnt/.vorn/patch")},
         {kStartLine}},
        {"group update to its end",
         {"-g"},
         0,
         "R:0:",
         {DriverLine("Start of the updater..."), DriverLine("==== Skip flash update ===="),
          DriverLine("==== Finish updater post-action ===="), DriverLine(kDone)},
         {kStartLine, kDone},
         {"Failed to accomplish"}},
        {"-s ends with S", {"-g", "-s"}, 0, "S:0:", {DriverLine(kDone)}, {kStartLine, kDone}},
        {"-p during a network install upgrades",
         {"-g", "-p"},
         0,
         "R:0:",
         {DriverLine(kDone)},
         {kStartLine, kDone},
         {},
         false},
        {"-k pre during a network install upgrades",
         {"-g", "-k", "pre"},
         0,
         "R:0:",
         {DriverLine(kDone)},
         {kStartLine, kDone},
         {},
         false},
        {"-k post during a network install upgrades",
         {"-g", "-k", "post"},
         0,
         "R:0:",
         {DriverLine(kDone)},
         {kStartLine, kDone},
         {},
         false},
        {"-p on an installed system",
         {"-g", "-p"},
         62,
         std::nullopt,
         {},
         {kStartLine},
         {"Congratulations"}},
        {"-k pre on an installed system",
         {"-g", "-k", "pre"},
         0,
         std::nullopt,
         {},
         {kStartLine},
         {"Congratulations"}},
        {"-k post on an installed system",
         {"-g", "-k", "post"},
         0,
         std::nullopt,
         {},
         {kStartLine},
         {"Congratulations"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BoxFacts box;
        box.installed = c.installed;
        MakeBoxAndPatch(box);
        SyslogCapture log;
        RunOptions options;
        options.cwd = kStart;
        RunResult r = RunLogged(WithProgram(kPatchDir + "/updater", c.args), log, options);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(ProgressLine(), c.progress);
        const std::vector<std::string> messages = log.Messages();
        ExpectInOrder(messages, c.syslog);
        for (const std::string &pattern : c.absent)
            EXPECT_FALSE(AnyMatch(messages, pattern)) << pattern << " in\n" << Joined(messages);
        EXPECT_EQ(UpdateLogTexts(), c.updateLog);
    }
}

TEST(CommandLine, HelpPrintsBannerAndUsage) {
    MakeBoxAndPatch();
    RunResult r = RunProgram({kPatchDir + "/updater", "-h"});
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 10u) << r.out;
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("updater " VORN_UPDATER_VERSION
                                                      ", copyright \\(c\\) \\d{4} the updater "
                                                      "authors\\. All rights reserved\\.")))
        << lines[0];
    const std::vector<std::string> usage(lines.begin() + 1, lines.end());
    EXPECT_EQ(usage, (std::vector<std::string>{
                         "updater [-h] [[-g][-v vol][-x]] [-d vol] [-a] [-k type]",
                         " -g: for group update",
                         " -v: specify an avaible volume for upgrade task.",
                         " -x: decompress hda1.tgz to VornUpgrade.tar, default to mv hda1.tgz to "
                         "VornUpgrade.tar.gz",
                         " -d: specify an upd@ter path and check version of system on disk.",
                         " -a: check the recover patch is available or not.",
                         " -k: execute pre/post hook",
                         " -f: update factory partition.",
                         " -b: update bios.",
                     }));
}

// The patch's manufacturing tool is given the patch directory and the target
// volume: a program name without a directory finds the patch on the target
// volume, and -g on an eMMC-boot box targets "/tmp" unless a later -v says otherwise.
TEST(CommandLine, PatchDirectoryAndTargetVolume) {
    const struct {
        std::vector<std::string> args;
        std::string conf;
        std::string volume;
    } cases[] = {
        {{"-g"}, "", "/volume1"},
        {{"-g", "-v", "/volume2"}, "", "/volume2"},
        {{"-g"}, "support_emmc_boot=\"yes\"\n", "/tmp"},
        {{"-g"}, "support_emmc_boot=YES\n", "/tmp"},
        {{"-g"}, "support_emmc_boot=no\n", "/volume1"},
        {{"-g", "-v", "/volume2"}, "support_emmc_boot=yes\n", "/volume2"},
        {{"-v", "/volume2", "-g"}, "support_emmc_boot=yes\n", "/tmp"},
        {{"-g", "-r", "/volume3"}, "", "/volume3"},
    };
    const std::string bin = "/work/bin";
    MakeDirs(bin);
    WriteFile(bin + "/updater", ReadFile(BuiltProgram("updater")), 0755);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.volume + " " + c.conf);
        BoxFacts box;
        box.conf = c.conf;
        ForgetLastRun();
        WriteBox(box);
        const std::string patch = c.volume + "/upd@te";
        WriteFile(patch + "/VERSION", PatchVersionText());
        WriteFile(patch + "/noflashupdate", "");
        StandIn manutil(patch + "/updater_manutil");
        SyslogCapture log;
        RunOptions options;
        options.cwd = bin;
        RunResult r = RunLogged(WithProgram("updater", c.args), log, options);
        EXPECT_EQ(r.status, 0) << Joined(log.Messages());
        EXPECT_EQ(manutil.Calls(),
                  (std::vector<std::vector<std::string>>{{manutil.Path(), patch, c.volume}}));
        ExpectInOrder(log.Messages(), {DriverLine("updater_manutil exist, execute updater_manutil"),
                                       DriverLine(kDone)});
        RemoveTree(patch);
    }
}

TEST(ExitPath, FailureIsReportedEverywhereAndTheRunEndsWhereItBegan) {
    MakeBoxAndPatch();
    MakeDirs(kBackup);
    // No patch on the target volume for a program named without a directory.
    RemoveTree(kPatchDir);
    WriteFile(kStart + "/updater", ReadFile(BuiltProgram("updater")), 0755);
    SyslogCapture log;
    RunOptions options;
    options.cwd = kStart;
    ExitView end = RunToExit({"updater"}, log, options);

    EXPECT_EQ(end.status, 3);
    EXPECT_EQ(ProgressLine(), "A:-3:");
    ExpectInOrder(log.Messages(),
                  {DriverLine("fail to chdir, errno = 2, No such file or directory"),
                   DriverLine("No need to reset reason for v.25556 "),
                   DriverLine("Failed to accomplish the update! (errno = 3)")});
    EXPECT_EQ(UpdateLogTexts(), (std::vector<std::string>{
                                    kStartLine, "Failed to accomplish the update! (errno = 3)"}));
    EXPECT_EQ(end.cwd, kStart);
    // Only a failure that passes the rollback decision removes the backup.
    EXPECT_TRUE(Exists(kBackup));
}

TEST(ExitPath, SuccessRemovesTheBackupAndLeavesNoDirectoryOpen) {
    MakeBoxAndPatch();
    WriteFile(kBackup + "/zImage", "old kernel");
    SyslogCapture log;
    RunOptions options;
    options.cwd = kStart;
    ExitView end = RunToExit({kPatchDir + "/updater", "-g"}, log, options);

    EXPECT_EQ(end.status, 0) << Joined(log.Messages());
    EXPECT_EQ(ProgressLine(), "R:0:");
    EXPECT_FALSE(Exists(kBackup));
    EXPECT_EQ(end.cwd, kStart);
    for (const std::string &fd : end.fds) {
        struct stat st {};
        EXPECT_FALSE(stat(fd.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << "open at exit: " << fd;
    }
    EXPECT_FALSE(AnyMatch(log.Messages(), "reset reason|Failed to accomplish"));
}

// Permission bits that root passes hold once the program runs without those
// capabilities: the starting directory cannot be read (1), or can no longer
// be entered when the run ends (2, set by the manufacturing tool meanwhile).
TEST(ExitPath, StartingDirectoryUnusable) {
    const struct {
        const char *name;
        mode_t mode;         // of the starting directory at the start
        std::string during;  // what the manufacturing tool does to it
        int status;
        std::string progress;
        std::string reason;
    } cases[] = {
        {"unreadable at the start", 0300, "", 1,
         "A:-1:", "fail to open current directory. errno=13, Permission denied"},
        {"closed while the run went on", 0755, "chmod 0600 " + kStart, 2,
         "R:-2:", "fail to chdir, errno = 13, Permission denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MakeBoxAndPatch();
        chmod(kStart.c_str(), c.mode);
        StandIn manutil(kPatchDir + "/updater_manutil", "", 0, c.during);
        SyslogCapture log;
        RunOptions options;
        options.cwd = kStart;
        RunResult r = RunLogged(WithoutDacOverride({kPatchDir + "/updater", "-g"}), log, options);
        chmod(kStart.c_str(), 0755);

        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(ProgressLine(), c.progress);
        const std::string failed =
            "Failed to accomplish the update! (errno = " + std::to_string(c.status) + ")";
        ExpectInOrder(log.Messages(), {DriverLine(c.reason), DriverLine(failed)});
        EXPECT_EQ(UpdateLogTexts().back(), failed);
    }
}

// The upgrade reason of the package services is reset only after a failed
// run of the build that sets it.
TEST(ExitPath, UpgradeReasonResetOnlyForItsBuild) {
    const struct {
        std::string build;
        bool fail;
        std::string line;  // empty: no line about the reason
    } cases[] = {
        {"7135", true, "Start reset reason for v.7135 "},
        {"25556", true, "No need to reset reason for v.25556 "},
        {"71350", true, "No need to reset reason for v.71350 "},
        {"7135", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.build);
        BoxFacts box;
        box.buildnumber = c.build;
        MakeBoxAndPatch(box);
        if (c.fail)
            RemoveTree(kPatchDir + "/VERSION");
        SyslogCapture log;
        // A small update needs the patch's VERSION.
        RunResult r = RunLogged({kPatchDir + "/updater", "-r", "/volume1"}, log);
        EXPECT_EQ(r.status, c.fail ? 12 : 0);
        const std::vector<std::string> messages = log.Messages();
        if (c.line.empty()) {
            EXPECT_FALSE(AnyMatch(messages, "reset reason")) << Joined(messages);
        } else {
            ExpectInOrder(messages,
                          {DriverLine("fail to analyze smallupdate Unique"), DriverLine(c.line)});
        }
    }
}

TEST(SmallUpdate, UniqueKeyAndCopies) {
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string boxConf;  // vorninfo.conf after its "unique" line
        std::string boxUnique = "vorn_x86_v1000";
        std::optional<std::string> patchVersion;  // none: the default patch
        int status;
        std::string progress;
        std::vector<std::string> syslog;
        bool toolReplaced = true;  // the volume's old firmware tool is gone
    } cases[] = {
        {"same model",
         {"-r", "/volume1"},
         "",
         "vorn_x86_v1000",
         std::nullopt,
         0,
         "R:0:",
         {DriverLine(kDone)}},
        {"same model, other letter case",
         {"-r", "/volume1"},
         "",
         "VORN_X86_v1000",
         std::nullopt,
         0,
         "R:0:",
         {DriverLine(kDone)}},
        {"other model",
         {"-r", "/volume1"},
         "",
         "vorn_arm_v2000",
         std::nullopt,
         12,
         "A:-12:",
         {DriverLine("Org Unique = [vorn_arm_v2000], New Unique=[vorn_x86_v1000]"),
          DriverLine("fail to analyze smallupdate Unique")},
         false},
        {"empty VERSION",
         {"-r", "/volume1"},
         "",
         "vorn_x86_v1000",
         "",
         12,
         "A:-12:",
         {DriverLine("the file [/volume1/upd@te/VERSION] is not exist"),
          DriverLine("fail to analyze smallupdate Unique")},
         false},
        {"VERSION without unique",
         {"-r", "/volume1"},
         "",
         "vorn_x86_v1000",
         "majorversion=7\n",
         12,
         "A:-12:",
         {DriverLine("Fail to Read Patch Unique"),
          DriverLine("fail to analyze smallupdate Unique")},
         false},
        {"migration copy fails on a dual-head box",
         {"-r", "/volume1", "-i"},
         "support_dual_head=yes\n",
         "vorn_x86_v1000",
         std::nullopt,
         61,
         "C:-61:",
         {DriverLine("Failed to backup image"),
          DriverLine("Failed to accomplish the update! (errno = 61)")},
         false},
        {"migration copy fails on a single-head box",
         {"-r", "/volume1", "-i"},
         "support_dual_head=no\n",
         "vorn_x86_v1000",
         std::nullopt,
         0,
         "R:0:",
         {DriverLine(kDone)}},
        {"small group update",
         {"-g", "-r", "/volume1"},
         "",
         "vorn_x86_v1000",
         std::nullopt,
         0,
         "R:0:",
         {DriverLine(kDone)}},
        {"group update",
         {"-g"},
         "",
         "vorn_x86_v1000",
         std::nullopt,
         0,
         "R:0:",
         {DriverLine(kDone)},
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BoxFacts box;
        box.unique = c.boxUnique;
        box.conf = c.boxConf;
        MakeBoxAndPatch(box);
        if (c.patchVersion)
            WriteFile(kPatchDir + "/VERSION", *c.patchVersion);
        WriteFile(kPatchDir + "/sas_fw_upgrade_tool/fw.bin", "new firmware");
        WriteFile("/volume1/sas_fw_upgrade_tool/old.bin", "old firmware");
        MakeDirs(kBackup);
        SyslogCapture log;
        RunResult r = RunLogged(WithProgram(kPatchDir + "/updater", c.args), log);

        EXPECT_EQ(r.status, c.status) << Joined(log.Messages());
        EXPECT_EQ(ProgressLine(), c.progress);
        ExpectInOrder(log.Messages(), c.syslog);
        EXPECT_EQ(!Exists("/volume1/sas_fw_upgrade_tool/old.bin"), c.toolReplaced);
        // Success and the migration failure pass the backup removal; the
        // analysis failures do not.
        EXPECT_EQ(Exists(kBackup), c.status == 12);
        RemoveTree("/volume1/sas_fw_upgrade_tool");
    }
}

// Systems up to build 5873 dump their database before they go: a script of
// fixed text, made afresh, run with the shell and removed again.
TEST(FinalStage, DatabaseDumpOfOldBuilds) {
    const std::string script = "/tmp/.@DDPGDUMP.sh";
    const std::string rc = "/usr/vorn/etc.defaults/rc.sysv/";
    const struct {
        const char *name;
        std::string build;
        bool s20;            // the start script of the newer layout is there
        int stopStatus = 0;  // of the start script's "stop"
        bool dumped = true;
    } cases[] = {
        {"old build", "5800", true},
        {"last build that dumps", "5873", true},
        {"older layout of the start script", "5800", false},
        {"start script fails to stop", "5800", true, 1},
        {"newer build", "5874", true, 0, false},
        {"build number unknown", "", true, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        BoxFacts box;
        box.buildnumber = c.build;
        MakeBoxAndPatch(box);
        if (c.build.empty())
            WriteFile("/etc.defaults/VERSION", "majorversion=6\nminorversion=2\n");
        RemoveTree("/usr/vorn/etc.defaults");
        RemoveTree("/var/services");
        RemoveTree("/volume1/@database");
        MakeDirs("/volume1/@database/pgsql");
        MakeDirs("/var/services");
        ASSERT_EQ(symlink("/volume1/@database/pgsql", "/var/services/pgsql"), 0);
        const std::string start = rc + (c.s20 ? "S20pgsql.sh" : "pgsql.sh");
        // Fails the run of the script when "stop" fails, as the last command.
        StandIn pgsql(start, "", 0, "[ \"$1\" = stop ] && exit " + std::to_string(c.stopStatus));
        StandIn dumpall("/usr/bin/pg_dumpall", "dumped\n", 0,
                        "stat -c %a " + script + " > /tmp/script.mode");
        // Someone's link at the script's name is removed, not followed.
        WriteFile("/etc/victim", "keep\n");
        ASSERT_EQ(symlink("/etc/victim", script.c_str()), 0);

        SyslogCapture log;
        RunResult r = RunLogged({kPatchDir + "/updater", "-g"}, log);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(ProgressLine(), "R:0:");
        EXPECT_FALSE(Exists(script));
        EXPECT_EQ(ReadFile("/etc/victim"), "keep\n");
        const std::vector<std::string> messages = log.Messages();
        if (!c.dumped) {
            EXPECT_TRUE(pgsql.Calls().empty());
            EXPECT_TRUE(dumpall.Calls().empty());
            if (c.build.empty()) {
                ExpectInOrder(messages,
                              {DriverLine("Failed to get build number"),
                               DriverLine("Failed to dump pgsql database."), DriverLine(kDone)});
            } else {
                EXPECT_FALSE(AnyMatch(messages, "ump|build number")) << Joined(messages);
            }
            continue;
        }
        EXPECT_EQ(pgsql.Calls(),
                  (std::vector<std::vector<std::string>>{{start, "start"}, {start, "stop"}}));
        EXPECT_EQ(dumpall.Calls(),
                  (std::vector<std::vector<std::string>>{
                      {"/usr/bin/pg_dumpall", "-U", "postgres", "--disable-triggers", "-f",
                       "/volume1/@database/pgsql/pgsql-32bit.sql"}}));
        EXPECT_EQ(ReadFile("/volume1/@database/pgsql/pg_upgrade_dump.log"), "dumped\n");
        EXPECT_EQ(ReadFile("/tmp/script.mode"), "700\n");
        if (c.stopStatus != 0) {
            ExpectInOrder(messages,
                          {DriverLine("failed to dump database[") + ".*",
                           DriverLine("Failed to dump pgsql database."), DriverLine(kDone)});
        } else {
            EXPECT_FALSE(AnyMatch(messages, "ump")) << Joined(messages);
        }
        unlink("/tmp/script.mode");
    }
}

// The network-install environment turns off the disks' NCQ first when its
// script is there; an installed system never runs it.
TEST(StartUp, NcqScriptOfTheNetworkInstall) {
    const std::string ncq = "/usr/vorn/etc/rc.d/J30DisableNCQ.sh";
    const struct {
        bool installed;
        int scriptStatus;
        bool ran;
        bool done;
    } cases[] = {
        {false, 0, true, true},
        {false, 1, true, false},
        {true, 0, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.installed) + " " + std::to_string(c.scriptStatus));
        BoxFacts box;
        box.installed = c.installed;
        MakeBoxAndPatch(box);
        StandIn script(ncq, "", c.scriptStatus);
        SyslogCapture log;
        RunLogged({kPatchDir + "/updater", "-a", "/mnt"}, log);
        EXPECT_EQ(script.Calls(), c.ran ? std::vector<std::vector<std::string>>{{ncq}}
                                        : std::vector<std::vector<std::string>>{});
        EXPECT_EQ(AnyMatch(log.Messages(), DriverLine("Disable NCQ done")), c.done);
    }
}

// The boot files a patch must carry, the hardware version that the factory
// step reads, and the module tools that the BIOS step runs (never the
// host's), for runs that reach the flash stage.
void MakeBootFiles(const std::string &patch, ToolCalls &tools) {
    for (const char *name : {"zImage", "rd.gz", "grub_cksum.vorn"})
        WriteFile(patch + "/" + name, std::string("new ") + name);
    SetKernelEntry("vorn_hw_version", "VS960-j2\n");
    tools.Add("/sbin/insmod", {});
    tools.Add("/sbin/rmmod", {});
}

// The patch's boot-loader script runs before the boot partition is updated.
// A relative program path with a directory part still finds the patch again
// for the flash stage.
TEST(FlashStage, BootLoaderScriptBeforeTheBootPartition) {
    const struct {
        std::vector<std::string> args;
        bool script;
        std::vector<std::string> scriptArgs;
    } cases[] = {
        {{"-g", "-r", "/volume1"}, true, {"uboot_do_upd.sh", "-g"}},
        {{"-r", "/volume1", "-s"}, false, {}},
    };
    BootDevice device;
    ToolCalls tools;
    for (const auto &c : cases) {
        MakeBoxAndPatch();
        unlink((kPatchDir + "/noflashupdate").c_str());
        const std::string patch = kStart + "/upd";
        MakePatch(patch);
        MakeBootFiles(patch, tools);
        std::optional<StandIn> uboot;
        if (c.script)
            uboot.emplace(patch + "/uboot_do_upd.sh", "", 3, "pwd > /tmp/uboot.cwd");
        SyslogCapture log;
        RunOptions options;
        options.cwd = kStart;
        ExitView end = RunToExit(WithProgram("upd/updater", c.args), log, options);

        const std::vector<std::string> messages = log.Messages();
        // The script's own exit status does not count.
        EXPECT_EQ(end.status, 0) << Joined(messages);
        EXPECT_EQ(end.cwd, kStart);
        EXPECT_EQ(device.Files(BootDevice::kBoot).at("zImage"), "new zImage");
        if (c.script) {
            EXPECT_EQ(uboot->Calls(), std::vector<std::vector<std::string>>{c.scriptArgs});
            EXPECT_EQ(ReadFile("/tmp/uboot.cwd"), patch + "\n");
            ExpectInOrder(messages,
                          {DriverLine("==== Start flash update ===="),
                           DriverLine("The VornBoot partitions exist."),
                           DriverLine("file [zImage] is being copied to [/tmp/bootmnt]"),
                           DriverLine("==== Finish flash update ===="), DriverLine(kDone)});
        } else {
            ExpectInOrder(
                messages,
                {DriverLine("==== Start flash update ===="), DriverLine("This is X86 platform"),
                 "updater\\.cpp:\\d+ VORNRedBootUpdCheckAndApply\\(\\d+\\): Skip "
                 "bootloader update, no uboot_do_upd\\.sh exists",
                 DriverLine("file [zImage] is being copied to [/tmp/bootmnt]"),
                 DriverLine("==== Finish flash update ===="), DriverLine(kDone)});
        }
        EXPECT_EQ(ProgressLine(), c.script ? "R:0:" : "S:0:");
        RemoveTree(patch);
    }
}

// Once the flash stage has run, a failure of the copy stage goes through the
// rollback; a boot partition that cannot be mounted for it keeps the backup.
TEST(FlashStage, RollbackWithoutItsBootPartitionKeepsTheBackup) {
    BoxFacts box;
    box.conf = "support_dual_head=yes\n";
    MakeBoxAndPatch(box);
    unlink((kPatchDir + "/noflashupdate").c_str());
    BootDevice device;
    device.Put(BootDevice::kBoot,
               {{"zImage", "old kernel"}, {"rd.gz", "old ramdisk"}, {"grub_cksum.vorn", "old"}});
    ToolCalls tools;
    MakeBootFiles(kPatchDir, tools);
    // The last tool of the flash stage takes the boot partition away.
    StandIn rmmod("/sbin/rmmod", "", 0, "rm -f /dev/vornboot2");
    SyslogCapture log;
    RunResult r = RunLogged({kPatchDir + "/updater", "-r", "/volume1", "-i"}, log);

    EXPECT_EQ(r.status, 61);
    EXPECT_EQ(ProgressLine(), "C:-61:");
    ExpectInOrder(
        log.Messages(),
        {DriverLine("==== Start flash update ===="), DriverLine("==== Finish flash update ===="),
         DriverLine("Failed to backup image"), DriverLine("fail to rollback flash (mount)"),
         DriverLine("Failed to accomplish the update! (errno = 61)")});
    EXPECT_EQ(ReadFile(kBackup + "/zImage"), "old kernel");
}

// A running virtual-machine cluster is prepared before anything else runs;
// its answer decides whether the upgrade goes on.
TEST(ClusterGuard, PreparationDecidesWhetherTheUpgradeGoesOn) {
    const std::string prepare = "/usr/vorn/bin/vorncccupgradeprepare";
    const struct {
        const char *name;
        std::string runccc;
        bool incompatible;        // the new build cannot join the running cluster
        std::optional<int> tool;  // the preparation tool's exit status; none: no tool
        int status;
        bool upgradingMarker = false;
    } cases[] = {
        {"cluster not running", "no", true, 2, 0},
        {"compatible build", "yes", false, 2, 0},
        {"prepared", "yes", true, 0, 0},
        {"already under an incompatible upgrade", "yes", true, 2, 0, true},
        {"cluster refuses", "yes", true, 2, 56},
        {"cluster busy", "yes", true, 3, 58},
        {"other answer", "yes", true, 9, 57},
        {"no preparation tool", "yes", true, std::nullopt, 57},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MakeBoxAndPatch();
        RemoveTree("/usr/vorn");
        unlink("/tmp/.ccc.force.incompatible.upgrade");
        WriteFile("/usr/vorn/etc/ccc/cccinfo.conf", "runccc=\"" + c.runccc + "\"\n");
        if (c.incompatible)
            WriteFile("/tmp/.ccc.force.incompatible.upgrade", "");
        if (c.upgradingMarker)
            WriteFile("/usr/vorn/etc/ccc/incompatible.upgrading", "");
        std::optional<StandIn> tool;
        if (c.tool)
            tool.emplace(prepare, "", *c.tool);
        StandIn manutil(kPatchDir + "/updater_manutil");
        SyslogCapture log;
        RunResult r = RunLogged({kPatchDir + "/updater", "-g"}, log);

        const std::vector<std::string> messages = log.Messages();
        EXPECT_EQ(r.status, c.status) << Joined(messages);
        EXPECT_EQ(manutil.Calls().size(), c.status == 0 ? 1u : 0u);
        if (c.status == 0) {
            EXPECT_EQ(ProgressLine(), "R:0:");
            EXPECT_FALSE(AnyMatch(messages, "fail to analyze ccc")) << Joined(messages);
        } else {
            EXPECT_EQ(ProgressLine(), "A:-" + std::to_string(c.status) + ":");
            ExpectInOrder(messages,
                          {DriverLine("fail to analyze ccc, error = " + std::to_string(c.status)),
                           DriverLine("Failed to accomplish the update! (errno = " +
                                      std::to_string(c.status) + ")")});
        }
    }
}
