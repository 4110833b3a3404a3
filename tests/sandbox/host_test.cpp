// Runs on the host: starts sandboxed writers and checks that nothing of
// theirs reaches the host. It only looks at host paths, never writes them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "appliance.h"

using namespace vorn::test;

namespace {

std::string UniqueProbe() {
    return "sandbox-probe-" + std::to_string(getpid());
}

RunResult InSandbox(const std::string &filter, const std::string &probe) {
    RunOptions options;
    options.env["SANDBOX_PROBE"] = probe;
    return RunProgram({BuiltProgram("appliance-sandbox"), BuiltProgram("test_sandbox"),
                       "--gtest_filter=" + filter, "--gtest_also_run_disabled_tests"},
                      options);
}

}  // namespace

TEST(SandboxHost, WritesDoNotReachTheHost) {
    const std::string probe = UniqueProbe();
    const bool had_sda1 = Exists("/dev/sda1");
    const bool had_etc_defaults = Exists("/etc.defaults");
    std::string qlen_before, qlen_after;
    std::ifstream("/proc/sys/net/unix/max_dgram_qlen") >> qlen_before;
    RunResult r = InSandbox("Sandbox.WritesStayInside", probe);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(Exists("/etc.defaults/" + probe));
    EXPECT_EQ(Exists("/etc.defaults"), had_etc_defaults);
    EXPECT_FALSE(Exists("/tmp/" + probe));
    EXPECT_EQ(Exists("/dev/sda1"), had_sda1);
    // The sandbox tunes its own network namespace only.
    std::ifstream("/proc/sys/net/unix/max_dgram_qlen") >> qlen_after;
    EXPECT_EQ(qlen_after, qlen_before);
}

TEST(SandboxHost, CrashedTestReleasesItsLoopDevice) {
    const std::string probe = UniqueProbe() + "-crash";
    RunResult r = InSandbox("Sandbox.DISABLED_CrashWithAttachedLoop", probe);
    EXPECT_NE(r.status, 0);
    size_t at = r.out.find("DEVICE /dev/");
    ASSERT_NE(at, std::string::npos) << r.out << r.err;
    std::string device = r.out.substr(at + 12, r.out.find('\n', at) - at - 12);
    // The kernel may finish the detach just after the sandbox is gone.
    std::string backing;
    for (int i = 0; i < 200; ++i) {
        backing.clear();
        std::ifstream("/sys/block/" + device + "/loop/backing_file") >> backing;
        if (backing.find(probe) == std::string::npos)
            break;
        usleep(10000);
    }
    EXPECT_EQ(backing.find(probe), std::string::npos) << device << " still holds " << backing;
}

TEST(SandboxHost, RefusesToRunOutsideTheSandbox) {
    RunResult r =
        RunProgram({BuiltProgram("test_sandbox"), "--gtest_filter=Sandbox.WritesStayInside"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("refusing to run outside the appliance sandbox"), std::string::npos);
}

TEST(SandboxHost, AWorkingDirectoryUnderTmpStaysVisibleAndUntouched) {
    // A checkout may live under the host's /tmp, which the sandbox replaces.
    char dir[] = "/tmp/sandbox-keep-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string kept = dir;
    { std::ofstream(kept + "/input") << "from the host\n"; }
    RunOptions options;
    options.cwd = kept;
    RunResult r = RunProgram({BuiltProgram("appliance-sandbox"), "/bin/sh", "-c",
                              "cat input && echo inside > output && ls /tmp"},
                             options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "from the host\n" + kept.substr(5) + "\n");
    EXPECT_FALSE(Exists(kept + "/output"));
    unlink((kept + "/input").c_str());
    rmdir(kept.c_str());
}

TEST(SandboxHost, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out, err;  // what stdout and stderr contain
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: appliance-sandbox [--keep DIR]...", ""},
        {{"-h", "/bin/echo", "command-ran"}, 0, "usage: appliance-sandbox", ""},
        {{}, 2, "", "usage: appliance-sandbox"},
        {{"--keep"}, 2, "", "bad option --keep"},
        {{"--kepe", "/tmp", "/bin/echo", "command-ran"}, 2, "", "bad option --kepe"},
        {{"--keep", "/tmp", "--", "/bin/echo", "command-ran"}, 0, "command-ran\n", ""},
        {{"--", "--help"}, 127, "", "appliance-sandbox: exec --help"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv{BuiltProgram("appliance-sandbox")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RunResult r = RunProgram(argv);
        std::string shown = "appliance-sandbox";
        for (const std::string &arg : c.args)
            shown += " " + arg;
        SCOPED_TRACE(shown);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        if (c.out.rfind("usage", 0) == 0) {
            EXPECT_EQ(r.out.find("command-ran"), std::string::npos) << "the command ran";
        }
    }
}
