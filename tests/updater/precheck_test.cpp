// The pre-check mode (-p) of the built updater, run from a patch directory on
// a simulated box: its exit status, the result file and its syslog lines.
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "appliance.h"
#include "log_match.h"
#include "program_run.h"
#include "tool_calls.h"
#include "updater_box.h"
#include "updater_precheck.h"

using namespace vorn::test;

namespace {

const std::string kPatchDir = "/volume9/upd@te";
const std::string kStrings = kPatchDir + "/texts/enu/strings";
const std::string kResult = "/tmp/customized_reason";
const std::string kVolume = "/volume1";
const std::string kVolumeTab = "/run/vornstorage/volumetab";
const std::string kHaRunning = "/tmp/.ha.running";
const std::string kHaActive = "/tmp/ha_role_active";
const std::string kCccInfo = "/usr/vorn/etc/ccc/cccinfo.conf";
const std::string kClusterTool = "/var/packages/Virtualization/target/bin/vornccctool";
const std::string kLdapCfg = "/usr/vorn/etc/vornservice.d/ldap-server.cfg";
const std::string kPkgTool = "/usr/vorn/bin/vornpkg";
const std::string kSystemdr = "/tmp/.systemdr.running";
const std::string kSkipDr = "/tmp/.skip_dr_upgrade_check";
const std::string kDzem = "/var/packages/Docker/target/tool/dzemctl";
const std::string kReelDeck = "/var/packages/ReelDeck/INFO";

constexpr uint64_t kLimit = 104857600;
constexpr uint64_t kPage = 4096;

const std::string kTexts =
    "vmm_incompatible_upgrade_suggest=Stop the <b>guests</b> first.\n"
    "not_enough_version=Update to %s first.\n"
    "full_volume_desc=The volume is full.\n"
    "ldap_with_vha_desc=Directory server on a pair.\n"
    "not_supported_pkg_for_vha=Remove %s from the pair.\n"
    "block_new_zem_dr_desc=Replication runs.\n"
    "ZEM7_not_support_dzem=Guests of the container edition.\n"
    "update_to_new_reeldeck=ReelDeck for %s; then %s.\n";

// The run reached the warning phase, which has nothing to tell on this box.
const std::string kWarnPhase = R"(^updater\.cpp:\d+ CheckPackageSizeFullVolume, err=0$)";
const std::string kNothingToTell = "leading_note=\ncan_continue=yes\nreason=\n";

std::string Blocked(const std::string &reason) {
    return "can_continue=no\nreason=" + reason + "\n";
}

// What stands at the volume's LUN file paths.
enum class Lun { kNone, kTargetSection, kLunSection, kNoSection, kDirectory };

struct Scene {
    // The box.
    std::string build = "25556";
    std::string major = "6";
    std::string minor = "2";
    bool pair = false;
    bool active = true;
    std::optional<std::string> texts = kTexts;
    std::string lang = "";
    std::optional<int> cluster = std::nullopt;  // the cluster's hard check: 1, 2 or -1
    std::optional<uint64_t> volumeFree = std::nullopt;
    Lun lun = Lun::kNone;
    bool ldap = false;
    bool vastpool = false;
    bool replication = false;
    bool skipMarker = false;
    bool foreignSkipMarker = false;
    bool dzem = false;
    std::optional<std::string> reelDeck = std::nullopt;
};

struct Outcome {
    int status;
    // The result file afterwards: its text, nullopt when absent.
    std::optional<std::string> result;
    std::string line;  // a syslog line of the run
    // The stand-in tools' calls ("<path> <arguments>"), when the row says.
    std::optional<std::vector<std::string>> calls = std::nullopt;
};

const std::string kOldResult = "can_continue=yes\nreason=old\n";

void Reset() {
    for (const std::string &path :
         {kResult, kHaRunning, kHaActive, kCccInfo, kClusterTool, kLdapCfg, kPkgTool, kSystemdr,
          kSkipDr, kDzem, kReelDeck, kStrings, kVolumeTab, std::string("/tmp/.ha.not.running"),
          std::string("/tmp/.systemdr.not.running")})
        RemoveTree(path);
}

void LunFile(Lun lun) {
    const std::string target = kVolume + "/@iSCSITrg/iscsi_lun.conf";
    const std::string other = kVolume + "/@iSCSI/LUN/iscsi_lun.conf";
    switch (lun) {
        case Lun::kNone:
            return;
        case Lun::kTargetSection:
            WriteFile(target, "[lun1]\nsize=1\n");
            return;
        case Lun::kLunSection:
            WriteFile(other, "[lun1]\nsize=1\n");
            return;
        case Lun::kNoSection:
            WriteFile(target, "size=1\n");
            return;
        case Lun::kDirectory:
            MakeDirs(target);
            return;
    }
}

uint64_t FreeBytes(const std::string &dir) {
    struct statvfs st {};
    statvfs(dir.c_str(), &st);
    return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
}

// Sets the box up as the scene says; the program's path.
std::string Build(const Scene &s, ToolCalls &tools) {
    Reset();
    WriteBox({.major = s.major,
              .minor = s.minor,
              .buildnumber = s.build,
              .conf = "os_name=\"VornOS\"\n"});
    const std::string program = MakePatch(kPatchDir);
    if (s.texts)
        WriteFile(kStrings, *s.texts);
    WriteFile(kResult, kOldResult);
    if (s.pair) {
        WriteFile(kHaRunning, "");
        if (s.active)
            WriteFile(kHaActive, "");
    } else {
        WriteFile("/tmp/.ha.not.running", "");
    }
    if (s.cluster) {
        // The scenes give a build below the cluster's lowest compatible one.
        WriteFile(kCccInfo, "runccc=\"yes\"\n");
        const int size = *s.cluster < 0 ? 0 : 3;
        tools.Add(kClusterTool, {{"--cluster-size", size},
                                 {"--is-all-vm-stop-in-cluster", *s.cluster < 0 ? 0 : *s.cluster}});
    }
    if (s.volumeFree) {
        WriteFile(kVolumeTab, "/dev/md2 " + kVolume + " normal none loc-internal cnr-internal\n");
        const bool file = s.lun != Lun::kNone && s.lun != Lun::kDirectory;
        MountTmpfs(kVolume, *s.volumeFree + (file ? kPage : 0));
        LunFile(s.lun);
        EXPECT_EQ(FreeBytes(kVolume), *s.volumeFree);
    }
    if (s.ldap)
        WriteFile(kLdapCfg, R"({"init_job_map":{"upstart":["u"]},"auto_start":"yes"})");
    if (s.vastpool)
        tools.Add(kPkgTool, {{"version", 0}}, 1);
    if (s.replication)
        WriteFile(kSystemdr, "");
    if (s.skipMarker) {
        WriteFile(kSkipDr, "");
        if (s.foreignSkipMarker) {
            EXPECT_EQ(chown(kSkipDr.c_str(), 1000, 1000), 0);
        }
    }
    if (s.dzem)
        tools.Add(kDzem, {{"--check-dzem-exist", 0}}, 1);
    if (s.reelDeck)
        WriteFile(kReelDeck, "package=\"ReelDeck\"\nversion=\"" + *s.reelDeck + "\"\n");
    return program;
}

std::optional<std::string> ResultFile() {
    if (!Exists(kResult))
        return std::nullopt;
    return ReadFile(kResult);
}

void Expect(const Scene &scene, const Outcome &want) {
    ToolCalls tools;
    const std::string program = Build(scene, tools);
    SyslogCapture log;
    std::vector<std::string> argv = {program, "-p"};
    if (!scene.lang.empty())
        argv.insert(argv.end(), {"-l", scene.lang});
    const RunResult r = RunLogged(argv, log);
    EXPECT_EQ(r.status, want.status) << r.err;
    EXPECT_EQ(ResultFile(), want.result);
    const std::vector<std::string> messages = log.Messages();
    EXPECT_EQ(CountMatching(messages, want.line), 1u) << want.line << " in\n" << Joined(messages);
    if (want.calls) {
        EXPECT_EQ(tools.Calls(), *want.calls);
    }
    if (scene.volumeFree)
        Unmount(kVolume);
}

}  // namespace

