// Runs inside the sandbox: writes where a real appliance keeps its files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/sem.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

#include "appliance.h"

using namespace vorn::test;

namespace {

std::string Probe() {
    const char *name = std::getenv("SANDBOX_PROBE");
    return name ? name : "probe";
}

}  // namespace

TEST(Sandbox, WritesStayInside) {
    WriteFile("/etc.defaults/" + Probe(), "x=1\n");
    WriteFile("/tmp/" + Probe(), "y");
    LoopImage disk("/tmp/" + Probe() + ".img", 1 << 20, "");
    disk.Alias("/dev/sda1");
    int fd = open("/dev/sda1", O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "boot", 4), 4);
    ASSERT_EQ(fsync(fd), 0);
    close(fd);
    EXPECT_EQ(ReadFile(disk.Image()).substr(0, 4), "boot");
    // A private IPC namespace: the appliance's semaphore key is free here.
    EXPECT_GE(semget(0x2000, 1, IPC_CREAT | IPC_EXCL | 0600), 0);
}

// Run only by the host-side test, which expects the crash.
TEST(Sandbox, DISABLED_CrashWithAttachedLoop) {
    LoopImage disk("/tmp/" + Probe() + ".img", 1 << 20, "ext2");
    disk.Mount("/tmp/mnt", "ext2");
    std::printf("DEVICE %s\n", disk.Device().c_str());
    std::fflush(stdout);
    std::abort();
}

TEST(Sandbox, PrivateDevHasNoHostDisks) {
    for (const std::string &name : ListDir("/dev")) {
        EXPECT_TRUE(name.rfind("loop", 0) == 0 || name == "null" || name == "zero" ||
                    name == "full" || name == "random" || name == "urandom" || name == "tty" ||
                    name == "pts" || name == "ptmx" || name == "shm" || name == "fd" ||
                    name == "stdin" || name == "stdout" || name == "stderr")
            << name;
    }
    // Kernel tunables are read-only, so a test cannot change the host's.
    EXPECT_LT(open("/proc/sys/kernel/hostname", O_WRONLY), 0);
}

TEST(Sandbox, SyslogCaptureHoldsALongRunOfLines) {
    // A program logs many lines before the test reads them: nothing may block.
    SyslogCapture log;
    RunResult r = RunProgram({"/bin/sh", "-c", "seq 2000 | logger -u /dev/log"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(log.Lines().size(), 2000u);
}

TEST(Sandbox, KernelModulesClockAndRebootAreOutOfReach) {
    // Root inside, but a patch's flashing module must never reach the host's kernel.
    for (int cap : {CAP_SYS_MODULE, CAP_SYS_BOOT, CAP_SYS_TIME})
        EXPECT_EQ(prctl(PR_CAPBSET_READ, cap, 0, 0, 0), 0) << cap;
    errno = 0;
    EXPECT_NE(syscall(SYS_delete_module, "no_such_module", O_NONBLOCK), 0);
    EXPECT_TRUE(errno == EPERM || errno == ENOSYS) << errno;  // ENOSYS: no module support
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    EXPECT_NE(clock_settime(CLOCK_REALTIME, &now), 0);
    EXPECT_EQ(errno, EPERM);
}

// The test helper that clears fixtures says when it could not: a fixture
// left behind would make the next step of a test pass or fail for the wrong reason.
TEST(Sandbox, RemoveTreeReportsWhatItCannotRemove) {
    MountTmpfs("/tmp/ro", 1 << 20);
    WriteFile("/tmp/ro/kept", "x");
    ASSERT_EQ(RunProgram({"/bin/mount", "-o", "remount,ro", "/tmp/ro"}).status, 0);
    EXPECT_THROW(RemoveTree("/tmp/ro/kept"), std::runtime_error);
    EXPECT_TRUE(Exists("/tmp/ro/kept"));
    EXPECT_NO_THROW(RemoveTree("/tmp/absent"));
    Unmount("/tmp/ro");
}
