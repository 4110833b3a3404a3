#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vornhw/board.h>
#include <vornhw/device_io.h>

#include "appliance.h"
#include "device_ioctl_fake.h"
#include "pseudo_terminal.h"
#include "wait_record.h"

using namespace vorn::test;

namespace {

const std::string kDefaults = "/etc.defaults/vorninfo.conf";

void UseSerialPort() {
    WriteFile(kDefaults, "supportuart2=\"yes\"\n");
}

// The board driver's node; the fake answers its requests.
void MakeBoardDevice() {
    WriteFile("/dev/vornbios", "", 0600);
}

int OpenDescriptors() {
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

// The record a call handed to the driver, as `Record`.
template <class Record>
Record RecordOf(const FakeDeviceIoctl::Call &call, unsigned long request) {
    Record record{};
    EXPECT_EQ(call.request, request);
    EXPECT_EQ(call.record.size(), sizeof record);
    std::memcpy(&record, call.record.data(), std::min(sizeof record, call.record.size()));
    return record;
}

VORN_HW_CONTROL ControlRecord(const FakeDeviceIoctl::Call &call) {
    return RecordOf<VORN_HW_CONTROL>(call, VORN_IOCTL_HW_CONTROL);
}

VORN_AUTO_POWER_ON ScheduleRecord(const FakeDeviceIoctl::Call &call) {
    return RecordOf<VORN_AUTO_POWER_ON>(call, VORN_IOCTL_AUTO_POWER_ON_SET);
}

struct PathCase {
    const char *conf;
    const char *expected;
};

}  // namespace

TEST(SystemDevice, FollowsRaidAndAliZem) {
    const PathCase cases[] = {
        {"", "/dev/sda1"},
        {"ali_zem=yes\n", "/dev/sda5"},
        {"supportraid=yes\n", "/dev/md0"},
        {"supportraid=yes\nali_zem=yes\n", "/dev/md0"},
    };
    for (const PathCase &c : cases) {
        SCOPED_TRACE(c.conf);
        WriteFile(kDefaults, c.conf);
        // The flags are read once per process.
        RunResult r = RunInChild([] {
            char buf[32];
            std::memset(buf, 'x', sizeof buf);
            int rc = DiskSysDevicePathGet(buf, sizeof buf);
            std::printf("%d %s", rc, buf);
        });
        EXPECT_EQ(r.out, std::string("0 ") + c.expected);
    }
}

TEST(SystemDevice, CutsToTheBufferAndRefusesNone) {
    SyslogCapture log;
    char buf[6];
    EXPECT_EQ(DiskSysDevicePathGet(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "/dev/");
    EXPECT_EQ(DiskSysDevicePathGet(buf, 1), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(DiskSysDevicePathGet(nullptr, 32), -1);
    EXPECT_EQ(DiskSysDevicePathGet(buf, 0), -1);
    EXPECT_EQ(DiskSysDevicePathGet(buf, -4), -1);
    const std::regex line(
        R"(^disk/disk_sys_device_path_get\.cpp:\d+ out put szDevPath can not be NULL and path length can't be zero$)");
    const std::vector<std::string> lines = log.Messages();
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string &l : lines)
        EXPECT_TRUE(std::regex_search(l, line)) << l;
}

namespace {

struct VersionCase {
    const char *entry;
    int size;
    const char *expected;
};

}  // namespace

TEST(HwVersion, FirstLineCutAtItsSuffix) {
    const VersionCase cases[] = {
        {"AB1234-j\n", 32, "AB1234"},
        {"AB1234-jx-j2\n", 32, "AB1234"},
        {"DS1621+\n", 32, "DS1621+\n"},  // the line end stays when it fits
        {"DS1621+\n", 8, "DS1621+"},
        {"DS1621+-j\n", 4, "DS1"},
        {"first\nsecond\n", 32, "first\n"},
        {"no line end", 32, "no line end"},
        {"A-b-j", 32, "A-b"},
    };
    for (const VersionCase &c : cases) {
        SCOPED_TRACE(c.entry);
        SetKernelEntry("vorn_hw_version", c.entry);
        std::vector<char> buf(static_cast<size_t>(c.size), 'x');
        ASSERT_EQ(VORNHwVersionGet(buf.data(), c.size), 0);
        EXPECT_STREQ(buf.data(), c.expected);
    }
}

TEST(HwVersion, FailsWithoutAReadableEntry) {
    char buf[32];
    EXPECT_EQ(VORNHwVersionGet(buf, sizeof buf), -1);  // the real kernel has none
    SetKernelEntry("vorn_hw_version", "");
    EXPECT_EQ(VORNHwVersionGet(buf, sizeof buf), -1);  // nothing to read
    SetKernelEntry("vorn_hw_version", "AB1234\n");
    EXPECT_EQ(VORNHwVersionGet(nullptr, 32), -1);
    EXPECT_EQ(VORNHwVersionGet(buf, 0), -1);
}

TEST(StatusDump, RunsTheToolAndIgnoresItsExitCode) {
    StandIn tool("/usr/vorn/sbin/vorn_system_dump", "", 3);
    EXPECT_EQ(VORNSysStatusDump(), 0);
    EXPECT_EQ(VORNSysStatusDump(), 0);
    const std::vector<std::string> call = {"/usr/vorn/sbin/vorn_system_dump", "DState"};
    EXPECT_EQ(tool.Calls(), (std::vector<std::vector<std::string>>{call, call}));
}

TEST(StatusDump, AToolKilledBySignalFails) {
    SyslogCapture log;
    StandIn tool("/usr/vorn/sbin/vorn_system_dump", "", 0, "kill -KILL $$");
    EXPECT_LT(VORNSysStatusDump(), 0);
    EXPECT_TRUE(log.Contains(
        R"(^system/system_status_dump\.cpp:\d+ VLIBCExecl\(/usr/vorn/sbin/vorn_system_dump\) failed$)"));
}

TEST(HwExternalControl, ControlTypeGatesTheCall) {
    SyslogCapture log;
    MakeBoardDevice();
    FakeDeviceIoctl fake;
    for (int type : {0, 9, 100, 105, -1}) {
        SCOPED_TRACE(type);
        EXPECT_EQ(VORNHwExternalControl(0x5400, 0, nullptr, type), -1);
        EXPECT_TRUE(log.Contains(R"(^external/external_hw_external_control\.cpp:\d+ )"
                                 "CheckControlType failed, type=" +
                                 std::to_string(type) + "$"));
    }
    EXPECT_TRUE(fake.Calls().empty());
    for (int type : {1, 8, 101, 104})
        EXPECT_EQ(VORNHwExternalControl(0x5400, 0, nullptr, type), 0) << type;
    EXPECT_EQ(fake.Calls().size(), 4u);
    EXPECT_FALSE(log.Contains("CheckControlType, type="));

    WriteFile("/tmp/hwexternalctl_dbg", "");
    EXPECT_EQ(VORNHwExternalControl(0x5400, 0, nullptr, 2), 0);
    EXPECT_TRUE(log.Contains(
        R"(^external/external_hw_external_control\.cpp:\d+ CheckControlType, type=2$)"));
}

TEST(HwExternalControl, DriverRoadSendsTheCommandRecord) {
    MakeBoardDevice();
    int answer = 0;
    FakeDeviceIoctl fake([&](unsigned long, std::span<uint8_t>) { return answer; });
    const std::string long_data(200, 'd');

    EXPECT_EQ(VORNHwExternalControl(-5, 3, "abc", 1), 0);
    EXPECT_EQ(VORNHwExternalControl(0x5207, 200, long_data.c_str(), 1), 0);
    ASSERT_EQ(fake.Calls().size(), 2u);
    EXPECT_EQ(fake.Calls()[0].path, "/dev/vornbios");
    VORN_HW_CONTROL first = ControlRecord(fake.Calls()[0]);
    EXPECT_EQ(first.command, -5);
    EXPECT_EQ(first.length, 3);
    EXPECT_STREQ(first.data, "abc");
    EXPECT_EQ(std::vector<char>(first.data + 3, first.data + 128), std::vector<char>(125, 0));
    VORN_HW_CONTROL second = ControlRecord(fake.Calls()[1]);
    EXPECT_EQ(second.length, 200);
    EXPECT_EQ(std::string(second.data), std::string(127, 'd'));

    // The ioctl's own result comes back.
    answer = -1;
    EXPECT_EQ(VORNHwExternalControl(0x5400, 0, nullptr, 1), -1);
    answer = 7;
    EXPECT_EQ(VORNHwExternalControl(0x5400, 0, nullptr, 1), 7);

    // Nothing to send, or nothing to send it with.
    const size_t calls = fake.Calls().size();
    EXPECT_EQ(VORNHwExternalControl(0x5400, -1, "x", 1), 0);
    EXPECT_EQ(VORNHwExternalControl(0x5400, 4, nullptr, 1), -1);
    EXPECT_EQ(fake.Calls().size(), calls);
    const int fds = OpenDescriptors();
    unlink("/dev/vornbios");
    EXPECT_EQ(VORNHwExternalControl(0x5400, 0, nullptr, 1), -1);
    EXPECT_EQ(OpenDescriptors(), fds);
    EXPECT_EQ(fake.Calls().size(), calls);
}

namespace {

struct SerialCase {
    int code;
    std::string bytes;
};

}  // namespace

TEST(HwExternalControl, SerialRoadWritesTheCommandBytes) {
    UseSerialPort();
    PseudoTerminal port("/dev/ttyS1");
    MakeBoardDevice();
    FakeDeviceIoctl fake;  // must stay unused on this road
    RecordedWaits waits;
    const SerialCase cases[] = {
        {0x4002, "4"},   {0x4003, "5"},       {0x5100, "B"},       {0x5101, "@"},   {0x5102, "A"},
        {0x5200, "8"},   {0x5201, ":"},       {0x5202, ";"},       {0x5203, "7"},   {0x5204, "9"},
        {0x5205, "LA1"}, {0x5206, "LA2"},     {0x5207, "LA3"},     {0x5301, "3"},   {0x5302, "2"},
        {0x5400, "1"},   {0x5500, "q"},       {0x5600, "p"},       {0x5700, "s"},   {0x5701, "r"},
        {0x5800, "u"},   {0x5801, "t"},       {0x0805, "8"},       {0x1000, "8"},   {0x0900, ";"},
        {0x11ff, ";"},   {0x5208, {"\0", 1}}, {0x0000, {"\0", 1}}, {-1, {"\0", 1}},
    };
    for (const SerialCase &c : cases) {
        SCOPED_TRACE(c.code);
        const size_t before = waits.Microseconds().size();
        EXPECT_EQ(VORNHwExternalControl(c.code, 5, "hello", 1), 0);
        EXPECT_EQ(port.Read(), c.bytes);  // the data is never sent on this road
        const std::vector<uint64_t> pause =
            c.code == 0x5301
                ? std::vector<uint64_t>{1200000}
                : (c.code == 0x5302 ? std::vector<uint64_t>{600000} : std::vector<uint64_t>{});
        EXPECT_EQ(std::vector<uint64_t>(waits.Microseconds().begin() + before,
                                        waits.Microseconds().end()),
                  pause);
    }
    EXPECT_TRUE(fake.Calls().empty());

    // The port is set up for the controller: 9600 baud, 8 data bits.
    int fd = open("/dev/ttyS1", O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    close(fd);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
    EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));

    EXPECT_EQ(VORNHwExternalControl(0x5400, -1, "x", 1), 0);
    EXPECT_EQ(VORNHwExternalControl(0x5400, -1, nullptr, 1), -1);
    EXPECT_EQ(VORNHwExternalControl(0x5400, 1, nullptr, 1), -1);
    EXPECT_EQ(port.Read(200), "");
}

TEST(HwExternalControl, SerialPortThatCannotBeOpenedFails) {
    UseSerialPort();
    SyslogCapture log;
    EXPECT_EQ(VORNHwExternalControl(0x5400, 0, nullptr, 1), -1);
    EXPECT_EQ(log.Messages(),
              std::vector<std::string>{"open uart2 error, error=(2)No such file or directory"});
    // Once syslog holds its connection, nothing more stays open.
    const int fds = OpenDescriptors();
    EXPECT_EQ(VORNHwExternalControl(0x5400, 0, nullptr, 1), -1);
    EXPECT_EQ(OpenDescriptors(), fds);
}

namespace {

struct Conversion {
    const char *tz;
    VORN_POWER_ON_TIME local;
    VORN_POWER_ON_TIME utc;
};

}  // namespace

TEST(AutoPowerOn, ConvertsEachEntryToUtc) {
    MakeBoardDevice();
    FakeDeviceIoctl fake;
    const Conversion cases[] = {
        {"UTC0", {30, 12, 0x15}, {30, 12, 0x15}},
        {"UTC0", {0, 0, 0xff}, {0, 0, 0x7f}},  // bit 7 means nothing
        {"UTC-1", {30, 0, 0x02}, {30, 23, 0x01}},
        {"UTC-1", {10, 0, 0x01}, {10, 23, 0x40}},
        {"UTC-1", {10, 5, 0x41}, {10, 4, 0x41}},
        {"IST-5:30", {15, 3, 0x01}, {45, 21, 0x40}},
        {"IST-5:30", {45, 18, 0x40}, {15, 13, 0x40}},
        {"EST5", {45, 20, 0x40}, {45, 1, 0x01}},
        {"EST5", {45, 20, 0x7f}, {45, 1, 0x7f}},
        {"NST3:30", {45, 20, 0x20}, {15, 0, 0x40}},
        // Daylight saving all year: one hour less to add.
        {"EST5EDT,0/0,J365/25", {45, 20, 0x40}, {45, 0, 0x01}},
        {"CET-1CEST,0/0,J365/25", {30, 1, 0x01}, {30, 23, 0x40}},
    };
    for (const Conversion &c : cases) {
        SCOPED_TRACE(c.tz);
        ASSERT_EQ(setenv("TZ", c.tz, 1), 0);
        VORN_AUTO_POWER_ON schedule{};
        schedule.count = 2;
        schedule.enabled = 1;
        schedule.rgEntry[0] = c.local;
        schedule.rgEntry[1] = c.local;
        schedule.rgEntry[2] = {1, 2, 3};  // not in use: not handed over
        const VORN_AUTO_POWER_ON before = schedule;
        const size_t first = fake.Calls().size();
        ASSERT_EQ(VORNAutoPowerOnHwSet(&schedule), 0);
        EXPECT_EQ(std::memcmp(&schedule, &before, sizeof schedule), 0);  // caller's stays local
        ASSERT_EQ(fake.Calls().size(), first + 2);
        EXPECT_EQ(fake.Calls()[first].path, "/dev/vornbios");
        VORN_AUTO_POWER_ON sent = ScheduleRecord(fake.Calls()[first]);
        VORN_AUTO_POWER_ON want{};
        want.count = 2;
        want.enabled = 1;
        want.rgEntry[0] = c.utc;
        want.rgEntry[1] = c.utc;
        EXPECT_EQ(std::memcmp(&sent, &want, sizeof sent), 0)
            << int(sent.rgEntry[0].minute) << " " << int(sent.rgEntry[0].hour) << " "
            << int(sent.rgEntry[0].days);
        VORN_HW_CONTROL on = ControlRecord(fake.Calls()[first + 1]);
        EXPECT_EQ(on.command, 0x5700);
        EXPECT_EQ(on.length, 0);
    }
    unsetenv("TZ");
}

TEST(AutoPowerOn, DisabledScheduleGoesUnconverted) {
    MakeBoardDevice();
    FakeDeviceIoctl fake;
    setenv("TZ", "UTC-1", 1);
    VORN_AUTO_POWER_ON schedule{};
    schedule.count = 100;
    for (int i = 0; i < 100; ++i)
        schedule.rgEntry[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0xff};
    ASSERT_EQ(VORNAutoPowerOnHwSet(&schedule), 0);
    ASSERT_EQ(fake.Calls().size(), 2u);
    VORN_AUTO_POWER_ON sent = ScheduleRecord(fake.Calls()[0]);
    EXPECT_EQ(std::memcmp(&sent, &schedule, sizeof sent), 0);
    EXPECT_EQ(ControlRecord(fake.Calls()[1]).command, 0x5701);
    unsetenv("TZ");
}

TEST(AutoPowerOn, FollowUpCommandTakesTheSerialRoad) {
    UseSerialPort();
    PseudoTerminal port("/dev/ttyS1");
    MakeBoardDevice();
    FakeDeviceIoctl fake;
    VORN_AUTO_POWER_ON schedule{};
    schedule.enabled = 1;
    ASSERT_EQ(VORNAutoPowerOnHwSet(&schedule), 0);
    EXPECT_EQ(port.Read(), "s");
    schedule.enabled = 0;
    ASSERT_EQ(VORNAutoPowerOnHwSet(&schedule), 0);
    EXPECT_EQ(port.Read(), "r");
    EXPECT_EQ(fake.Calls().size(), 2u);  // the schedules only
}

namespace {

struct Refusal {
    const char *name;
    int count;
    int enabled;
    VORN_POWER_ON_TIME entry;
};

}  // namespace

TEST(AutoPowerOn, RefusesRecordsThatDoNotFit) {
    MakeBoardDevice();
    FakeDeviceIoctl fake;
    VLIBCErrSet(ERR_NONE, "none", 0);
    EXPECT_EQ(VORNAutoPowerOnHwSet(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    const Refusal cases[] = {
        {"count above the record", 101, 0, {0, 0, 1}}, {"negative count", -1, 1, {0, 0, 1}},
        {"minute out of range", 1, 1, {60, 0, 1}},     {"hour out of range", 1, 1, {0, 24, 1}},
        {"far out of range", 1, 1, {255, 255, 0x7f}},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        VORN_AUTO_POWER_ON schedule{};
        schedule.count = c.count;
        schedule.enabled = c.enabled;
        schedule.rgEntry[0] = c.entry;
        VLIBCErrSet(ERR_NONE, "none", 0);
        EXPECT_EQ(VORNAutoPowerOnHwSet(&schedule), -1);
        EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    }
    EXPECT_TRUE(fake.Calls().empty());
}

TEST(AutoPowerOn, DriverFailureSkipsTheCommand) {
    const int fds = OpenDescriptors();
    VORN_AUTO_POWER_ON schedule{};
    schedule.enabled = 1;
    {
        FakeDeviceIoctl fake;
        EXPECT_EQ(VORNAutoPowerOnHwSet(&schedule), -1);  // no driver device
        EXPECT_TRUE(fake.Calls().empty());
    }
    MakeBoardDevice();
    FakeDeviceIoctl fake([](unsigned long, std::span<uint8_t>) {
        errno = EIO;
        return -1;
    });
    EXPECT_EQ(VORNAutoPowerOnHwSet(&schedule), -1);
    ASSERT_EQ(fake.Calls().size(), 1u);
    EXPECT_EQ(fake.Calls()[0].request, VORN_IOCTL_AUTO_POWER_ON_SET);
    EXPECT_EQ(OpenDescriptors(), fds);
}
