// The hook runner over tables of the test's own: actions that leave a marker
// and end as a row asks (0, 1, -1, 256, killed), at several running builds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "appliance.h"
#include "log_match.h"
#include "syslog_capture.h"
#include "updater_hook.h"
#include "updater_hook_post_lib.h"
#include "updater_hook_pre_lib.h"

using namespace vorn::test;

namespace {

const std::string kVersion = "/etc.defaults/VERSION";
const std::string kMarks = "/run/hook-marks";

std::string HookLine(std::string_view text) {
    return "updater_hook\\.cpp:\\d+ " + Escaped(text);
}

void Mark(const char *name) {
    const int fd = ::open(kMarks.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const std::string line = std::string(name) + "\n";
        static_cast<void>(::write(fd, line.data(), line.size()));
        ::close(fd);
    }
}

// Each row's action leaves its own marker; the rows of one table differ only
// in how their actions end.
template <char Name>
int Succeeds() {
    const char name[] = {Name, '\0'};
    Mark(name);
    return 0;
}
template <char Name>
int Fails() {
    const char name[] = {Name, '\0'};
    Mark(name);
    return 1;
}
template <char Name>
int FailsNegative() {
    const char name[] = {Name, '\0'};
    Mark(name);
    return -1;
}
template <char Name>
int Returns256() {
    const char name[] = {Name, '\0'};
    Mark(name);
    return 256;
}
template <char Name>
int KillsItself() {
    const char name[] = {Name, '\0'};
    Mark(name);
    ::raise(SIGKILL);
    return 0;
}

std::string Marks() {
    return Exists(kMarks) ? ReadFile(kMarks) : "";
}

void SetBuild(const char *version) {
    RemoveTree(kVersion);
    if (version)
        WriteFile(kVersion, version);
    ::unlink(kMarks.c_str());
}

std::vector<std::string> RunnerLines(SyslogCapture &log) {
    std::vector<std::string> out;
    for (const std::string &m : log.Messages())
        if (m.rfind("updater_hook.cpp:", 0) == 0)
            out.push_back(m);
    return out;
}

// Rows gated as the driver's vault and mitigation rows are.
const UPDT_HOOK kGated[] = {
    {0, Succeeds<'a'>, UPDT_HOOK_HARD},
    {23722, Succeeds<'b'>, UPDT_HOOK_SOFT},
    {25000, Succeeds<'c'>, UPDT_HOOK_HARD},
    {0, nullptr, 0},
};

TEST(HookRunner, RowsRunUpToTheirVersion) {
    const struct {
        const char *name;
        const char *version;  // null: no file
        const char *ran;
        bool unreadable;
    } cases[] = {
        {"build 23722", "buildnumber=23722\n", "a\nb\nc\n", false},
        {"build 23723", "buildnumber=23723\n", "a\nc\n", false},
        {"build 25000", "buildnumber=\"25000\"\n", "a\nc\n", false},
        {"build 25001", "buildnumber=25001\n", "a\n", false},
        {"build far above", "buildnumber=4294967295\n", "a\n", false},
        {"no build number", "productversion=7.0\n", "a\nb\nc\n", false},
        {"no version file", nullptr, "a\nb\nc\n", true},
    };
    for (int pre : {1, 0}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (pre ? " pre" : " post"));
            SetBuild(c.version);
            SyslogCapture log;
            EXPECT_EQ(UPDTExecuteHookTable(kGated, pre), 0);
            EXPECT_EQ(Marks(), c.ran);
            const auto lines = RunnerLines(log);
            EXPECT_EQ(
                CountMatching(lines, HookLine("Failed to get buildnum from /etc.defaults/VERSION")),
                c.unreadable ? 1u : 0u)
                << Joined(lines);
            // Only a gated row that runs says so.
            std::vector<std::string> want;
            if (std::string(c.ran).find('b') != std::string::npos)
                want.push_back(HookLine("execute hook action for version: 23722"));
            if (std::string(c.ran).find('c') != std::string::npos)
                want.push_back(HookLine("execute hook action for version: 25000"));
            ExpectInOrder(lines, want);
            EXPECT_EQ(CountMatching(lines, HookLine("execute hook action for version: ") + ".*"),
                      want.size());
        }
    }
}

