#include <fcntl.h>
#include <gtest/gtest.h>
#include <mtd/mtd-user.h>
#include <sys/ipc.h>
#include <sys/mount.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <vornhw/boot.h>

#include "appliance.h"
#include "device_ioctl_fake.h"
#include "proc_mounts.h"

using namespace vorn::test;

namespace {

constexpr key_t kKey = 0x9335808;
const std::string kFlag = "/proc/sys/kernel/vorn_install_flag";
const std::string kMnt = "/tmp/bootmnt";

int SemId() {
    return semget(kKey, 1, 0);
}

int SemValue() {
    return semctl(SemId(), 0, GETVAL);
}

// Processes blocked in a wait for the boot semaphore.
int SemWaiters() {
    return semctl(SemId(), 0, GETNCNT);
}

// Polls `done` for up to five seconds.
bool Eventually(const std::function<bool()> &done) {
    for (int i = 0; i < 500; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A boot device image holding one file, under an appliance device name.
struct BootImage {
    BootImage(const std::string &node, const std::string &marker, std::string_view fstype = "ext2")
        : image("/tmp/" + node.substr(node.rfind('/') + 1) + ".img", 4 << 20, fstype) {
        image.Mount("/tmp/setup", fstype);
        WriteFile("/tmp/setup/marker", marker);
        image.Unmount("/tmp/setup");
        image.Alias(node);
    }
    LoopImage image;
};

void UseInstallFlag() {
    SetKernelEntry("vorn_install_flag", "");
}

const std::string kLogPlace = R"(^boot/boot_lock\.cpp\(\d+\): )";

}  // namespace

TEST(BootSemaphore, IsCreatedOnceWithValueOneAndOpenedAfterwards) {
    EXPECT_EQ(VORNBootSemGet(nullptr), 0);
    ASSERT_LT(SemId(), 0);

    int first = -1;
    ASSERT_EQ(VORNBootSemGet(&first), 1);
    EXPECT_EQ(first, SemId());
    EXPECT_EQ(SemValue(), 1);
    semid_ds info{};
    ASSERT_EQ(semctl(first, 0, IPC_STAT, &info), 0);
    EXPECT_EQ(info.sem_perm.mode & 0777, 0666u);
    EXPECT_EQ(info.sem_nsems, 1u);

    // Another process opens the same set and leaves its value alone.
    ASSERT_EQ(semctl(first, 0, SETVAL, 0), 0);
    RunResult r = RunInChild([] {
        int id = -1;
        int got = VORNBootSemGet(&id);
        std::printf("%d %d", got, id);
    });
    EXPECT_EQ(r.out, "1 " + std::to_string(first));
    EXPECT_EQ(SemValue(), 0);
}

TEST(BootLock, SecondProcessWaitsUntilTheHolderReleases) {
    UseInstallFlag();
    ChildProcess holder([](ChildProcess &self) {
        if (VORNBootLockAcquire() != 1)
            return 1;
        self.Send("held");
        self.Receive();
        return VORNBootLockRelease() == 1 ? 0 : 2;
    });
    ASSERT_EQ(holder.Receive(), "held");
    EXPECT_EQ(SemValue(), 0);
    EXPECT_EQ(ReadFile(kFlag), "1");

    ChildProcess waiter([](ChildProcess &self) {
        int got = VORNBootLockAcquire();
        self.Send("acquired");
        return got == 1 && VORNBootLockRelease() == 1 ? 0 : 1;
    });
    // The waiter is blocked in the wait itself, not merely slow.
    ASSERT_TRUE(Eventually([] { return SemWaiters() == 1; }));
    EXPECT_EQ(SemValue(), 0);

    holder.Send("release");
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(waiter.Receive(), "acquired");
    EXPECT_EQ(waiter.Wait(), 0);
    EXPECT_EQ(SemValue(), 1);
    EXPECT_EQ(ReadFile(kFlag), "0");
}

TEST(BootLock, HolderThatDiesGivesTheSemaphoreBack) {
    UseInstallFlag();
    ChildProcess holder([](ChildProcess &) { return VORNBootLockAcquire() == 1 ? 0 : 1; });
    ASSERT_EQ(holder.Wait(), 0);
    EXPECT_EQ(SemValue(), 1);
    EXPECT_EQ(VORNBootLockAcquire(), 1);
    EXPECT_EQ(VORNBootLockRelease(), 1);
}

TEST(BootLock, ValueNeverRisesAboveOne) {
    UseInstallFlag();
    SyslogCapture log;
    // Releases without a hold: before any wait, after failed mounts (no
    // device), repeated unmounts, and in a child of a holder.
    EXPECT_EQ(VORNBootLockRelease(), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(VORNBootPartitionMount(), -1);
        EXPECT_EQ(VORNBootPartitionUmount(), 0);
        EXPECT_EQ(VORNFactoryPartitionUmount(), 0);
        EXPECT_EQ(VORNEspMount(0), 0);
        log.Lines();  // the socket queues only a few lines
    }
    EXPECT_EQ(SemValue(), 1);

    ASSERT_EQ(VORNBootLockAcquire(), 1);
    WriteFile(kFlag, "1");
    RunResult child = RunInChild([] { std::printf("%d", VORNBootLockRelease()); });
    EXPECT_EQ(child.out, "0");
    EXPECT_EQ(SemValue(), 0);
    EXPECT_EQ(ReadFile(kFlag), "1");  // the child did not lower the count either

    EXPECT_EQ(VORNBootLockRelease(), 1);
    EXPECT_EQ(VORNBootLockRelease(), 0);
    EXPECT_EQ(SemValue(), 1);
    EXPECT_EQ(ReadFile(kFlag), "0");
    // An unmount that finds nothing mounted says so.
    EXPECT_TRUE(log.Contains(kLogPlace + R"(failed to umount /tmp/bootmnt \(errno:22\)$)"));
}

TEST(BootLock, InstallFlagFailuresGiveTheSemaphoreBack) {
    SyslogCapture log;
    // No install flag entry: the wait succeeds, the flag cannot be opened.
    EXPECT_EQ(VORNBootLockAcquire(), 0);
    EXPECT_EQ(SemValue(), 1);
    EXPECT_TRUE(log.Contains(kLogPlace + "failed to open " + kFlag + "$"));

    // An entry that takes no byte (a full device).
    UseInstallFlag();
    unlink(kFlag.c_str());
    ASSERT_EQ(symlink("/dev/full", kFlag.c_str()), 0);
    EXPECT_EQ(VORNBootLockAcquire(), 0);
    EXPECT_EQ(SemValue(), 1);
    EXPECT_TRUE(log.Contains(kLogPlace + "failed to inc refcnt on " + kFlag + "$"));

    // Failing to lower the count still gives the semaphore back.
    unlink(kFlag.c_str());
    WriteFile(kFlag, "");
    ASSERT_EQ(VORNBootLockAcquire(), 1);
    unlink(kFlag.c_str());
    ASSERT_EQ(symlink("/dev/full", kFlag.c_str()), 0);
    EXPECT_EQ(VORNBootLockRelease(), 0);
    EXPECT_EQ(SemValue(), 1);
    EXPECT_TRUE(log.Contains(kLogPlace + "failed to dec refcnt on " + kFlag + "$"));

    // A mount whose lock was not taken does not mount.
    BootImage boot("/dev/vornboot2", "kernel");
    unlink(kFlag.c_str());
    EXPECT_EQ(VORNBootPartitionMount(), -1);
    EXPECT_EQ(MountAt(kMnt), "");
    EXPECT_EQ(SemValue(), 1);
}

namespace {

struct PartitionCase {
    const char *name;
    const char *node;
    std::function<int()> mount;
    std::function<int()> unmount;
    std::string dir;
};

}  // namespace

TEST(BootMount, MountsEachPartitionUnderTheLock) {
    UseInstallFlag();
    BootImage boot("/dev/vornboot2", "boot");
    BootImage factory("/dev/vornboot1", "factory");
    const PartitionCase cases[] = {
        {"boot", "/dev/vornboot2", VORNBootPartitionMount, VORNBootPartitionUmount, kMnt},
        {"factory", "/dev/vornboot1", VORNFactoryPartitionMount, VORNFactoryPartitionUmount, kMnt},
        {"esp", "/dev/vornboot1", [] { return VORNEspMount(1); }, [] { return VORNEspMount(0); },
         "/boot/efi"},
        {"default device", "/dev/vornboot2", [] { return VORNBootMount(nullptr, 1); },
         [] { return VORNBootMount(nullptr, 0); }, kMnt},
        {"named device", "/dev/vornboot1", [] { return VORNBootMount("/dev/vornboot1", 1); },
         [] { return VORNBootMount("/dev/vornboot1", 0); }, kMnt},
    };
    for (const PartitionCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.mount(), 0);
        EXPECT_EQ(MountAt(c.dir).rfind(std::string(c.node) + " " + c.dir + " ext2 ", 0), 0u)
            << MountAt(c.dir);
        EXPECT_EQ(ReadFile(c.dir + "/marker"),
                  c.node == std::string("/dev/vornboot2") ? "boot" : "factory");
        EXPECT_EQ(SemValue(), 0);
        EXPECT_EQ(ReadFile(kFlag), "1");

        EXPECT_EQ(c.unmount(), 0);
        EXPECT_EQ(MountAt(c.dir), "");
        EXPECT_EQ(SemValue(), 1);
        EXPECT_EQ(ReadFile(kFlag), "0");
    }
}

TEST(BootMount, AliZemBoxUsesTheFirstDisk) {
    UseInstallFlag();
    WriteFile("/etc.defaults/vorninfo.conf", "ali_zem=\"yes\"\n");
    BootImage boot("/dev/sda2", "sda2");
    BootImage factory("/dev/sda1", "sda1");
    BootImage plain("/dev/vornboot2", "vornboot2");

    ASSERT_EQ(VORNBootPartitionMount(), 0);
    EXPECT_EQ(ReadFile(kMnt + "/marker"), "sda2");
    EXPECT_EQ(VORNBootPartitionUmount(), 0);
    ASSERT_EQ(VORNFactoryPartitionMount(), 0);
    EXPECT_EQ(ReadFile(kMnt + "/marker"), "sda1");
    EXPECT_EQ(VORNFactoryPartitionUmount(), 0);
    ASSERT_EQ(VORNEspMount(1), 0);
    EXPECT_EQ(ReadFile("/boot/efi/marker"), "sda1");
    EXPECT_EQ(VORNEspMount(0), 0);
    // Without a device the default stays the appliance's boot partition.
    ASSERT_EQ(VORNBootMount(nullptr, 1), 0);
    EXPECT_EQ(ReadFile(kMnt + "/marker"), "vornboot2");
    EXPECT_EQ(VORNBootMount(nullptr, 0), 0);
    EXPECT_EQ(SemValue(), 1);
}

TEST(BootMount, VfatIsTriedAfterExt2) {
    UseInstallFlag();
    SyslogCapture log;
    LoopImage efi("/tmp/efi.img", 4 << 20, "vfat");
    efi.Alias("/dev/vornboot1");
    std::ifstream filesystems("/proc/filesystems");
    const std::string known((std::istreambuf_iterator<char>(filesystems)), {});
    if (known.find("\tvfat\n") != std::string::npos) {
        efi.Mount("/tmp/setup", "vfat");
        WriteFile("/tmp/setup/marker", "efi");
        efi.Unmount("/tmp/setup");
        ASSERT_EQ(VORNEspMount(1), 0);
        EXPECT_NE(MountAt("/boot/efi").find(" vfat "), std::string::npos);
        EXPECT_EQ(ReadFile("/boot/efi/marker"), "efi");
        EXPECT_EQ(VORNEspMount(0), 0);
    } else {
        // A kernel without vfat: the failure logged is the second try's
        // (ENODEV), not ext2's.
        EXPECT_EQ(VORNEspMount(1), -1);
        EXPECT_TRUE(log.Contains(
            kLogPlace + R"(failed to mount boot device /dev/vornboot1 /boot/efi \(errno:19\)$)"));
    }
    EXPECT_EQ(SemValue(), 1);
}

namespace {

struct FailureCase {
    const char *name;
    std::function<void()> setup;
    std::function<int()> mount;
    std::string log_regex;  // "" when the failure must be quiet
};

}  // namespace

TEST(BootMount, FailedMountLeavesNothingMountedOrHeld) {
    UseInstallFlag();
    SyslogCapture log;
    LoopImage blank("/tmp/blank.img", 1 << 20, "");
    LoopImage busy("/tmp/busy.img", 4 << 20, "ext2");
    int claim = -1;
    const FailureCase cases[] = {
        {"no file system", [&] { blank.Alias("/dev/vornboot2"); }, VORNBootPartitionMount,
         R"(failed to mount boot device /dev/vornboot2 /tmp/bootmnt \(errno:\d+\)$)"},
        {"no device", [] { unlink("/dev/vornboot1"); }, VORNFactoryPartitionMount,
         R"(failed to mount boot device /dev/vornboot1 /tmp/bootmnt \(errno:\d+\)$)"},
        {"device in use",
         [&] {
             busy.Alias("/dev/vornboot2");
             claim = open("/dev/vornboot2", O_RDONLY | O_EXCL);
             ASSERT_GE(claim, 0);
         },
         VORNBootPartitionMount, ""},
        {"mount point not creatable",
         [] {
             RemoveTree("/boot");
             WriteFile("/boot", "not a directory");
         },
         [] { return VORNEspMount(1); }, "failed to mkdir\\.$"},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        const size_t before = log.Lines().size();
        EXPECT_EQ(c.mount(), -1);
        const std::vector<std::string> lines = log.Messages();
        std::vector<std::string> added(lines.begin() + static_cast<long>(before), lines.end());
        if (c.log_regex.empty()) {
            EXPECT_TRUE(added.empty()) << added.front();
        } else {
            ASSERT_EQ(added.size(), 1u);
            EXPECT_TRUE(std::regex_search(added[0], std::regex(kLogPlace + c.log_regex)))
                << added[0];
        }
        EXPECT_EQ(MountAt(kMnt), "");
        EXPECT_EQ(MountAt("/boot/efi"), "");
        EXPECT_EQ(SemValue(), 1);
        EXPECT_EQ(ReadFile(kFlag), "0");
    }
    close(claim);
}

namespace {

struct PlantCase {
    const char *name;
    std::function<void()> plant;
};

}  // namespace

TEST(BootMount, PlantedMountPointIsReplacedNotFollowed) {
    UseInstallFlag();
    BootImage boot("/dev/vornboot2", "boot");
    MakeDirs("/tmp/decoy");
    const PlantCase cases[] = {
        {"link to a directory",
         [] {
             ASSERT_EQ(symlink("/tmp/decoy", kMnt.c_str()), 0);
             ASSERT_EQ(lchown(kMnt.c_str(), 1000, 1000), 0);
         }},
        {"dangling link",
         [] {
             ASSERT_EQ(symlink("/tmp/nowhere", kMnt.c_str()), 0);
             ASSERT_EQ(lchown(kMnt.c_str(), 1000, 1000), 0);
         }},
        {"someone else's directory",
         [] {
             MakeDirs(kMnt, 0777);
             ASSERT_EQ(chown(kMnt.c_str(), 1000, 1000), 0);
         }},
        {"someone else's file",
         [] {
             WriteFile(kMnt, "");
             ASSERT_EQ(chown(kMnt.c_str(), 1000, 1000), 0);
         }},
    };
    for (const PlantCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        ASSERT_EQ(VORNBootPartitionMount(), 0);
        struct stat st {};
        ASSERT_EQ(lstat(kMnt.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_NE(MountAt(kMnt), "");
        EXPECT_EQ(MountAt("/tmp/decoy"), "");
        EXPECT_EQ(ReadFile(kMnt + "/marker"), "boot");
        EXPECT_EQ(VORNBootPartitionUmount(), 0);
        ASSERT_EQ(lstat(kMnt.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        RemoveTree(kMnt);
    }
    EXPECT_EQ(ListDir("/tmp/decoy"), std::vector<std::string>{});
}

TEST(BootMount, MountPointThatCannotBeReplacedIsRefused) {
    UseInstallFlag();
    SyslogCapture log;
    BootImage boot("/dev/vornboot2", "boot");
    MakeDirs("/tmp/decoy");
    const PlantCase cases[] = {
        {"someone else's directory with content",
         [] {
             MakeDirs(kMnt);
             WriteFile(kMnt + "/theirs", "kept");
             ASSERT_EQ(chown(kMnt.c_str(), 1000, 1000), 0);
         }},
        // Only root can have put it there: it stays, and so does the mount.
        {"root's link", [] { ASSERT_EQ(symlink("/tmp/decoy", kMnt.c_str()), 0); }},
    };
    for (const PlantCase &c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        struct stat planted {};
        ASSERT_EQ(lstat(kMnt.c_str(), &planted), 0);
        EXPECT_EQ(VORNBootPartitionMount(), -1);
        EXPECT_TRUE(log.Contains(kLogPlace + "unsafe mount point /tmp/bootmnt$"));
        EXPECT_EQ(MountAt(kMnt), "");
        EXPECT_EQ(MountAt("/tmp/decoy"), "");
        struct stat after {};
        ASSERT_EQ(lstat(kMnt.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, planted.st_ino);
        EXPECT_EQ(SemValue(), 1);
        RemoveTree(kMnt);
    }
    EXPECT_EQ(ListDir("/tmp/decoy"), std::vector<std::string>{});
}

TEST(BootMount, UnmountDoesNotFollowAPlantedLink) {
    UseInstallFlag();
    MountTmpfs("/tmp/victim", 1 << 20);
    ASSERT_EQ(symlink("/tmp/victim", kMnt.c_str()), 0);
    EXPECT_EQ(VORNBootPartitionUmount(), 0);
    EXPECT_NE(MountAt("/tmp/victim"), "");
}

namespace {

struct FlashCase {
    const char *name;
    const char *path;
    bool with_record;
    int size;
    const char *log_regex;
};

}  // namespace

TEST(FlashDevice, RefusesBadArgumentsAndReportsFailures) {
    SyslogCapture log;
    WriteFile("/dev/mtd1", "");  // opens, but answers no flash request
    const FlashCase cases[] = {
        {"record too small", "/dev/mtd0", true, 31, "parameter error$"},
        {"negative size", "/dev/mtd0", true, -1, "parameter error$"},
        {"no path", nullptr, true, 32, "parameter error$"},
        {"no record", "/dev/mtd0", false, 32, "parameter error$"},
        {"absent device", "/dev/mtd0", true, 32, "fail to open mtd device, errno = 2$"},
        {"not a flash device", "/dev/mtd1", true, 32, "fail to get mtd size, errno = 25$"},
    };
    for (const FlashCase &c : cases) {
        SCOPED_TRACE(c.name);
        mtd_info_user info{};
        const size_t before = log.Lines().size();
        EXPECT_EQ(VORNMTDGetDeviceInfo(c.path, c.with_record ? &info : nullptr, c.size), -1);
        const std::vector<std::string> lines = log.Messages();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_TRUE(std::regex_search(
            lines.back(),
            std::regex(std::string(R"(^VORNMTDGetDeviceInfo\(\d+\): )") + c.log_regex)))
            << lines.back();
    }
}

TEST(FlashDevice, FillsTheRecordFromTheDriver) {
    WriteFile("/dev/mtd0", "");
    FakeDeviceIoctl fake([](unsigned long request, std::span<uint8_t> record) {
        if (request != MEMGETINFO) {
            errno = ENOTTY;
            return -1;
        }
        mtd_info_user info{};
        info.type = MTD_NORFLASH;
        info.size = 0x800000;
        info.erasesize = 0x4000;
        info.writesize = 1;
        std::memcpy(record.data(), &info, sizeof info);
        return 0;
    });
    // A larger buffer is zeroed whole before the driver fills its record.
    alignas(mtd_info_user) unsigned char buf[40];
    std::memset(buf, 0xAA, sizeof buf);
    auto *info = reinterpret_cast<mtd_info_user *>(buf);
    ASSERT_EQ(VORNMTDGetDeviceInfo("/dev/mtd0", info, sizeof buf), 0);
    EXPECT_EQ(info->type, MTD_NORFLASH);
    EXPECT_EQ(info->size, 0x800000u);
    EXPECT_EQ(info->erasesize, 0x4000u);
    EXPECT_EQ(std::vector<unsigned char>(buf + 32, buf + 40), std::vector<unsigned char>(8, 0));
    ASSERT_EQ(fake.Calls().size(), 1u);
    EXPECT_EQ(fake.Calls()[0].path, "/dev/mtd0");
    EXPECT_EQ(fake.Calls()[0].request, static_cast<unsigned long>(MEMGETINFO));
    EXPECT_EQ(fake.Calls()[0].record, std::vector<uint8_t>(32, 0));
}