TEST(Precheck, PassiveNodeAndStrings) {
    const struct {
        const char *name;
        Scene scene;
        Outcome outcome;
    } cases[] = {
        {"passive node of a pair",
         {.pair = true, .active = false, .texts = std::nullopt},
         {0, kOldResult, DriverLine("Start of the updater...")}},
        {"no strings file",
         {.texts = std::nullopt},
         {62, std::nullopt,
          "updater\\.cpp:\\d+ Failed to get strings! " + Escaped(kStrings) +
              "\\[0x[0-9A-F]{4} .*\\]"}},
        {"a language that is not one directory",
         {.lang = "../enu"},
         {62, std::nullopt,
          "updater\\.cpp:\\d+ Failed to get strings! " + Escaped(kPatchDir) +
              "/texts/\\.\\./enu/strings\\[0x0D00 updater\\.cpp:\\d+\\]"}},
        {"no block at all", {}, {0, kNothingToTell, kWarnPhase}},
        {"the active node of a pair", {.pair = true}, {0, kNothingToTell, kWarnPhase}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Expect(c.scene, c.outcome);
    }
}

TEST(Precheck, ClusterAndVersion) {
    const std::string vmm = Blocked("Stop the <b>guests</b> first.");
    const std::vector<std::string> kClusterCalls = {kClusterTool + " --cluster-size",
                                                    kClusterTool + " --is-all-vm-stop-in-cluster"};
    const struct {
        const char *name;
        Scene scene;
        Outcome outcome;
    } cases[] = {
        {"cluster not healthy",
         {.build = "23000", .cluster = 1},
         {62, vmm, DriverLine("vmm related check fail 1."), kClusterCalls}},
        {"guests running",
         {.build = "23000", .cluster = 2},
         {62, vmm, DriverLine("vmm related check fail 2."), kClusterCalls}},
        {"cluster check failed",
         {.build = "23000", .cluster = -1},
         // The warning phase asks the cluster again and warns (its text is
         // not among this patch's).
         {62, "leading_note=\ncan_continue=yes\nreason=<br>\n",
          DriverLine("Unknown error -1 when precheck"),
          std::vector<std::string>{kClusterTool + " --cluster-size",
                                   kClusterTool + " --cluster-size"}}},
        {"build 7320 of 6.2",
         {.build = "7320"},
         {62, Blocked("Update to VornOS 6.0-7321 first."), DriverLine("Version not enough")}},
        {"build 5000 of 5.2",
         {.build = "5000", .major = "5"},
         {62, Blocked("Update to VornOS 5.2-5565 first."), DriverLine("orgZEMVersion=502")}},
        {"build 7321", {.build = "7321"}, {0, kNothingToTell, kWarnPhase}},
        {"an empty text lets the run go on",
         {.build = "7000", .texts = "not_enough_version=\n"},
         {0, "can_continue=yes\nreason=\nleading_note=\n", kWarnPhase}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Expect(c.scene, c.outcome);
    }
}

TEST(Precheck, VersionToReachFirst) {
    const struct {
        std::string major, minor, build;
        const char *version;
    } cases[] = {
        {"2", "0", "1000", "2.1"},      {"4", "2", "3000", "4.3"},      {"4", "99", "3000", "5.0"},
        {"5", "0", "5000", "5.2-5565"}, {"5", "2", "5565", "6.0-7321"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.major + "." + c.minor);
        Expect({.build = c.build, .major = c.major, .minor = c.minor},
               {62, Blocked(std::string("Update to VornOS ") + c.version + " first."),
                DriverLine("Version not enough")});
    }
}

TEST(Precheck, LunSpace) {
    const std::string full = Blocked("The volume is full.<br>[/volume1]");
    const std::string blockLine =
        DriverLine("Failed to pass free volume space hard check for iSCSI LUN updater.");
    const struct {
        const char *name;
        Scene scene;
        Outcome outcome;
    } cases[] = {
        {"exactly the limit with a LUN",
         {.volumeFree = kLimit, .lun = Lun::kTargetSection},
         {62, full, DriverLine("Out of free space for iSCSI LUN updater. root path: /volume1")}},
        {"the other LUN file",
         {.volumeFree = kLimit, .lun = Lun::kLunSection},
         {62, full, blockLine}},
        // tmpfs sizes go by pages: one page is the least step above the limit.
        {"above the limit",
         {.volumeFree = kLimit + kPage, .lun = Lun::kTargetSection},
         {0, kNothingToTell, kWarnPhase}},
        {"a LUN file without a section",
         {.volumeFree = kLimit, .lun = Lun::kNoSection},
         {0, kNothingToTell, kWarnPhase}},
        {"a directory at the LUN path",
         {.volumeFree = kLimit, .lun = Lun::kDirectory},
         {0, kNothingToTell, kWarnPhase}},
        {"no LUN", {.volumeFree = kPage * 4, .lun = Lun::kNone}, {0, kNothingToTell, kWarnPhase}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Expect(c.scene, c.outcome);
    }
}

TEST(Precheck, PairPackagesReplicationGuestsAndVideo) {
    const struct {
        const char *name;
        Scene scene;
        Outcome outcome;
    } cases[] = {
        {"directory server on a pair at 15016",
         {.build = "15016", .pair = true, .ldap = true},
         {62, Blocked("Directory server on a pair.<br>"),
          DriverLine("Failed to check ldap server enable state.")}},
        {"directory server on a pair at 15017",
         {.build = "15017", .pair = true, .ldap = true},
         {0, kNothingToTell, kWarnPhase}},
        {"directory server without a pair",
         {.build = "15016", .ldap = true},
         {0, kNothingToTell, kWarnPhase}},
        {"Vastpool on a pair",
         {.pair = true, .vastpool = true},
         {62, Blocked("Remove Vastpool from the pair."),
          DriverLine("Failed to check if any conflict pkg exists."),
          std::vector<std::string>{kPkgTool + " version Vastpool"}}},
        {"Vastpool without a pair",
         {.vastpool = true},
         {0, kNothingToTell, kWarnPhase, std::vector<std::string>{}}},
        {"replication running",
         {.replication = true},
         {62, Blocked("Replication runs.<br>"),
          DriverLine("Failed to upgrade due to some reason in J8DR.")}},
        {"replication running, skipped",
         {.replication = true, .skipMarker = true},
         {0, kNothingToTell, kWarnPhase}},
        {"replication running, another user's skip marker",
         {.replication = true, .skipMarker = true, .foreignSkipMarker = true},
         {62, Blocked("Replication runs.<br>"),
          DriverLine("Failed to upgrade due to some reason in J8DR.")}},
        {"container edition guests",
         {.dzem = true},
         {62, Blocked("Guests of the container edition."),
          DriverLine("Failed to upgrade because DZEM exists."),
          std::vector<std::string>{kDzem + " --check-dzem-exist"}}},
        {"video package 2.0-1554",
         {.reelDeck = "2.0-1554"},
         {62, Blocked("ReelDeck for VornOS; then VornOS."),
          DriverLine("Version not enough: ReelDeck")}},
        {"video package 2.0-1555", {.reelDeck = "2.0-1555"}, {0, kNothingToTell, kWarnPhase}},
        {"video package 2.0",
         {.reelDeck = "2.0"},
         {62, Blocked("ReelDeck for VornOS; then VornOS."),
          DriverLine("Version not enough: ReelDeck")}},
        {"video package without a version",
         {.reelDeck = ""},
         {62, std::nullopt, DriverLine("Failed to parse version to update")}},
        {"no video package", {}, {0, kNothingToTell, DriverLine("ReelDeck INFO access failed")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Expect(c.scene, c.outcome);
    }
}

TEST(Precheck, TextsAreNeverAFormat) {
    Expect({.build = "7000", .texts = "not_enough_version=%n %s, then %s and %s; 100%% %d %\n"},
           {62, Blocked("%n VornOS 6.0-7321, then  and ; 100% %d %"),
            DriverLine("Version not enough")});
    // A text without placeholders is copied as it stands.
    Expect({.build = "7000", .texts = "not_enough_version=100%% %n\n"},
           {62, Blocked("100%% %n"), DriverLine("Version not enough")});
}

TEST(Precheck, ReasonsAreCutToTheirBuffers) {
    const std::string longText(600, 'x');
    Expect(
        {.texts = "block_new_zem_dr_desc=" + longText.substr(0, 509) + "\n", .replication = true},
        {62, Blocked(longText.substr(0, 509) + "<b"),
         DriverLine("Failed to upgrade due to some "
                    "reason in J8DR.")});
    // A text longer than its buffer cannot be read: the block has no text.
    Expect({.texts = "block_new_zem_dr_desc=" + longText + "\n", .replication = true},
           {62, Blocked("<br>"), "updater\\.cpp:\\d+ Failed to find key \\[0x0100 .*"});
}

TEST(PrecheckText, PlaceholdersAndCuts) {
    const struct {
        const char *text;
        std::vector<std::string> values;
        size_t size;
        const char *out;
    } cases[] = {
        {"Update to %s first.", {"A"}, 512, "Update to A first."},
        {"%s and %s", {"A", "B"}, 512, "A and B"},
        {"%s, %s, %s", {"A"}, 512, "A, , "},
        {"%s", {"A", "B"}, 512, "A"},
        {"100%% %s %d %n %", {"A"}, 512, "100% A %d %n %"},
        {"%%s %s", {"A"}, 512, "%s A"},
        {"no placeholder 100%% %n", {"A"}, 512, "no placeholder 100%% %n"},
        {"%s<b>", {"abcdef"}, 5, "abcd"},
        {"abcdef", {}, 4, "abc"},
        {"", {"A"}, 512, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        std::string out;
        switch (c.values.size()) {
            case 0:
                out = UPDTPrecheckText(c.text, {}, c.size);
                break;
            case 1:
                out = UPDTPrecheckText(c.text, {c.values[0]}, c.size);
                break;
            default:
                out = UPDTPrecheckText(c.text, {c.values[0], c.values[1]}, c.size);
        }
        EXPECT_EQ(out, c.out);
    }
}

TEST(PrecheckMove, MvAndItsFailure) {
    WriteFile("/work/mv/a", "data");
    SyslogCapture log;
    EXPECT_EQ(UPDTMove("/work/mv/a", "/work/mv/b"), 0);
    EXPECT_FALSE(Exists("/work/mv/a"));
    EXPECT_EQ(ReadFile("/work/mv/b"), "data");
    EXPECT_EQ(UPDTMove("/work/mv/a", "/work/mv/c"), -1);
    EXPECT_TRUE(log.Contains(R"(^updater\.cpp:\d+ mv /work/mv/a /work/mv/c failed\n?$)"));
}
