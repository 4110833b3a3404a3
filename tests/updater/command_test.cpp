#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "appliance.h"
#include "syscalls.h"
#include "tool_calls.h"
#include "updater_main.h"
#include "updater_stage.h"

using namespace vorn::test;

// Commands run without a shell, with the caller's standard streams, and are
// judged by how they end.
TEST(Execute, ExitStatusAndSignals) {
    const struct {
        std::vector<const char *> argv;
        int result;
        const char *ret;  // in the failure line, null for none
    } cases[] = {
        {{"/bin/true"}, 0, nullptr},
        {{"/bin/sh", "-c", "exit 3"}, -1, "3"},
        {{"/bin/sh", "-c", "kill -KILL $$"}, -1, "137"},
        {{"/bin/sh", "-c", "kill -SEGV $$"}, -1, "139"},
        {{"/no/such/program"}, -1, "127"},
        // One word stays one argument, whatever it holds.
        {{"/bin/sh", "-c", "test \"$1\" = 'a b;c $(x) > y'", "sh", "a b;c $(x) > y"}, 0, nullptr},
    };
    for (const auto &c : cases) {
        std::vector<const char *> argv = c.argv;
        argv.push_back(nullptr);
        std::string text;
        for (const char *word : c.argv)
            text += (text.empty() ? "" : " ") + std::string(word);
        SCOPED_TRACE(text);
        SyslogCapture log;
        EXPECT_EQ(UPDTExecute(argv.data()), c.result);
        if (c.ret) {
            EXPECT_TRUE(
                log.Contains("^updater.cpp:[0-9]+ UPDTExecute\\([0-9]+\\): failed to "
                             "execute cmd=\\[" +
                             std::regex_replace(text, std::regex(R"([$()\[\]])"), R"(\$&)") +
                             "\\], ret = " + c.ret + "$"));
        } else {
            EXPECT_EQ(log.Messages(), std::vector<std::string>{});
        }
    }
    const char *const none[] = {nullptr};
    EXPECT_EQ(UPDTExecute(nullptr), -1);
    EXPECT_EQ(UPDTExecute(none), -1);

    RunResult r = RunInChild([] {
        const char *const argv[] = {"/bin/sh", "-c", "echo out; echo err >&2", nullptr};
        std::printf("%d\n", UPDTExecute(argv));
    });
    EXPECT_EQ(r.out, "out\n0\n");
    EXPECT_EQ(r.err, "err\n");
}

TEST(Umount, ForcedDuringNetworkInstall) {
    StandIn umount("/bin/umount", "", 3);
    const std::string path = "/volume1/a b";
    g_blUPDTNetInstall = 0;
    EXPECT_EQ(UPDTUmount(path.c_str()), 3);
    g_blUPDTNetInstall = 1;
    EXPECT_EQ(UPDTUmount(path.c_str()), 3);
    g_blUPDTNetInstall = 0;
    EXPECT_EQ(umount.Calls(), (std::vector<std::vector<std::string>>{{"/bin/umount", "-R", path},
                                                                     {"/bin/umount", "-f", path}}));
    EXPECT_EQ(UPDTUmount(nullptr), -1);

    StandIn killed("/bin/umount", "", 0, "kill -KILL $$");
    EXPECT_EQ(UPDTUmount(path.c_str()), -1);
}

TEST(Umount, RealMount) {
    MountTmpfs("/tmpRoot", 1 << 20);
    WriteFile("/tmpRoot/f", "x");
    EXPECT_EQ(UPDTUmount("/tmpRoot"), 0);
    EXPECT_FALSE(Exists("/tmpRoot/f"));
    EXPECT_NE(UPDTUmount("/tmpRoot"), 0);
}

TEST(SyncFs, FlushesTheRootFileSystem) {
    EXPECT_EQ(UPDTSyncFs(), 0);
    const struct {
        long syscall;
        int err;
        const char *line;
    } cases[] = {
        {SYS_syncfs, EIO, "Failed syncfs: Input/output error"},
        {SYS_openat, EACCES, "Open failed: Permission denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        SyslogCapture log;
        RunResult r = RunInChild([&] {
            FailSyscalls({c.syscall}, c.err);
            std::printf("%d", UPDTSyncFs());
        });
        EXPECT_EQ(r.out, "-1");
        EXPECT_TRUE(log.Contains(std::string("^updater.cpp:[0-9]+ ") + c.line + "$"));
    }
}

// "/bin/sync", with the status dump before and after it when asked; a sync
// that exits non-zero still counts, one that cannot be run does not.
TEST(SyncCmd, SyncAndDump) {
    const std::string dump = "/usr/vorn/sbin/vorn_system_dump";
    const struct {
        int dump;
        int syncAnswer;  // -N: killed by signal N
        int dumpAnswer;
        int result;
        std::vector<std::string> calls;
        const char *line;
    } cases[] = {
        {0, 0, 0, 0, {"/bin/sync"}, nullptr},
        {1, 0, 0, 0, {dump + " DState", "/bin/sync", dump + " DState"}, nullptr},
        {0, 1, 0, 0, {"/bin/sync"}, nullptr},
        {1, 0, 5, 0, {dump + " DState", "/bin/sync", dump + " DState"}, nullptr},
        {0, -9, 0, -1, {"/bin/sync"}, "VLIBCExecl\\(/bin/sync\\)i failed"},
        {1, 0, -9, -1, {dump + " DState"}, "VORNSysStatusDump\\(\\) failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dump << " " << c.syncAnswer << " " << c.dumpAnswer);
        ToolCalls tools;
        tools.Add("/bin/sync", {{"", c.syncAnswer}});
        tools.Add(dump, {{"DState", c.dumpAnswer}});
        SyslogCapture log;
        EXPECT_EQ(VORNSyncCmd(c.dump), c.result);
        EXPECT_EQ(tools.Calls(), c.calls);
        if (c.line) {
            EXPECT_TRUE(log.Contains(std::string("^updater.cpp:[0-9]+ ") + c.line + "$"));
        }
    }
}
