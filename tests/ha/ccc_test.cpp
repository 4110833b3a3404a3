#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include <vlibc/cred.h>
#include <vornha/ccc.h>

#include "appliance.h"
#include "tool_calls.h"

using namespace vorn::test;

namespace {

const std::string kInfoConf = "/usr/vorn/etc/ccc/cccinfo.conf";
const std::string kUpgradingMarker = "/usr/vorn/etc/ccc/incompatible.upgrading";
const std::string kVersion = "/etc.defaults/VERSION";
const std::string kOverride = "/tmp/ccc.compatibility.record.overwrite.qc";
const std::string kForceMarker = "/tmp/.ccc.force.incompatible.upgrade";

const std::string kCluster = "/var/packages/Virtualization/target/bin/vornccctool";
const std::string kGuest = "/var/packages/Virtualization/target/bin/vorncccguest";
const std::string kSysPrepare = "/usr/vorn/bin/vorncccupgradeprepare";
const std::string kPkgPrepare = "/var/packages/Virtualization/target/bin/vorncccupgradeprepare";

// The calls as the tool log notes them.
const std::string kSize = kCluster + " --cluster-size";
const std::string kAllStopped = kCluster + " --is-all-vm-stop-in-cluster";
const std::string kZemPrepare = kCluster + " --zem-upgrade-prepare";
const std::string kRollback = kCluster + " --zem-upgrade-prepare-rollback";
const std::string kShutdown = kGuest + " -S";

constexpr char kCompatible[] = "buildnumber=23527\nsmallfixnumber=0\n";
constexpr char kIncompatible[] = "buildnumber=23526\n";
constexpr int kErr = LOG_USER | LOG_ERR;
constexpr int kKilled = -9;  // a tool answer: dies of SIGKILL

using Calls = std::vector<std::string>;
using Answers = std::map<std::string, int>;

// What the package's tools answer in a table row: an exit code, kKilled, or
// one of these.
constexpr int kAbsent = -1000;         // no file at the tool's path
constexpr int kNotExecutable = -1001;  // a regular file without execute bits

// The cluster tool answers --cluster-size and --is-all-vm-stop-in-cluster as
// given and every other option with 0; the preparation tools and the guest
// tool answer as given.
struct Tools {
    int size = kAbsent;
    int allStopped = 0;
    int systemPrepare = kAbsent;
    int packagePrepare = kAbsent;
    int guest = 0;
};

struct Outcome {
    int result;
    Calls calls;
};

// The guard's own log lines, without their "ccc.cpp:<line> " prefix, and with
// the line of a quoted error record as "N"; every one of them must be logged
// at LOG_ERR.
std::vector<std::string> GuardLines(SyslogCapture &log) {
    static const std::regex prefix(R"(^ccc\.cpp:\d+ )");
    static const std::regex record(R"((\.cpp):\d+\])");
    std::vector<std::string> out;
    for (const SyslogCapture::Line &line : log.Lines()) {
        if (!std::regex_search(line.message, prefix))
            continue;
        EXPECT_EQ(line.priority, kErr) << line.message;
        out.push_back(
            std::regex_replace(std::regex_replace(line.message, prefix, ""), record, "$1:N]"));
    }
    return out;
}

const std::string kNoVersionFile = "Get buildnumber fail[0x0900 file_get_key_value.cpp:N]";

class CccTest : public ::testing::Test {
  protected:
    void SetUp() override { WriteFile(kVersion, kCompatible); }

    // A box: its version file (null: none), QA's force marker, the
    // incompatible-upgrade marker and the package's tools.
    void Box(const char *version, bool force, bool upgrading, const Tools &tools) {
        for (const std::string &path :
             {kVersion, kForceMarker, kUpgradingMarker, kCluster, kGuest, kSysPrepare, kPkgPrepare})
            RemoveTree(path);
        if (version)
            WriteFile(kVersion, version);
        if (force)
            WriteFile(kForceMarker, "");
        if (upgrading)
            WriteFile(kUpgradingMarker, "");
        Install(
            kCluster, tools.size,
            {{"--cluster-size", tools.size}, {"--is-all-vm-stop-in-cluster", tools.allStopped}});
        Install(kSysPrepare, tools.systemPrepare, {{"", tools.systemPrepare}});
        Install(kPkgPrepare, tools.packagePrepare, {{"", tools.packagePrepare}});
        Install(kGuest, tools.guest, {{"-S", tools.guest}});
        tools_.Clear();
    }

