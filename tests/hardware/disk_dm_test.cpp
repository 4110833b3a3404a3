#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vlibc/list.h>
#include <vornhw/disk.h>

#include "appliance.h"
#include "hardware_box.h"
#include "log_match.h"
#include "wait_record.h"

using namespace vorn::test;

namespace {

// Log lines with their line numbers as "N".
std::vector<std::string> Normalized(const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    const std::regex number(R"(^([a-z_]+\.cpp):\d+ )");
    for (const std::string &line : lines)
        out.push_back(std::regex_replace(line, number, "$1:N "));
    return out;
}

// What `call` logs, line numbers as "N".
std::vector<std::string> LogOf(SyslogCapture &log, const std::function<void()> &call) {
    const size_t before = log.Messages().size();
    call();
    std::vector<std::string> lines = log.Messages();
    lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
    return Normalized(lines);
}

std::set<std::string> Items(SZ_LIST *list) {
    std::set<std::string> items;
    for (int i = 0; list && i < list->nItem; ++i)
        items.insert(VLIBCSzListGet(list, i));
    return items;
}

struct NameCase {
    const char *what;
    bool nameGet;  // DevNameGet, else DevPartitionParse
    const char *input;
    int cb;
    int result;
    const char *name;
    std::vector<std::string> log;
};

}  // namespace

TEST(DeviceNames, SplitAsTheKernelNamesThem) {
    const std::string tooLong = "/dev/" + std::string(40, 'x');
    const NameCase cases[] = {
        {"sd name", false, "sdb3", 32, 3, "sdb", {}},
        {"two digits", false, "sdb10", 32, 10, "sdb", {}},
        {"partition 0 is none", false, "sda0", 32, 0, "sda0", {}},
        {"isd name", false, "isda1", 32, 1, "isda", {}},
        {"nvme name", false, "nvme0n1p1", 32, 1, "nvme0n1", {}},
        {"mmc name", false, "mmcblk0p2", 32, 2, "mmcblk0", {}},
        {"device mapper", false, "dm-0", 32, 0, "dm-0", {}},
        {"raid", false, "md2", 32, 0, "md2", {}},
        {"dev path", false, "/dev/sda3", 32, 3, "sda", {}},
        {"cut to the buffer", false, "sdabc3", 3, 0, "sd", {}},
        {"empty",
         false,
         "",
         32,
         -1,
         "",
         {"vorn_dev_partition.cpp:N Failed to scanf partition number from "}},
        {"name of a dev path", true, "/dev/sda3", 32, 0, "sda", {}},
        {"name of an nvme path", true, "/dev/nvme1n1p3", 32, 0, "nvme1n1", {}},
        {"name of a disk", true, "sdc", 32, 0, "sdc", {}},
        {"path longer than the buffer",
         true,
         tooLong.c_str(),
         32,
         -1,
         "",
         {"vorn_dev_name_get.cpp:N cbDevName should be longer than string length of szPath"}},
        {"path that fills the buffer", true, "/dev/sda3", 10, 0, "sda", {}},
        {"path one longer",
         true,
         "/dev/sda3",
         9,
         -1,
         "",
         {"vorn_dev_name_get.cpp:N cbDevName should be longer than string length of szPath"}},
        {"nothing after /dev/",
         true,
         "/dev/",
         32,
         -1,
         "",
         {"vorn_dev_partition.cpp:N Failed to scanf partition number from ",
          "vorn_dev_name_get.cpp:N Failed to remove the partion number of /dev/"}},
    };
    SyslogCapture log;
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.what);
        char name[64];
        std::memset(name, 'x', sizeof name);
        int result = 0;
        const std::vector<std::string> lines = LogOf(log, [&] {
            result = c.nameGet ? DevNameGet(c.input, name, c.cb)
                               : DevPartitionParse(c.input, name, c.cb);
        });
        EXPECT_EQ(result, c.result);
        if (c.result >= 0) {
            EXPECT_STREQ(name, c.name);
        }
        EXPECT_EQ(lines, c.log);
    }
}

