// The reboot-command guard on the sandbox's own "/sbin": install and restore,
// a reboot under the guard arming the next power-on through a recorded board
// driver, and the built program started under the name reboot.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <vornhw/board.h>

#include "appliance.h"
#include "device_ioctl_fake.h"
#include "fake_clock.h"
#include "log_match.h"
#include "program_run.h"
#include "updater_reboot.h"
#include "wait_record.h"

using namespace vorn::test;

namespace {

const std::string kReboot = "/sbin/reboot";
const std::string kBak = "/sbin/reboot.bak";
const std::string kPoweroff = "/sbin/poweroff";
const std::string kHalt = "/sbin/halt";
const std::string kSystemReboot = "#!/bin/sh\n# the system's reboot\nexit 0\n";

std::string RebootLine(std::string_view text) {
    return "updater_reboot\\.cpp:\\d+ " + Escaped(text);
}

bool IsLinkTo(const std::string &path, const std::string &target) {
    char buf[256];
    const ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n > 0 && std::string(buf, static_cast<size_t>(n)) == target;
}

bool IsRegular(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The system's commands as the box has them: reboot, and poweroff and halt
// as links to it.
void WriteSystemCommands() {
    for (const std::string &path : {kReboot, kBak, kPoweroff, kHalt})
        unlink(path.c_str());
    WriteFile(kReboot, kSystemReboot, 0755);
    ASSERT_EQ(symlink(kReboot.c_str(), kPoweroff.c_str()), 0);
    ASSERT_EQ(symlink(kReboot.c_str(), kHalt.c_str()), 0);
}

void ExpectSystemCommands() {
    EXPECT_TRUE(IsRegular(kReboot));
    EXPECT_EQ(ReadFile(kReboot), kSystemReboot);
    EXPECT_TRUE(IsLinkTo(kPoweroff, kReboot));
    EXPECT_TRUE(IsLinkTo(kHalt, kReboot));
    EXPECT_FALSE(Exists(kBak));
}

class RebootGuard : public testing::Test {
  protected:
    void SetUp() override { WriteSystemCommands(); }
};

TEST_F(RebootGuard, InstallReplacesTheCommandsAndRestorePutsThemBack) {
    SyslogCapture log;
    ASSERT_EQ(UPDTRebootGuardInstall(), 0);
    EXPECT_EQ(ReadFile(kBak), kSystemReboot);
    // poweroff and halt are now real copies of the system's reboot.
    for (const std::string &path : {kPoweroff, kHalt}) {
        EXPECT_TRUE(IsRegular(path)) << path;
        EXPECT_EQ(ReadFile(path), kSystemReboot) << path;
    }
    EXPECT_EQ(ReadFile(kReboot), ReadFile("/proc/self/exe"));
    EXPECT_EQ(access(kReboot.c_str(), X_OK), 0);

    // A second install would move this copy over the saved command.
    const std::string guard = ReadFile(kReboot);
    EXPECT_EQ(UPDTRebootGuardInstall(), -1);
    EXPECT_EQ(ReadFile(kBak), kSystemReboot);
    EXPECT_EQ(ReadFile(kReboot), guard);
    EXPECT_TRUE(IsRegular(kPoweroff));

    ASSERT_EQ(UPDTRebootGuardRestore(), 0);
    ExpectSystemCommands();
    EXPECT_EQ(UPDTRebootGuardRestore(), -1);
    ExpectSystemCommands();
    ExpectInOrder(log.Messages(),
                  {RebootLine("reboot binary is already backed up as /sbin/reboot.bak."),
                   RebootLine("backup file does not exist.")});
}

TEST_F(RebootGuard, AFailedCopyPutsTheSystemCommandsBack) {
    // A copy of the real cp behind a stand-in that fails for one target.
    WriteFile("/run/cp.real", ReadFile("/bin/cp"), 0755);
    const struct {
        std::string target;
        std::string line;
    } cases[] = {
        {kPoweroff, "failed to create new poweroff."},
        {kHalt, "failed to create new halt."},
        {kReboot, "failed to create new reboot."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        WriteSystemCommands();
        StandIn cp("/bin/cp", "", 0,
                   "[ \"$3\" = " + c.target + " ] && exit 1\nexec /run/cp.real \"$@\"");
        SyslogCapture log;
        EXPECT_EQ(UPDTRebootGuardInstall(), -1);
        ExpectSystemCommands();
        EXPECT_TRUE(log.Contains(RebootLine(c.line)));
        EXPECT_FALSE(cp.Calls().empty());
    }
}

// A reboot under the guard, in process: the board driver and the clock are
// the test's, waits are recorded.
class RebootRun : public testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        WriteFile("/dev/vornbios", "");
        unlink("/var/run/envmond.pid");
        unlink("/initrd");
    }

    static time_t At(int hour, int minute, int second) {
        struct tm tm {};
        tm.tm_year = 2026 - 1900;
        tm.tm_mon = 11;
        tm.tm_mday = 31;
        tm.tm_hour = hour;
        tm.tm_min = minute;
        tm.tm_sec = second;
        return timegm(&tm);
    }

    // The schedule records that reached the driver.
    static std::vector<VORN_AUTO_POWER_ON> Armed(const FakeDeviceIoctl &ioctl) {
        std::vector<VORN_AUTO_POWER_ON> out;
        for (const auto &call : ioctl.Calls()) {
            if (call.request != VORN_IOCTL_AUTO_POWER_ON_SET)
                continue;
            EXPECT_EQ(call.path, "/dev/vornbios");
            VORN_AUTO_POWER_ON record{};
            EXPECT_EQ(call.record.size(), sizeof record);
            std::memcpy(&record, call.record.data(), std::min(sizeof record, call.record.size()));
            out.push_back(record);
        }
        return out;
    }

    StandIn poweroff_{"/sbin/poweroff"};
};

// A stand-in for the hardware-control daemon that never ends by itself.
ChildProcess *StartDaemon() {
    auto *daemon = new ChildProcess([](ChildProcess &) {
        for (;;)
            pause();
        return 0;
    });
    WriteFile("/var/run/envmond.pid", std::to_string(daemon->Pid()) + "\n");
    return daemon;
}

TEST_F(RebootRun, ArmsThePowerOnOnBothRoadsAfterKillingTheDaemon) {
    const struct {
        int hour, minute, second;
        uint8_t onMinute, onHour;
    } times[] = {
        {10, 59, 30, 2, 11},  // 59 + 2 + 1 carries an hour
        {23, 58, 10, 0, 0},   // carries the hour and the day
        {8, 15, 29, 17, 8},
    };
    for (bool installer : {true, false}) {
        for (const auto &t : times) {
            SCOPED_TRACE(testing::Message() << (installer ? "installer " : "installed ") << t.hour
                                            << ":" << t.minute << ":" << t.second);
            if (installer)
                WriteFile("/initrd", "");
            else
                unlink("/initrd");
            std::unique_ptr<ChildProcess> daemon(StartDaemon());
            FakeClock clock(At(t.hour, t.minute, t.second));
            FakeDeviceIoctl ioctl;
            RecordedWaits waits;
            SyslogCapture log;
            const size_t before = poweroff_.Calls().size();

            EXPECT_EQ(UPDTRebootGuardRun("/sbin/reboot"), 0);

            EXPECT_EQ(daemon->Wait(), 128 + SIGKILL);
            EXPECT_EQ(waits.Microseconds(), (std::vector<uint64_t>{1000000, 1000000, 1000000,
                                                                   1000000, 1000000, 3000000}));
            ExpectInOrder(log.Messages(), {RebootLine("Waiting for envmond terminatation --- 5"),
                                           RebootLine("Waiting for envmond terminatation --- 1"),
                                           RebootLine("Send SIGKILL to Envmond")});
            const std::vector<VORN_AUTO_POWER_ON> armed = Armed(ioctl);
            ASSERT_EQ(armed.size(), 1u);
            EXPECT_EQ(armed[0].count, 1);
            EXPECT_EQ(armed[0].enabled, 1);
            EXPECT_EQ(armed[0].rgEntry[0].minute, t.onMinute);
            EXPECT_EQ(armed[0].rgEntry[0].hour, t.onHour);
            EXPECT_EQ(armed[0].rgEntry[0].days, 0x7f);
            EXPECT_EQ(poweroff_.Calls().size(), before + 1);
        }
    }
}

// The record is armed in local time: the driver takes it in UTC on both roads.
TEST_F(RebootRun, TheDriverGetsTheLocalTimeInUtc) {
    setenv("TZ", "XYZ-2", 1);  // two hours east of UTC, no daylight saving
    tzset();
    for (bool installer : {true, false}) {
        SCOPED_TRACE(installer);
        if (installer)
            WriteFile("/initrd", "");
        else
            unlink("/initrd");
        FakeClock clock(At(8, 59, 30));  // 10:59:30 local
        FakeDeviceIoctl ioctl;
        EXPECT_EQ(UPDTPowerOnSchedule(), 0);
        const std::vector<VORN_AUTO_POWER_ON> armed = Armed(ioctl);
        ASSERT_EQ(armed.size(), 1u);
        EXPECT_EQ(armed[0].rgEntry[0].minute, 2);
        EXPECT_EQ(armed[0].rgEntry[0].hour, 9);
        EXPECT_EQ(armed[0].rgEntry[0].days, 0x7f);
    }
}

TEST_F(RebootRun, ADaemonThatEndsInTimeIsNotKilled) {
    std::unique_ptr<ChildProcess> daemon(StartDaemon());
    FakeClock clock(At(12, 0, 0));
    FakeDeviceIoctl ioctl;
    RecordedWaits waits;
    // The daemon ends during the second wait.
    waits.OnWait([&](size_t count, uint64_t) {
        if (count == 2) {
            kill(daemon->Pid(), SIGTERM);
            daemon->Wait();
        }
    });
    SyslogCapture log;
    EXPECT_EQ(UPDTRebootGuardRun("reboot"), 0);
    EXPECT_EQ(waits.Microseconds(), (std::vector<uint64_t>{1000000, 1000000}));
    EXPECT_EQ(daemon->Wait(), 128 + SIGTERM);
    EXPECT_FALSE(log.Contains("SIGKILL"));
    EXPECT_EQ(Armed(ioctl).size(), 1u);
    EXPECT_EQ(poweroff_.Calls().size(), 1u);
}

TEST_F(RebootRun, WithoutAPidFileNothingIsWaitedFor) {
    FakeClock clock(At(10, 59, 30));
    FakeDeviceIoctl ioctl;
    RecordedWaits waits;
    EXPECT_EQ(UPDTRebootGuardRun("/sbin/reboot"), 0);
    EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>{});
    EXPECT_EQ(Armed(ioctl).size(), 1u);
    EXPECT_EQ(poweroff_.Calls().size(), 1u);
}