    void Install(const std::string &path, int answer, const Answers &answers) {
        if (answer == kNotExecutable)
            WriteFile(path, "#!/bin/sh\nexit 0\n", 0644);
        else if (answer != kAbsent)
            tools_.Add(path, answers);
    }

    // What one call of the guard ran.
    Calls Ran() {
        Calls calls = tools_.Calls();
        tools_.Clear();
        return calls;
    }

    ToolCalls tools_;
};

// --- the verdict -------------------------------------------------------------

TEST_F(CccTest, VerdictFollowsBuildSmallFixAndOverride) {
    const std::string longBuild = "buildnumber=" + std::string(64, '9') + "\n";
    const struct {
        const char *name;
        const char *version;   // null: no version file
        const char *override;  // null: no override file
        int verdict;
        bool overrideUsed;
    } cases[] = {
        {"lowest compatible build", kCompatible, nullptr, CCC_COMPATIBLE, false},
        {"one build below", kIncompatible, nullptr, CCC_INCOMPATIBLE, false},
        {"newer build", "buildnumber=24000\n", nullptr, CCC_COMPATIBLE, false},
        {"no build number reads as build 0", "smallfixnumber=3\n", nullptr, CCC_INCOMPATIBLE,
         false},
        {"no version file", nullptr, nullptr, CCC_VERDICT_UNKNOWN, false},
        {"build number too long", longBuild.c_str(), nullptr, CCC_VERDICT_UNKNOWN, false},
        {"small fix too long reads as 0", "buildnumber=23527\nsmallfixnumber=1234567890123456\n",
         "vernum_compatible=23527\ncritnum_compatible=1\n", CCC_INCOMPATIBLE, true},
        {"override: small fix below", "buildnumber=23527\nsmallfixnumber=1\n",
         "vernum_compatible=23527\ncritnum_compatible=2\n", CCC_INCOMPATIBLE, true},
        {"override: small fix reaches", "buildnumber=23527\nsmallfixnumber=2\n",
         "vernum_compatible=23527\ncritnum_compatible=2\n", CCC_COMPATIBLE, true},
        {"override raises the lowest build", "buildnumber=24000\n",
         "vernum_compatible=\"24001\"\ncritnum_compatible=0\n", CCC_INCOMPATIBLE, true},
        {"override of blank values reads as 0", "buildnumber=100\n",
         "vernum_compatible=\" \"\ncritnum_compatible=\" \"\n", CCC_COMPATIBLE, true},
        {"override with one key is ignored", "buildnumber=24000\n", "vernum_compatible=24001\n",
         CCC_COMPATIBLE, false},
        {"override with an empty key is ignored", "buildnumber=24000\n",
         "vernum_compatible=24001\ncritnum_compatible=\n", CCC_COMPATIBLE, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Box(c.version, false, false, {});
        RemoveTree(kOverride);
        if (c.override)
            WriteFile(kOverride, c.override);
        SyslogCapture log;
        EXPECT_EQ(CCCCompatibilityCheck(), c.verdict);
        const std::vector<std::string> lines = GuardLines(log);
        const bool used = std::any_of(lines.begin(), lines.end(), [](const std::string &line) {
            return line.starts_with("use compatibility.record.overwrite.qc ");
        });
        EXPECT_EQ(used, c.overrideUsed);
    }
}

TEST_F(CccTest, OverrideIsReadOnlyFromARegularFile) {
    MakeDirs(kOverride);
    WriteFile(kOverride + "/vernum_compatible", "30000");
    int vernum = -1;
    int critnum = -1;
    ASSERT_EQ(CCCCompatibilityRecordGet(&vernum, &critnum), 0);
    EXPECT_EQ(vernum, 23527);
    EXPECT_EQ(critnum, 0);
}

TEST_F(CccTest, QaFilesCountOnlyAsRootsOwn) {
    // The force marker and the override, each as root's own file, another
    // user's file and a link to root's file: only the first changes the answer.
    AddUser("intruder", 1000, 1000);
    enum Kind { kRootFile, kForeignFile, kLink };
    auto plant = [](const std::string &path, const std::string &text, Kind kind) {
        RemoveTree(path);
        WriteFile("/var/qa-file", text);
        if (kind == kLink) {
            ASSERT_EQ(symlink("/var/qa-file", path.c_str()), 0);
            return;
        }
        WriteFile(path, text, 0666);
        if (kind == kForeignFile) {
            ASSERT_EQ(chown(path.c_str(), 1000, 1000), 0);
        }
    };
    for (Kind kind : {kRootFile, kForeignFile, kLink}) {
        SCOPED_TRACE(kind);
        const bool counts = kind == kRootFile;
        Box(kCompatible, false, false, {3, 2, 0});
        plant(kForceMarker, "", kind);
        EXPECT_EQ(CCCUpgradePreHardCheck(), counts ? 2 : 0);
        RemoveTree(kForceMarker);

        Box("buildnumber=24000\n", false, false, {});
        plant(kOverride, "vernum_compatible=24001\ncritnum_compatible=0\n", kind);
        EXPECT_EQ(CCCCompatibilityCheck(), counts ? CCC_INCOMPATIBLE : CCC_COMPATIBLE);
        int vernum = -1;
        int critnum = -1;
        ASSERT_EQ(CCCCompatibilityRecordGet(&vernum, &critnum), 0);
        EXPECT_EQ(vernum, counts ? 24001 : 23527);
        RemoveTree(kOverride);
    }
}

TEST_F(CccTest, ReadsAndTheirFailuresAreLogged) {
    WriteFile(kVersion, "buildnumber=23600\nsmallfixnumber=" + std::string(20, '7') + "\n");
    WriteFile(kOverride, "vernum_compatible=23600\ncritnum_compatible=3\n");
    SyslogCapture log;
    int build = -1;
    int smallfix = -1;
    ASSERT_EQ(CCCBuildNumberGet(&build, &smallfix), 0);
    EXPECT_EQ(build, 23600);
    EXPECT_EQ(smallfix, 0);
    int vernum = -1;
    int critnum = -1;
    ASSERT_EQ(CCCCompatibilityRecordGet(&vernum, &critnum), 0);
    EXPECT_EQ(vernum, 23600);
    EXPECT_EQ(critnum, 3);
    RemoveTree(kVersion);
    EXPECT_EQ(CCCBuildNumberGet(&build, &smallfix), -1);
    EXPECT_EQ(CCCBuildNumberGet(nullptr, &smallfix), -1);
    EXPECT_EQ(CCCCompatibilityRecordGet(&vernum, nullptr), -1);

    const std::vector<std::string> expected = {
        "Get smallfixnumber fail[0x0100 file_get_key_value.cpp:N]",
        "use compatibility.record.overwrite.qc 23600:3",
        kNoVersionFile,
        "error parameter",
        "error parameter",
    };
    EXPECT_EQ(GuardLines(log), expected);
}

// --- the service and the markers, as root ------------------------------------------

TEST_F(CccTest, RunningFollowsTheInfoFile) {
    const struct {
        const char *conf;  // null: no file
        int running;
    } cases[] = {
        {"runccc=yes\n", 1}, {"runccc=\"YES\"\n", 1}, {"runccc=no\n", 0},
        {"other=yes\n", 0},  {"runccc=\n", 0},        {nullptr, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.conf ? c.conf : "no file");
        RemoveTree(kInfoConf);
        if (c.conf)
            WriteFile(kInfoConf, c.conf);
        EXPECT_EQ(CCCIsRunning(), c.running);
    }
    MakeDirs(kUpgradingMarker);
    EXPECT_EQ(CCCIsIncompatibleUpgrading(), 0) << "a directory is no marker";
    RemoveTree(kUpgradingMarker);
    EXPECT_EQ(CCCIsIncompatibleUpgrading(), 0);
    WriteFile(kUpgradingMarker, "");
    EXPECT_EQ(CCCIsIncompatibleUpgrading(), 1);
}

// A driver that runs with a user's effective ids still sees the cluster's
// root-only files, and gets its ids back afterwards.
TEST_F(CccTest, RootOnlyFilesAreReadInTheRootBracket) {
    AddUser("vornuser", 4242, 4242);
    WriteFile(kInfoConf, "runccc=yes\n", 0600);
    WriteFile(kUpgradingMarker, "", 0600);
    ASSERT_EQ(chmod("/usr/vorn/etc/ccc", 0700), 0);
    SyslogCapture log;
    ChildProcess child([](ChildProcess &self) {
        if (!CredentialsApplyByName("vornuser", true))
            return 1;
        const bool hidden = open(kInfoConf.c_str(), O_RDONLY) < 0;
        const int running = CCCIsRunning();
        const int upgrading = CCCIsIncompatibleUpgrading();
        uid_t ru, eu, su;
        gid_t rg, eg, sg;
        getresuid(&ru, &eu, &su);
        getresgid(&rg, &eg, &sg);
        self.Send(std::to_string(hidden) + " " + std::to_string(running) + " " +
                  std::to_string(upgrading) + " euid " + std::to_string(eu) + " egid " +
                  std::to_string(eg));
        return 0;
    });
    EXPECT_EQ(child.Receive(), "1 1 1 euid 4242 egid 4242");
    EXPECT_EQ(child.Wait(), 0);

    // Each bracket: group and user to root on entry, user to root then both
    // back on leaving; only the changes to 0 are logged.
    static const std::regex at(R"(^ccc\.cpp:\d+ WARNING: )");
    std::vector<std::string> warnings;
    for (const SyslogCapture::Line &line : log.Lines()) {
        if (std::regex_search(line.message, at)) {
            EXPECT_EQ(line.priority, LOG_AUTH | LOG_INFO);
            warnings.push_back(std::regex_replace(line.message, at, ""));
        }
    }
    const std::vector<std::string> bracket = {
        "setresgid(-1, 0, -1)",
        "setresuid(-1, 0, -1)",
        "setresuid(-1, 0, -1)",
    };
    std::vector<std::string> expected = bracket;
    expected.insert(expected.end(), bracket.begin(), bracket.end());
    EXPECT_EQ(warnings, expected);
}

// --- checks and preparation ----------------------------------------------------

// One box, the three operations on it: their results and the tools they ran,
// in order.
TEST_F(CccTest, ChecksAndPreparationFollowVerdictMarkersAndTools) {
    enum { kForce = 1, kUpgrading = 2 };
    const struct {
        const char *name;
        const char *version;
        int markers;
        Tools tools;
        Outcome hard, soft, prepare;
    } cases[] = {
        // The verdict and the markers.
        {"compatible build", kCompatible, 0, {3, 2, 0}, {0, {}}, {0, {}}, {0, {kShutdown}}},
        {"compatible but forced",
         kCompatible,
         kForce,
         {3, 2, 0},
         {2, {kSize, kAllStopped}},
         {1, {kSize}},
         {0, {kSize, kSysPrepare}}},
        {"already under an incompatible upgrade",
         kIncompatible,
         kForce | kUpgrading,
         {3, 2, 0},
         {0, {}},
         {0, {}},
         {1, {}}},
        {"no version file", nullptr, 0, {3, 0, 0}, {-1, {}}, {-1, {}}, {-1, {}}},
        {"no version file but forced",
         nullptr,
         kForce,
         {3, 0, 0},
         {0, {kSize, kAllStopped}},
         {1, {kSize}},
         {0, {kSize, kSysPrepare}}},
        // The cluster's size.
        {"single host",
         kIncompatible,
         0,
         {1, 2, 0},
         {0, {kSize}},
         {0, {kSize}},
         {0, {kSize, kShutdown}}},
        {"package too old for the size",
         kIncompatible,
         0,
         {255, 2, 0},
         {0, {kSize}},
         {-1, {kSize}},
         {0, {kSize, kSysPrepare}}},
        {"size unknown", kIncompatible, 0, {0, 2, 0}, {-1, {kSize}}, {1, {kSize}}, {-1, {kSize}}},
        {"size tool killed",
         kIncompatible,
         0,
         {kKilled, 2, 0},
         {2, {kSize, kAllStopped}},
         {1, {kSize}},
         {0, {kSize, kSysPrepare}}},
        // Whether the guests are stopped; the cluster tool prepares.
        {"guests stopped",
         kIncompatible,
         0,
         {3, 0},
         {0, {kSize, kAllStopped}},
         {1, {kSize}},
         {0, {kSize, kZemPrepare}}},
        {"cluster not healthy",
         kIncompatible,
         0,
         {3, 1},
         {1, {kSize, kAllStopped}},
         {1, {kSize}},
         {0, {kSize, kZemPrepare}}},
        {"guests running",
         kIncompatible,
         0,
         {3, 2},
         {2, {kSize, kAllStopped}},
         {1, {kSize}},
         {0, {kSize, kZemPrepare}}},
        {"package too old for the guests",
         kIncompatible,
         0,
         {3, 255},
         {0, {kSize, kAllStopped}},
         {1, {kSize}},
         {0, {kSize, kZemPrepare}}},
        {"guests unknown",
         kIncompatible,
         0,
         {3, 7},
         {-1, {kSize, kAllStopped}},
         {1, {kSize}},
         {0, {kSize, kZemPrepare}}},
        // Missing tools, and tools that cannot be executed.
        {"no tools", kIncompatible, 0, {}, {-1, {}}, {-1, {}}, {4, {}}},
        {"cluster tool not executable",
         kIncompatible,
         0,
         {kNotExecutable},
         {-1, {}},
         {-1, {}},
         {4, {}}},
        {"only the package's preparation tool",
         kIncompatible,
         0,
         {kAbsent, 0, kAbsent, 2},
         {-1, {}},
         {-1, {}},
         {2, {kPkgPrepare}}},
        {"system preparation tool first",
         kIncompatible,
         0,
         {kAbsent, 0, 0, 0},
         {-1, {}},
         {-1, {}},
         {0, {kSysPrepare}}},
        {"system preparation tool not executable",
         kIncompatible,
         0,
         {3, 0, kNotExecutable, 3},
         {0, {kSize, kAllStopped}},
         {1, {kSize}},
         {3, {kSize, kPkgPrepare}}},
        // What the preparation tool answers.
        {"preparation answers 1",
         kIncompatible,
         0,
         {kAbsent, 0, 1},
         {-1, {}},
         {-1, {}},
         {1, {kSysPrepare}}},
        {"preparation answers 5",
         kIncompatible,
         0,
         {kAbsent, 0, 5},
         {-1, {}},
         {-1, {}},
         {5, {kSysPrepare}}},
        {"preparation killed",
         kIncompatible,
         0,
         {kAbsent, 0, kKilled, 0},
         {-1, {}},
         {-1, {}},
         {4, {kSysPrepare}}},
        {"compatible, no guest tool",
         kCompatible,
         0,
         {3, 2, 0, 0, kAbsent},
         {0, {}},
         {0, {}},
         {0, {}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Box(c.version, c.markers & kForce, c.markers & kUpgrading, c.tools);
        const struct {
            const char *name;
            int (*run)();
            const Outcome &expected;
        } operations[] = {
            {"hard check", CCCUpgradePreHardCheck, c.hard},
            {"soft check", CCCUpgradePreSoftCheck, c.soft},
            {"preparation", CCCUpgradePrepare, c.prepare},
        };
        for (const auto &op : operations) {
            SCOPED_TRACE(op.name);
            EXPECT_EQ(op.run(), op.expected.result);
            EXPECT_EQ(Ran(), op.expected.calls);
        }
    }
}

TEST_F(CccTest, EachWayOutIsLogged) {
    const struct {
        const char *name;
        const char *version;
        Tools tools;
        int (*operation)();
        std::vector<std::string> lines;
    } cases[] = {
        {"hard check, guests running",
         kIncompatible,
         {3, 2},
         CCCUpgradePreHardCheck,
         {"CCC host upgrade pre-hardchecking...", "New version ZEM is INCOMPATIBLE",
          "Cluster has 3 member, need to check all vm stop",
          "Some vm are still running during precheck"}},
        {"hard check, no version file",
         nullptr,
         {},
         CCCUpgradePreHardCheck,
         {"CCC host upgrade pre-hardchecking...", kNoVersionFile,
          "Failed to check compatible version [1]"}},
        {"soft check, old package",
         kIncompatible,
         {255},
         CCCUpgradePreSoftCheck,
         {"CCC host upgrade pre-softchecking...",
          "Old package version, skip softcheck cluster size"}},
        {"preparation, compatible, guests not shut down",
         kCompatible,
         {kAbsent, 0, kAbsent, kAbsent, kKilled},
         CCCUpgradePrepare,
         {"CCC host upgrade preparing...", "New version ZEM is compatible with current cluster",
          "Start to shutdown guests before upgrading",
          "Failed to shutdown guests before upgrading"}},
        {"preparation, compatible, no guest tool",
         kCompatible,
         {kAbsent, 0, kAbsent, kAbsent, kAbsent},
         CCCUpgradePrepare,
         {"CCC host upgrade preparing...", "New version ZEM is compatible with current cluster",
          "Start to shutdown guests before upgrading",
          "Failed to exec /var/packages/Virtualization/target/bin/vorncccguest, file not exist"}},
        {"preparation, members, tool answers",
         kIncompatible,
         {3, 0, 2},
         CCCUpgradePrepare,
         {"CCC host upgrade preparing...", "New version ZEM is INCOMPATIBLE",
          "Cluster has 3 member, need to do upgrade prepare", "CCC upgrade prepare result[2]"}},
        {"preparation, old package, prepared",
         kIncompatible,
         {255},
         CCCUpgradePrepare,
         {"CCC host upgrade preparing...", "New version ZEM is INCOMPATIBLE",
          "Old package version, skip check cluster size", "CCC upgrade prepare success"}},
        {"preparation, no tools",
         kIncompatible,
         {},
         CCCUpgradePrepare,
         {"CCC host upgrade preparing...", "New version ZEM is INCOMPATIBLE",
          "Failed to find upgrade prepare binary", "CCC upgrade prepare failed"}},
        {"preparation, no version file",
         nullptr,
         {},
         CCCUpgradePrepare,
         {"CCC host upgrade preparing...", kNoVersionFile, "Failed to check compatible version"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Box(c.version, false, false, c.tools);
        SyslogCapture log;
        c.operation();
        EXPECT_EQ(GuardLines(log), c.lines);
    }
}

TEST_F(CccTest, RollbackRunsTheClusterTool) {
    const struct {
        const char *name;
        bool present;
        int answer;
        int result;
        const char *line;
    } cases[] = {
        {"undone", true, 0, 0, "CCC upgrade prepare rollback result[0]"},
        {"tool answers a failure", true, 3, 0, "CCC upgrade prepare rollback result[3]"},
        {"tool killed", true, kKilled, -1, "CCC upgrade prepare rollback failed"},
        {"no tool", false, 0, -1,
         "Failed to exec /var/packages/Virtualization/target/bin/vornccctool, file not exist"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Box(kIncompatible, false, false, {});
        if (c.present)
            tools_.Add(kCluster, {{"--zem-upgrade-prepare-rollback", c.answer}});
        SyslogCapture log;
        EXPECT_EQ(CCCUpgradePrepareRollback(), c.result);
        EXPECT_EQ(Ran(), c.present ? Calls{kRollback} : Calls{});
        EXPECT_EQ(GuardLines(log), std::vector<std::string>{c.line});
    }
}

}  // namespace