TEST(DeviceNames, ArgumentChecksLogTheirConditions) {
    char name[32];
    SZ_LIST *list = nullptr;
    const struct {
        std::function<int()> call;
        int result;
        std::string line;
    } cases[] = {
        {[&] { return DevPartitionParse(nullptr, name, 32); }, -1,
         "vorn_dev_partition.cpp:N Invaild Argument (((void *)0) != szDevPartName)=[0]\n"},
        {[&] { return DevPartitionParse("sda1", nullptr, 32); }, -1,
         "vorn_dev_partition.cpp:N Invaild Argument (((void *)0) != szDevName)=[0]\n"},
        {[&] { return DevPartitionParse("sda1", name, 0); }, -1,
         "vorn_dev_partition.cpp:N Invaild Argument (0 < cbDevName)=[0]\n"},
        {[&] { return DevNameGet(nullptr, name, 32); }, -1,
         "vorn_dev_name_get.cpp:N Incorrect parameter"},
        {[&] { return DevNameGet("sda1", name, 0); }, -1,
         "vorn_dev_name_get.cpp:N Incorrect parameter"},
        {[&] { return DiskIsDeviceMapper(nullptr); }, 0,
         "vorn_disk_dm.cpp:N Invaild Argument (((void *)0) != szDevice)=[0]\n"},
        {[&] { return DiskDmSlavesGet(nullptr, &list); }, -1,
         "vorn_disk_dm.cpp:N Invaild Argument ((((void *)0) != szDevice))=[0]\n"},
        {[&] { return DiskDmSlavesGet("sda", nullptr); }, -1,
         "vorn_disk_dm.cpp:N Invaild Argument ((NULL != ppslDiskList))=[0]\n"},
        {[&] { return DiskListFromMultipath(nullptr, &list); }, -1,
         "vorn_disk_dm.cpp:N Invaild Argument ((((void *)0) != szDevice))=[0]\n"},
        {[&] { return DiskListFromMultipath("sda", nullptr); }, -1,
         "vorn_disk_dm.cpp:N Invaild Argument ((NULL != ppslDiskList))=[0]\n"},
        {[&] { return DiskNameFromMultipath(nullptr, name, 32); }, -1,
         "vorn_disk_dm.cpp:N Invaild Argument ((((void *)0) != szDevice))=[0]\n"},
        {[&] { return DiskNameFromMultipath("sda", nullptr, 32); }, -1,
         "vorn_disk_dm.cpp:N Invaild Argument ((((void *)0) != szDiskName))=[0]\n"},
        {[&] { return DiskNameFromMultipath("sda", name, 0); }, -1,
         "vorn_disk_dm.cpp:N Invaild Argument ((0 < cbDiskName))=[0]\n"},
    };
    SyslogCapture log;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        int result = 0;
        EXPECT_EQ(LogOf(log, [&] { result = c.call(); }), std::vector<std::string>{c.line});
        EXPECT_EQ(result, c.result);
    }
    EXPECT_EQ(list, nullptr);
}

namespace {

// Two disks on the board's SATA controller, each with a third partition,
// and a device-mapper device over them.
class DeviceMapper : public ::testing::Test {
  protected:
    void SetUp() override {
        PciNode ahci = box_.PciRoot().Child("0000:00:17.0", kPciAhci);
        box_.SataDisk("sda", ahci, 1).Partitions({"sda1", "sda3"});
        for (const char *disk : {"sdb", "sdc", "sdd"})
            box_.SataDisk(disk, ahci, 2 + (disk[2] - 'b')).Partition(std::string(disk) + "3");
        box_.ProcDevices(
            HardwareBox::DevicesText({{7, "loop"}, {8, "sd"}, {253, "device-mapper"}}));
        box_.VirtualDisk("dm-2", "253:2");
    }
    void TearDown() override { VLIBCSzListFree(list_); }

    BlockDevice Dm() { return box_.Block("dm-2"); }

    HardwareBox box_;
    SZ_LIST *list_ = nullptr;
};

}  // namespace

TEST_F(DeviceMapper, MembersOfADeviceMapperDevice) {
    Dm().Slaves({"sdb3", "sdc3"});
    RecordedWaits waits;
    EXPECT_EQ(DiskIsDeviceMapper("/dev/dm-2"), 1);
    EXPECT_EQ(DiskIsDeviceMapper("/dev/sdb3"), 0);
    ASSERT_EQ(DiskDmSlavesGet("/dev/dm-2", &list_), 0);
    EXPECT_EQ(Items(list_), (std::set<std::string>{"sdb3", "sdc3"}));
    EXPECT_TRUE(waits.Microseconds().empty());
}

TEST_F(DeviceMapper, OneMemberIsEnough) {
    Dm().Slaves({"sdd3"});
    ASSERT_EQ(DiskDmSlavesGet("dm-2", &list_), 0);
    EXPECT_EQ(Items(list_), std::set<std::string>{"sdd3"});
}

TEST_F(DeviceMapper, ThreeMembersFailAfterTwentyTwoLooks) {
    Dm().Slaves({"sdb3", "sdc3", "sdd3"});
    RecordedWaits waits;
    SyslogCapture log;
    list_ = VLIBCSzListAlloc(0);
    SZ_LIST *before = list_;
    EXPECT_EQ(DiskDmSlavesGet("/dev/dm-2", &list_), -1);
    EXPECT_EQ(list_, before);
    EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>(21, 1000000));
    EXPECT_EQ(
        Normalized(log.Messages()),
        std::vector<std::string>{"vorn_disk_dm.cpp:N Failed to opendir /sys/block/dm-2/slaves/"});
}