TEST(HookRunner, HowEachActionEnds) {
    const struct {
        const char *name;
        UPDT_HOOK row;
        int result;                      // of the row
        std::vector<std::string> lines;  // the row's own, before the runner's verdict
    } cases[] = {
        {"hard succeeds", {0, Succeeds<'x'>, UPDT_HOOK_HARD}, 0, {}},
        {"hard returns 256", {0, Returns256<'x'>, UPDT_HOOK_HARD}, 0, {}},
        {"hard returns 1", {0, Fails<'x'>, UPDT_HOOK_HARD}, 1, {"failed to execute action: 0"}},
        {"hard returns -1",
         {24000, FailsNegative<'x'>, UPDT_HOOK_HARD},
         255,
         {"execute hook action for version: 24000", "failed to execute action: 24000"}},
        {"hard killed",
         {0, KillsItself<'x'>, UPDT_HOOK_HARD},
         -1,
         {"action killed by signal 9", "failed to execute action: 0"}},
        {"soft returns 1", {0, Fails<'x'>, UPDT_HOOK_SOFT}, 1, {"failed to execute action: 0"}},
        {"soft killed",
         {0, KillsItself<'x'>, UPDT_HOOK_SOFT},
         -1,
         {"action killed by signal 9", "failed to execute action: 0"}},
        {"kind 3 is soft", {0, Fails<'x'>, 3}, 1, {"failed to execute action: 0"}},
    };
    for (const auto &c : cases) {
        for (bool sigchldIgnored : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (sigchldIgnored ? ", SIGCHLD ignored" : ""));
            const UPDT_HOOK table[] = {
                {0, Succeeds<'a'>, UPDT_HOOK_HARD},
                c.row,
                {0, Succeeds<'z'>, UPDT_HOOK_HARD},
                {0, nullptr, 0},
            };
            const bool stops = c.row.kind == UPDT_HOOK_HARD && c.result != 0;
            SetBuild("buildnumber=23000\n");
            // A program started with SIGCHLD ignored must still see its
            // actions fail.
            struct sigaction ignore {
            }, old{};
            ignore.sa_handler = sigchldIgnored ? SIG_IGN : SIG_DFL;
            sigaction(SIGCHLD, &ignore, &old);

            SyslogCapture log;
            EXPECT_EQ(UPDTExecuteHookTable(table, 1), stops ? c.result : 0);
            const size_t preCount = RunnerLines(log).size();
            EXPECT_EQ(Marks(), stops ? "a\nx\n" : "a\nx\nz\n");
            std::vector<std::string> want;
            for (const std::string &line : c.lines)
                want.push_back(HookLine(line));
            if (stops)
                want.push_back(HookLine("upgrade flow is interruptted by hard type pre-hook, err=" +
                                        std::to_string(c.result)));
            auto lines = RunnerLines(log);
            EXPECT_EQ(lines.size(), want.size()) << Joined(lines);
            ExpectInOrder(lines, want);

            // The post-hook run goes on after every failure and ends with 0.
            ::unlink(kMarks.c_str());
            EXPECT_EQ(UPDTExecuteHookTable(table, 0), 0);
            EXPECT_EQ(Marks(), "a\nx\nz\n");
            want.resize(c.lines.size());
            if (c.result != 0)
                want.push_back(HookLine("post-hook of version " + std::to_string(c.row.version) +
                                        " failed, err=" + std::to_string(c.result)));
            lines = RunnerLines(log);
            lines.erase(lines.begin(), lines.begin() + static_cast<long>(preCount));
            EXPECT_EQ(lines.size(), want.size()) << Joined(lines);
            ExpectInOrder(lines, want);

            EXPECT_EQ(sigaction(SIGCHLD, &old, &ignore), 0);
            // The runner puts the caller's action back.
            EXPECT_EQ(ignore.sa_handler, sigchldIgnored ? SIG_IGN : SIG_DFL);
        }
    }
}

TEST(HookRunner, NoRowAndAnEmptyTable) {
    SyslogCapture log;
    EXPECT_EQ(UPDTRunHook(nullptr, 0), -1);
    EXPECT_TRUE(log.Contains("^" + HookLine("bad parameter") + "$"));
    const UPDT_HOOK empty[] = {{0, nullptr, 0}};
    EXPECT_EQ(UPDTExecuteHookTable(empty, 1), 0);
    EXPECT_EQ(UPDTExecuteHookTable(empty, 0), 0);
    // A row skipped by its version starts no child.
    SetBuild("buildnumber=30000\n");
    const UPDT_HOOK gated = {25000, KillsItself<'k'>, UPDT_HOOK_HARD};
    EXPECT_EQ(UPDTRunHook(&gated, 30000), 0);
    EXPECT_EQ(Marks(), "");
    EXPECT_EQ(UPDTForkAction(&gated), -1);
    EXPECT_EQ(Marks(), "k\n");
}

TEST(HookTables, RowsInOrder) {
    const UPDT_HOOK pre[] = {
        {0, AnalyzeVirtualization, UPDT_HOOK_HARD},     {0, SendHAUpgradePre, UPDT_HOOK_HARD},
        {0, SendHAUpgradeCheck, UPDT_HOOK_HARD},        {0, CopyHARemoteDiskInfo, UPDT_HOOK_HARD},
        {23722, UpdateVornPKIVaultKey, UPDT_HOOK_SOFT}, {25000, SyncKPTISetting, UPDT_HOOK_HARD},
    };
    size_t i = 0;
    for (; UPDTPreHooks[i].action; ++i) {
        ASSERT_LT(i, std::size(pre));
        EXPECT_EQ(UPDTPreHooks[i].version, pre[i].version) << i;
        EXPECT_EQ(UPDTPreHooks[i].action, pre[i].action) << i;
        EXPECT_EQ(UPDTPreHooks[i].kind, pre[i].kind) << i;
    }
    EXPECT_EQ(i, std::size(pre));
    EXPECT_EQ(UPDTPostHooks[0].action, RollbackVirtualizationPrepare);
    EXPECT_EQ(UPDTPostHooks[0].version, 0u);
    EXPECT_EQ(UPDTPostHooks[1].action, nullptr);
}

}  // namespace