TEST_F(RebootRun, OtherNamesAreNotAReboot) {
    std::unique_ptr<ChildProcess> daemon(StartDaemon());
    FakeClock clock(At(10, 59, 30));
    FakeDeviceIoctl ioctl;
    RecordedWaits waits;
    for (const char *name :
         {"updater", "/volume1/upd@te/updater", "/sbin/reboot2", "rebootx/x", "/sbin/reboot/", ""})
        EXPECT_EQ(UPDTRebootGuardRun(name), 1) << name;
    SyslogCapture log;
    EXPECT_EQ(UPDTRebootGuardRun(nullptr), -1);
    EXPECT_TRUE(log.Contains(RebootLine("Invalid parameter.")));
    EXPECT_TRUE(ioctl.Calls().empty());
    EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>{});
    EXPECT_TRUE(poweroff_.Calls().empty());
    EXPECT_EQ(kill(daemon->Pid(), 0), 0);  // still running
}

TEST_F(RebootRun, ThePowerOffWaitsForAnArmedPowerOn) {
    const struct {
        bool installer;
        bool clockFails;
        bool deviceMissing;
        const char *line;
    } cases[] = {
        {false, false, false, "Failed to set next power-on. please do it manually."},
        {true, false, false, "Failed to set next power-on. please do it manually."},
        {false, true, false, "Failed to get current time."},
        {false, false, true, "Failed to get device."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        if (c.installer)
            WriteFile("/initrd", "");
        else
            unlink("/initrd");
        if (c.deviceMissing)
            unlink("/dev/vornbios");
        else
            WriteFile("/dev/vornbios", "");
        FakeClock clock(At(10, 59, 30));
        if (c.clockFails)
            clock.Fail();
        // Only a failing schedule request: the cases that get that far.
        FakeDeviceIoctl ioctl([](unsigned long request, std::span<uint8_t>) {
            if (request != VORN_IOCTL_AUTO_POWER_ON_SET)
                return 0;
            errno = EIO;
            return -1;
        });
        SyslogCapture log;
        EXPECT_EQ(UPDTRebootGuardRun("/sbin/reboot"), 0);
        EXPECT_NE(UPDTPowerOnSchedule(), 0);
        EXPECT_TRUE(log.Contains(RebootLine(c.line)));
        EXPECT_TRUE(poweroff_.Calls().empty());
    }
}

// The whole program under the name reboot: no upgrade run, the daemon
// killed after five recorded one-second sleeps.
TEST(RebootProgram, StartedAsRebootHandlesTheRebootOnly) {
    InstallBuiltProgram("updater", kReboot);
    StandIn poweroff(kPoweroff);
    WriteFile("/dev/vornbios", "");
    unlink("/initrd");
    std::unique_ptr<ChildProcess> daemon(StartDaemon());
    SyslogCapture log;
    RecordedSleeps sleeps;
    RunOptions options;
    options.env["TZ"] = "UTC";
    sleeps.Apply(options);
    const RunResult r = RunLogged({kReboot}, log, options);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(daemon->Wait(), 128 + SIGKILL);
    EXPECT_EQ(sleeps.Seconds(), (std::vector<unsigned>{1, 1, 1, 1, 1, 3}));
    const std::vector<std::string> messages = log.Messages();
    ExpectInOrder(messages, {RebootLine("Waiting for envmond terminatation --- 5"),
                             RebootLine("Send SIGKILL to Envmond"),
                             // A regular file takes no ioctl: nothing is armed.
                             RebootLine("Failed to set next power-on. please do it manually.")});
    EXPECT_FALSE(AnyMatch(messages, "Start of the updater"));
    EXPECT_TRUE(poweroff.Calls().empty());
    EXPECT_FALSE(Exists("/var/log/vornupdate.log"));
}

}  // namespace