TEST_F(DeviceMapper, TheTwentySecondLookStillCounts) {
    Dm().Slaves({"sdb3", "sdc3", "sdd3"});
    RecordedWaits waits;
    waits.OnWait([&](size_t count, uint64_t) {
        if (count == 21)
            Dm().Slaves({"sdb3", "sdc3"});
    });
    ASSERT_EQ(DiskDmSlavesGet("dm-2", &list_), 0);
    EXPECT_EQ(waits.Microseconds().size(), 21u);
}

// Each look counts only what "slaves/" holds then, so a member that goes
// away while waiting is not listed.
TEST_F(DeviceMapper, ThreeMembersThatBecomeTwoAtTheFifthLook) {
    Dm().Slaves({"sdb3", "sdc3", "sdd3"});
    RecordedWaits waits;
    waits.OnWait([&](size_t count, uint64_t) {
        if (count == 4)
            Dm().Slaves({"sdb3", "sdd3"});
    });
    ASSERT_EQ(DiskDmSlavesGet("dm-2", &list_), 0);
    EXPECT_EQ(Items(list_), (std::set<std::string>{"sdb3", "sdd3"}));
    EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>(4, 1000000));
}

TEST_F(DeviceMapper, NoMembersYetIsWaitedFor) {
    RecordedWaits waits;
    waits.OnWait([&](size_t count, uint64_t) {
        if (count == 2)
            Dm().Slaves({"sdb3"});
    });
    ASSERT_EQ(DiskDmSlavesGet("dm-2", &list_), 0);
    EXPECT_EQ(Items(list_), std::set<std::string>{"sdb3"});
    EXPECT_EQ(waits.Microseconds().size(), 2u);
}

TEST_F(DeviceMapper, NoSlavesDirectoryFailsAtOnce) {
    Dm().Remove("slaves");
    RecordedWaits waits;
    SyslogCapture log;
    EXPECT_EQ(DiskDmSlavesGet("dm-2", &list_), -1);
    EXPECT_EQ(list_, nullptr);
    EXPECT_TRUE(waits.Microseconds().empty());
    EXPECT_EQ(Normalized(log.Messages()),
              std::vector<std::string>{
                  "vorn_disk_dm.cpp:N slave path is not existed: /sys/block/dm-2/slaves/"});
}

TEST_F(DeviceMapper, AnOrdinaryDiskIsItsOwnList) {
    ASSERT_EQ(DiskDmSlavesGet("/dev/sda3", &list_), 0);
    EXPECT_EQ(Items(list_), std::set<std::string>{"sda"});
    VLIBCSzListFree(list_);
    list_ = nullptr;
    ASSERT_EQ(DiskListFromMultipath("/dev/sda3", &list_), 0);
    EXPECT_EQ(Items(list_), std::set<std::string>{"sda"});
    char name[16];
    EXPECT_EQ(DiskNameFromMultipath("/dev/sda3", name, sizeof name), 0);
    EXPECT_STREQ(name, "sda");
}

// Without multipath support nothing looks behind a device-mapper device.
TEST_F(DeviceMapper, WithoutMultipathSupportTheDeviceIsItsOwnList) {
    Dm().Slaves({"sdb3", "sdc3"});
    ASSERT_EQ(DiskListFromMultipath("/dev/dm-2", &list_), 0);
    EXPECT_EQ(Items(list_), std::set<std::string>{"dm-2"});
    char name[8];
    EXPECT_EQ(DiskNameFromMultipath("dm-2", name, sizeof name), 0);
    EXPECT_STREQ(name, "dm-2");
}

TEST_F(DeviceMapper, WithMultipathSupportTheMembersAreListed) {
    WriteFile("/etc.defaults/vorninfo.conf", "support_multipath=\"yes\"\n");
    Dm().Slaves({"sdb3", "sdc3"});
    ASSERT_EQ(DiskListFromMultipath("/dev/dm-2", &list_), 0);
    EXPECT_EQ(Items(list_), (std::set<std::string>{"sdb3", "sdc3"}));
    char name[5];
    EXPECT_EQ(DiskNameFromMultipath("dm-2", name, sizeof name), 0);
    EXPECT_TRUE(std::string(name) == "sdb3" || std::string(name) == "sdc3") << name;
    VLIBCSzListFree(list_);
    list_ = nullptr;
    ASSERT_EQ(DiskListFromMultipath("sda1", &list_), 0);
    EXPECT_EQ(Items(list_), std::set<std::string>{"sda"});

    Dm().Slaves({"sdb3", "sdc3", "sdd3"});
    RecordedWaits waits;
    SyslogCapture log;
    EXPECT_EQ(DiskNameFromMultipath("dm-2", name, sizeof name), -1);
    EXPECT_TRUE(
        log.Contains(R"(^vorn_disk_dm\.cpp:\d+ Failed to disk list from multipath device dm-2$)"));
}

TEST_F(DeviceMapper, UnreadableDeviceNumbersCountAsOrdinary) {
    const struct {
        const char *dev;
        const char *log;
    } cases[] = {
        {"253", "vorn_disk_dm.cpp:N content is not major:minor : 253"},
        {"253 2\n", "vorn_disk_dm.cpp:N content is not major:minor : 253 2"},
        {"x:2\n", "vorn_disk_dm.cpp:N content is not major:minor : x:2"},
        {"", "vorn_disk_dm.cpp:N Failed to read from /sys/block/dm-2/dev"},
    };
    SyslogCapture log;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dev);
        Dm().File("dev", c.dev);
        int result = -1;
        EXPECT_EQ(LogOf(log, [&] { result = DiskIsDeviceMapper("dm-2"); }),
                  std::vector<std::string>{c.log});
        EXPECT_EQ(result, 0);
    }
    // No "dev" file, or no such device: quietly not one.
    Dm().Remove("dev");
    EXPECT_EQ(LogOf(log, [] { EXPECT_EQ(DiskIsDeviceMapper("dm-2"), 0); }),
              std::vector<std::string>{});
    EXPECT_EQ(LogOf(log, [] { EXPECT_EQ(DiskIsDeviceMapper("dm-9"), 0); }),
              std::vector<std::string>{});
}

namespace {

// What DiskIsDeviceMapper answers for each device, in a process of its own
// (the major is kept per process), with `between` run after each answer.
std::string AnswersInChild(const std::vector<std::string> &devices,
                           const std::function<void(size_t)> &between = {}) {
    return RunInChild([&] {
               for (size_t i = 0; i < devices.size(); ++i) {
                   std::printf("%d", DiskIsDeviceMapper(devices[i].c_str()));
                   std::fflush(stdout);
                   if (between)
                       between(i);
               }
           })
        .out;
}

}  // namespace

TEST(DeviceMapperMajor, ThisKernelHasNoDeviceMapper) {
    if (ReadFile("/proc/devices").find(" device-mapper\n") != std::string::npos)
        GTEST_SKIP() << "this kernel has a device-mapper";
    HardwareBox box;
    box.VirtualDisk("dm-2", "253:2").Slaves({});
    EXPECT_EQ(AnswersInChild({"dm-2", "/dev/dm-2"}), "00");
}

TEST(DeviceMapperMajor, NoDeviceMapperLineMeansNoDeviceMapperDevice) {
    HardwareBox box;
    box.VirtualDisk("dm-2", "253:2");
    box.ProcDevices(HardwareBox::DevicesText({{7, "loop"}, {8, "sd"}, {253, "device-mapperx"}}));
    EXPECT_EQ(AnswersInChild({"dm-2"}), "0");
    box.ProcDevices("Block devices:\n  8 sd\n254 device-mapper\n");
    box.VirtualDisk("dm-3", "254:0");
    EXPECT_EQ(AnswersInChild({"dm-2", "dm-3"}), "01");
}

TEST(DeviceMapperMajor, ReadOncePerProcess) {
    HardwareBox box;
    box.VirtualDisk("dm-2", "253:2");
    box.VirtualDisk("dm-3", "252:0");
    box.ProcDevices(HardwareBox::DevicesText({{253, "device-mapper"}}));
    // A later change of the file is not seen: the first major is kept.
    EXPECT_EQ(
        AnswersInChild({"dm-2", "dm-2", "dm-3"},
                       [&](size_t) {
                           box.ProcDevices(HardwareBox::DevicesText({{252, "device-mapper"}}));
                       }),
        "110");
    // So is a read that found none.
    box.ProcDevices(HardwareBox::DevicesText({{8, "sd"}}));
    EXPECT_EQ(
        AnswersInChild({"dm-2", "dm-2"},
                       [&](size_t) {
                           box.ProcDevices(HardwareBox::DevicesText({{253, "device-mapper"}}));
                       }),
        "00");
}

TEST(DeviceMapperMajor, ReadAgainWhileItCannotBeOpened) {
    HardwareBox box;
    box.VirtualDisk("dm-2", "253:2");
    box.ProcDevicesUnopenable();
    SyslogCapture log;
    EXPECT_EQ(
        AnswersInChild({"dm-2", "dm-2", "dm-2"},
                       [&](size_t i) {
                           if (i == 1)
                               box.ProcDevices(HardwareBox::DevicesText({{253, "device-mapper"}}));
                       }),
        "001");
    EXPECT_EQ(CountMatching(log.Messages(), R"(vorn_disk_dm\.cpp:\d+ fopen /proc/devices failed)"),
              2u);
}
