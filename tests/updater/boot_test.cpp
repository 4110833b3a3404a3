// The boot-partition update on real partitions: the boot device's ext2
// images mounted through the real boot lock, and the eMMC boot partition.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <vlibc/cksum.h>
#include <vornhw/boot.h>

#include "appliance.h"
#include "boot_device.h"
#include "case_name.h"
#include "cksum_list.h"
#include "log_match.h"
#include "proc_mounts.h"
#include "pseudo_terminal.h"
#include "random_data.h"
#include "simulated_appliance.h"
#include "updater_boot.h"
#include "updater_box.h"
#include "updater_main.h"
#include "updater_reports.h"
#include "updater_upgrade.h"
#include "wait_record.h"

using namespace vorn::test;

namespace {

const std::string kVolume = "/volume1";
const std::string kPatch = "/volume1/upd@te";
const std::string kBackup = "/volume1/vornb@ckup";
// The backup being written, beside it.
const std::string kBackupTemp = "/volume1/vornb@ckup.tmp";
const std::string kMnt = "/tmp/bootmnt";
const std::string kProgress = "/tmp/update.progress";

// The boot partition of the running system.
FileMap OldBoot() {
    return {
        {"zImage", RandomBytes(50000, 1)},
        {"rd.gz", RandomBytes(30000, 2)},
        {"grub_cksum.vorn", "old boot-loader sums\n"},
        {"hda1.tgz", RandomBytes(20000, 3)},
        {"updater", "old updater"},
        {"VERSION", "buildnumber=25556\n"},
        {"Sone.9", RandomBytes(512, 4)},
    };
}

// The patch's boot files; "initrd.gz" is a patch file whose name holds "rd.gz".
FileMap NewFiles() {
    return {
        {"zImage", RandomBytes(70000, 11)},
        {"rd.gz", RandomBytes(40000, 12)},
        {"grub_cksum.vorn", "new boot-loader sums\n"},
        {"hda1.tgz", RandomBytes(25000, 13)},
        {"updater", "new updater"},
        {"initrd.gz", RandomBytes(1000, 14)},
    };
}

const std::vector<std::string> kListed = {"zImage",  "rd.gz",   "grub_cksum.vorn", "hda1.tgz",
                                          "updater", "VERSION", "initrd.gz"};

// Changes one byte of the patch's kernel after its list line was written,
// as a download can: the kernel that no longer matches.
std::string SpoilPatchKernel() {
    std::string zimage = ReadFile(kPatch + "/zImage");
    zimage[zimage.size() / 3] ^= 0x20;
    WriteFile(kPatch + "/zImage", zimage);
    return zimage;
}

// The waits of the code under test (in microseconds), recorded through the
// core wait; `g_during_sleep` runs at each one.
std::vector<uint64_t> g_sleeps;
std::function<void()> g_during_sleep;
constexpr uint64_t kSettleWait = 5000000;

// The lines of a text, each with its line feed.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line + "\n");
    return lines;
}

std::vector<std::string> Words(const std::string &text) {
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// Runs `road` while the syslog lines and every progress line are kept.
struct Recorded {
    int result = 0;
    std::vector<std::string> messages;
    std::vector<std::string> progress;
};

Recorded Record(const std::function<int()> &road) {
    Recorded r;
    SyslogCapture log;
    PseudoTerminal progress(kProgress, PseudoTerminal::Attach::kBind);
    r.result = road();
    r.messages = log.Messages();
    r.progress = Words(progress.Read(200));
    return r;
}

class BootUpdate : public testing::Test {
  protected:
    void SetUp() override {
        InstallStandInCksum();
        WriteBox();
        for (const auto &[name, content] : NewFiles())
            WriteFile(kPatch + "/" + name, content);
        WriteFile(kPatch + "/VERSION", PatchVersionText());
        WriteCksumList(kPatch, kListed);
        ASSERT_EQ(chdir(kPatch.c_str()), 0);
        std::snprintf(g_szUPDTVolume, sizeof g_szUPDTVolume, "%s", kVolume.c_str());
        std::snprintf(g_szUPDTPatchDir, sizeof g_szUPDTPatchDir, "%s", kPatch.c_str());
        std::copy(std::begin(g_rgUPDTBootFileTable), std::end(g_rgUPDTBootFileTable), table_);
        g_sleeps.clear();
        g_during_sleep = nullptr;
        waits_.OnWait([](size_t, uint64_t usec) {
            g_sleeps.push_back(usec);
            if (g_during_sleep)
                g_during_sleep();
        });
    }

    void TearDown() override {
        g_during_sleep = nullptr;
        g_blUPDTGroupUpdate = 0;
        g_blUPDTEmmcBoot = 0;
    }

    // The partition's list for the patch's boot files: the patch's own
    // entries, in the table's order.
    static std::string NewList(const std::vector<std::string> &names) {
        std::string list;
        for (const std::string &name : names)
            list += CksumListEntry(kPatch, name);
        return list;
    }

    // What the partition holds after an install of the patch.
    static FileMap Installed(FileMap old) {
        for (const char *name : {"zImage", "rd.gz", "grub_cksum.vorn"})
            old[name] = ReadFile(kPatch + "/" + name);
        old["checksum.vorn"] = NewList({"zImage", "rd.gz", "grub_cksum.vorn"});
        return old;
    }

    UPDT_BOOT_FILE table_[UPDT_BOOT_FILE_ROWS];
    RecordedWaits waits_;
};

class BootDeviceRoad : public BootUpdate {
  protected:
    void SetUp() override {
        BootUpdate::SetUp();
        device_.Put(BootDevice::kBoot, OldBoot());
        device_.With(BootDevice::kBoot, [](const std::string &dir) {
            WriteCksumList(dir, {"zImage", "rd.gz", "grub_cksum.vorn"});
        });
        old_ = device_.Files(BootDevice::kBoot);
    }

    Recorded Run(int smallUpdate, int &rollback) {
        rollback = -1;
        return Record([&] {
            return UPDTBootDeviceUpdate(table_, UPDT_BOOT_FILE_ROWS, smallUpdate, &rollback);
        });
    }

    // Nothing of a road outlives it: no mount, the lock free.
    static void ExpectReleased() {
        EXPECT_EQ(MountAt(kMnt), "");
        EXPECT_TRUE(BootLockFree());
    }

    BootDevice device_;
    FileMap old_;
};

TEST_F(BootDeviceRoad, GoodPatchIsInstalledWithAListThatVerifies) {
    int rollback;
    const Recorded r = Run(0, rollback);

    EXPECT_EQ(r.result, 0) << testing::PrintToString(r.messages);
    EXPECT_EQ(rollback, 0);
    FileMap expected = Installed(old_);
    // Old copies of the program, its version and the system archive go.
    for (const char *gone : {"updater", "VERSION", "hda1.tgz"})
        expected.erase(gone);
    EXPECT_EQ(device_.Files(BootDevice::kBoot), expected);
    device_.With(BootDevice::kBoot,
                 [](const std::string &dir) { EXPECT_EQ(CksumCheckDir(dir.c_str()), 0); });
    // The backup holds the partition's copies of the rows the patch carries.
    FileMap backup = old_;
    backup.erase("Sone.9");
    EXPECT_EQ(FilesUnder(kBackup), backup);
    EXPECT_EQ(r.progress,
              (std::vector<std::string>{"P:10:", "P:30:", "P:40:", "P:60:", "P:70:", "P:80:"}));
    EXPECT_EQ(g_sleeps, std::vector<uint64_t>{kSettleWait});
    ExpectInOrder(r.messages, {
                                  DriverLine("checksum generated by [zImage in checksum.vorn]"),
                                  DriverLine("file [zImage] is being copied to [/tmp/bootmnt]"),
                                  DriverLine("file [/tmp/bootmnt/zImage] process done."),
                                  DriverLine("file [/tmp/bootmnt/hda1.tgz] is being removed"),
                                  DriverLine("file [/tmp/bootmnt/VERSION] process done."),
                                  DriverLine("checksum file updated by [/bin/cp -f "
                                             "/tmp/checksum.vorn.tmp /tmp/bootmnt/checksum.vorn]"),
                              });
    ExpectReleased();
}

// A kernel that does not match its list line fails every verification: five
// installs from the same backup, then the driver's rollback puts the
// partition back as it was and removes what was staged.
TEST_F(BootDeviceRoad, VerificationFailsFiveTimes) {
    SpoilPatchKernel();
    const std::vector<std::string> staged = {"VornUpgrade.tar.gz", "VornUpgradeIndexdb.txz",
                                             "VornUpgradePackages/pkg.spk"};
    for (const std::string &name : staged)
        WriteFile(kVolume + "/" + name, "staged");
    std::copy(std::begin(table_), std::end(table_), g_rgUPDTBootDevFiles);

    int rollback;
    const Recorded r = Record([&] {
        return UPDTBootDeviceUpdate(g_rgUPDTBootDevFiles, g_cUPDTBootDevFiles, 0, &rollback);
    });

    EXPECT_EQ(r.result, 21);
    EXPECT_EQ(rollback, 1);
    ExpectInOrder(r.messages, {DriverLine("failed to verify images, retry 0"),
                               DriverLine("failed to verify images, retry 1"),
                               DriverLine("failed to verify images, retry 2"),
                               DriverLine("failed to verify images, retry 3"),
                               DriverLine("failed to verify images, retry 4")});
    EXPECT_EQ(
        CountMatching(r.messages, DriverLine("file [zImage] is being copied to [/tmp/bootmnt]")),
        5u);
    EXPECT_EQ(CountMatching(r.messages, DriverLine("failed to verify images, retry ") + "\\d"), 5u);
    EXPECT_EQ(g_sleeps, std::vector<uint64_t>(5, kSettleWait));
    EXPECT_EQ(r.progress.back(), "P:60:");
    ExpectReleased();

    EXPECT_TRUE(UPDTRollbackFlash());
    EXPECT_EQ(device_.Files(BootDevice::kBoot), old_);
    for (const std::string &name : staged)
        EXPECT_FALSE(Exists(kVolume + "/" + name)) << name;
    ExpectReleased();
}

// Failures before the verification: the exit status, and the partition as
// it was (untouched, or restored from the backup).
struct EarlyFailure {
    const char *name;
    std::function<void(BootDevice &)> arrange;
    int status;
    std::vector<std::string> lines;
    bool backup;  // the backup directory is there afterwards
};

void PrintTo(const EarlyFailure &row, std::ostream *os) {
    *os << row.name;
}

const EarlyFailure kEarlyFailures[] = {
    {"no kernel in the patch",
     [](BootDevice &) { RemoveTree(kPatch + "/zImage"); },
     19,
     {DriverLine("Lake of zImage for upgrade"), DriverLine("fail to initialize patch info")},
     false},
    {"no RAM disk in the patch",
     [](BootDevice &) { RemoveTree(kPatch + "/rd.gz"); },
     19,
     {DriverLine("Lake of rd.gz for upgrade")},
     false},
    {"no boot-loader sums in the patch",
     [](BootDevice &) { RemoveTree(kPatch + "/grub_cksum.vorn"); },
     19,
     {DriverLine("Lake of grub_cksum.vorn for upgrade")},
     false},
    {"backup directory cannot be made",
     [](BootDevice &) { WriteFile(kBackup, "a file"); },
     15,
     {DriverLine("fail to create vornb@ckup."), DriverLine("failed to backup images")},
     false},
    {"the partition has no kernel to back up",
     [](BootDevice &d) {
         d.With(BootDevice::kBoot, [](const std::string &dir) { RemoveTree(dir + "/zImage"); });
     },
     15,
     {DriverLine("fail to backup images. /bin/cp -f /tmp/bootmnt/zImage /volume1/vornb@ckup.tmp"),
      DriverLine("failed to backup images")},
     false},
    {"a boot file without a list line",
     [](BootDevice &) {
         WriteCksumList(kPatch, {"zImage", "rd.gz", "hda1.tgz", "initrd.gz"});
     },
     16,
     {DriverLine("file [/tmp/bootmnt/rd.gz] process done."),
      DriverLine("Fail to get checksum. [grub_cksum.vorn in checksum.vorn]"),
      DriverLine("failed to install images"), DriverLine("Restoring [zImage]"),
      DriverLine("Restoring [checksum.vorn]")},
     true},
    {"running system's facts unreadable",
     [](BootDevice &) { RemoveTree("/etc.defaults/VERSION"); },
     16,
     {DriverLine("Failed to get sys (/) info"), DriverLine("failed to install images")},
     true},
    {"patch's facts unreadable",
     [](BootDevice &) { RemoveTree(kPatch + "/VERSION"); },
     16,
     {DriverLine("Failed to get patch (/volume1/upd@te) info"),
      DriverLine("failed to install images")},
     true},
    {"a kernel larger than the partition",
     [](BootDevice &) {
         WriteFile(kPatch + "/zImage", RandomBytes(20 << 20, 21));
         WriteCksumList(kPatch, kListed);
     },
     16,
     {DriverLine("fail to install patch."), DriverLine("failed to install images")},
     true},
};

class BootDeviceEarlyFailure : public BootDeviceRoad,
                               public testing::WithParamInterface<EarlyFailure> {};

TEST_P(BootDeviceEarlyFailure, LeavesThePartitionAsItWas) {
    const EarlyFailure &c = GetParam();
    c.arrange(device_);
    const FileMap before = device_.Files(BootDevice::kBoot);

    int rollback;
    const Recorded r = Run(0, rollback);

    EXPECT_EQ(r.result, c.status);
    EXPECT_EQ(rollback, 0);
    ExpectInOrder(r.messages, c.lines);
    EXPECT_EQ(device_.Files(BootDevice::kBoot), before);
    EXPECT_EQ(IsDirectory(kBackup), c.backup);
    EXPECT_FALSE(Exists(kBackupTemp));
    EXPECT_TRUE(g_sleeps.empty());
    ExpectReleased();
}

INSTANTIATE_TEST_SUITE_P(Rows, BootDeviceEarlyFailure, testing::ValuesIn(kEarlyFailures),
                         RowName());

// A file that the partition has but that cannot be copied fails the backup,
// required by the patch or not: without its copy the restore would delete it.
// Nothing is installed, and no backup is left that looks whole.
struct BackupFailure {
    const char *name;
    std::string volume;
    std::function<void(BootDevice &)> arrange;
    std::string line;
};

void PrintTo(const BackupFailure &row, std::ostream *os) {
    *os << row.name;
}

const BackupFailure kBackupFailures[] = {
    {"the backup's file system fills up at the system archive", "/volume2",
     [](BootDevice &) {
         MountTmpfs("/volume2", 1 << 20);
         // Room for the kernel, the RAM disk and the boot-loader sums,
         // each in whole pages, and one page more.
         struct statvfs fs {};
         ASSERT_EQ(statvfs("/volume2", &fs), 0);
         const uint64_t page = fs.f_frsize;
         uint64_t room = page;
         for (const char *name : {"zImage", "rd.gz", "grub_cksum.vorn"})
             room += (OldBoot().at(name).size() + page - 1) / page * page;
         const uint64_t available = static_cast<uint64_t>(fs.f_bavail) * page;
         ASSERT_GT(available, room);
         WriteFile("/volume2/filler", std::string(available - room, '\0'));
     },
     DriverLine("fail to backup images. /bin/cp -f /tmp/bootmnt/hda1.tgz "
                "/volume2/vornb@ckup.tmp")},
    {"the partition's program is a directory", kVolume,
     [](BootDevice &d) {
         d.With(BootDevice::kBoot, [](const std::string &dir) {
             RemoveTree(dir + "/updater");
             MakeDirs(dir + "/updater/held");
         });
     },
     DriverLine("fail to backup images. /bin/cp -f /tmp/bootmnt/updater "
                "/volume1/vornb@ckup.tmp")},
};

class BootDeviceBackupFailure : public BootDeviceRoad,
                                public testing::WithParamInterface<BackupFailure> {};

TEST_P(BootDeviceBackupFailure, BackupOfAFileOnThePartitionThatFails) {
    const BackupFailure &c = GetParam();
    std::snprintf(g_szUPDTVolume, sizeof g_szUPDTVolume, "%s", c.volume.c_str());
    ASSERT_NO_FATAL_FAILURE(c.arrange(device_));
    const FileMap before = device_.Files(BootDevice::kBoot);

    int rollback;
    const Recorded r = Run(0, rollback);

    EXPECT_EQ(r.result, 15);
    EXPECT_EQ(rollback, 0);
    ExpectInOrder(r.messages, {c.line, DriverLine("failed to backup images")});
    EXPECT_EQ(CountMatching(r.messages, DriverLine("file [") + ".*\\] is being .*"), 0u);
    EXPECT_EQ(r.progress, (std::vector<std::string>{"P:10:", "P:30:"}));
    EXPECT_EQ(device_.Files(BootDevice::kBoot), before);
    EXPECT_FALSE(Exists(c.volume + "/vornb@ckup"));
    EXPECT_FALSE(Exists(c.volume + "/vornb@ckup.tmp"));
    ExpectReleased();
}

INSTANTIATE_TEST_SUITE_P(Rows, BootDeviceBackupFailure, testing::ValuesIn(kBackupFailures),
                         RowName());

// The rollback that cannot put every file back keeps the backup, the only
// good copy of the boot files, and says where it is.
struct RollbackFailure {
    const char *name;
    std::function<void(BootDevice &)> arrange;
    std::string line;
};

void PrintTo(const RollbackFailure &row, std::ostream *os) {
    *os << row.name;
}

const RollbackFailure kRollbackFailures[] = {
    {"a file that cannot be put back",
     [](BootDevice &d) {
         d.With(BootDevice::kBoot, [](const std::string &dir) {
             RemoveTree(dir + "/rd.gz");
             MakeDirs(dir + "/rd.gz/rd.gz/held");
         });
     },
     DriverLine("fail to rollback flash (restore)")},
    // The partition's device does not come back.
    {"a partition that cannot be mounted", [](BootDevice &) { unlink("/dev/vornboot2"); },
     DriverLine("fail to rollback flash (mount)")},
};

class BootDeviceRollbackFailure : public BootDeviceRoad,
                                  public testing::WithParamInterface<RollbackFailure> {};

TEST_P(BootDeviceRollbackFailure, RollbackThatFailsKeepsTheBackup) {
    const RollbackFailure &c = GetParam();
    const std::string kept = "The backup of the boot files is kept in [/volume1/vornb@ckup]";
    RemoveTree(kUpdateLogFile);
    SpoilPatchKernel();
    std::copy(std::begin(table_), std::end(table_), g_rgUPDTBootDevFiles);
    int rollback;
    ASSERT_EQ(Record([&] {
                  return UPDTBootDeviceUpdate(g_rgUPDTBootDevFiles, g_cUPDTBootDevFiles, 0,
                                              &rollback);
              }).result,
              21);
    ASSERT_EQ(rollback, 1);
    const FileMap backup = FilesUnder(kBackup);
    ASSERT_FALSE(backup.empty());
    ASSERT_NO_FATAL_FAILURE(c.arrange(device_));

    SyslogCapture log;
    EXPECT_FALSE(UPDTRollbackFlash());

    EXPECT_EQ(FilesUnder(kBackup), backup);
    ExpectInOrder(log.Messages(), {c.line, DriverLine(kept)});
    const std::vector<std::string> texts = UpdateLogTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), kept), texts.end())
        << testing::PrintToString(texts);
    ExpectReleased();
}

INSTANTIATE_TEST_SUITE_P(Rows, BootDeviceRollbackFailure, testing::ValuesIn(kRollbackFailures),
                         RowName());

// A whole backup that an earlier run left means that its install was never
// verified: the boot files come back from it before this run takes its own,
// so that the rollback restores the box as it was and not what the earlier
// run half installed. An incomplete backup is of no use: it goes.
class EarlierBackup : public BootDeviceRoad {
  protected:
    void SetUp() override {
        BootDeviceRoad::SetUp();
        backedUp_ = old_;
        backedUp_.erase("Sone.9");
    }

    // The backup an earlier run took of the partition.
    void WriteEarlierBackup() const {
        for (const auto &[name, content] : backedUp_)
            WriteFile(kBackup + "/" + name, content);
    }

    const std::string found_ = DriverLine(
        "backup [/volume1/vornb@ckup] of an unverified update found, restoring the boot files "
        "from it");
    FileMap backedUp_;
};

// The earlier run installed the kernel, this one fails to verify.
TEST_F(EarlierBackup, BackupOfAnEarlierRunIsRestoredFirst) {
    WriteEarlierBackup();
    device_.Put(BootDevice::kBoot, {{"zImage", ReadFile(kPatch + "/zImage")}});
    SpoilPatchKernel();
    std::copy(std::begin(table_), std::end(table_), g_rgUPDTBootDevFiles);
    int rollback;
    const Recorded r = Record([&] {
        return UPDTBootDeviceUpdate(g_rgUPDTBootDevFiles, g_cUPDTBootDevFiles, 0, &rollback);
    });
    ASSERT_EQ(r.result, 21);
    ExpectInOrder(r.messages, {found_, DriverLine("Restoring [zImage]"),
                               DriverLine("Copying file [/volume1/vornb@ckup/zImage] as "
                                          "[/tmp/bootmnt/zImage], result[0]"),
                               DriverLine("failed to verify images, retry 0")});
    EXPECT_EQ(r.progress.front(), "P:10:");
    EXPECT_EQ(FilesUnder(kBackup), backedUp_);
    EXPECT_TRUE(UPDTRollbackFlash());
    EXPECT_EQ(device_.Files(BootDevice::kBoot), old_);
}

TEST_F(EarlierBackup, IncompleteBackupBesideItGoes) {
    WriteFile(kBackupTemp + "/zImage", "a copy cut short");
    int rollback;
    const Recorded r = Run(0, rollback);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(CountMatching(r.messages, found_), 0u);
    EXPECT_FALSE(Exists(kBackupTemp));
    EXPECT_EQ(FilesUnder(kBackup), backedUp_);
}

TEST_F(EarlierBackup, FileThatCannotBePutBack) {
    WriteEarlierBackup();
    device_.With(BootDevice::kBoot, [](const std::string &dir) {
        RemoveTree(dir + "/rd.gz");
        MakeDirs(dir + "/rd.gz/rd.gz/held");
    });
    const FileMap before = device_.Files(BootDevice::kBoot);
    int rollback;
    const Recorded r = Run(0, rollback);
    EXPECT_EQ(r.result, 15);
    EXPECT_EQ(rollback, 0);
    ExpectInOrder(r.messages,
                  {found_, DriverLine("Restore [rd.gz] fail, remove it from vornboot"),
                   DriverLine("fail to restore the boot files from [/volume1/vornb@ckup]"),
                   DriverLine("failed to backup images")});
    EXPECT_TRUE(r.progress.empty());
    EXPECT_EQ(FilesUnder(kBackup), backedUp_);
    // Only what the backup had came back; nothing of the patch.
    FileMap expected = before;
    for (const auto &[name, content] : backedUp_)
        if (name != "rd.gz")
            expected[name] = content;
    EXPECT_EQ(device_.Files(BootDevice::kBoot), expected);
    ExpectReleased();
}

// Any user can put a link at the name of the list assembled in /tmp: it is
// never written through.
TEST_F(BootDeviceRoad, LinkAtTheScratchListIsNotFollowed) {
    WriteFile("/etc/victim", "keep\n");
    ASSERT_EQ(symlink("/etc/victim", "/tmp/checksum.vorn.tmp"), 0);
    int rollback;
    EXPECT_EQ(Run(0, rollback).result, 0);
    EXPECT_EQ(ReadFile("/etc/victim"), "keep\n");
    EXPECT_EQ(device_.Files(BootDevice::kBoot).at("checksum.vorn"),
              NewList({"zImage", "rd.gz", "grub_cksum.vorn"}));
}

// A group update takes no backup and ends at its first failed verification,
// leaving what it installed.
class GroupUpdate : public BootDeviceRoad {
  protected:
    void SetUp() override {
        BootDeviceRoad::SetUp();
        g_blUPDTGroupUpdate = 1;
    }
};

TEST_F(GroupUpdate, GoodPatchIsInstalledWithoutABackup) {
    int rollback;
    const Recorded r = Run(0, rollback);
    EXPECT_EQ(r.result, 0);
    EXPECT_FALSE(Exists(kBackup));
    EXPECT_EQ(r.progress,
              (std::vector<std::string>{"P:10:", "P:30:", "P:40:", "P:60:", "P:70:", "P:80:"}));
}

TEST_F(GroupUpdate, KernelThatDoesNotMatchIsNeitherRetriedNorRestored) {
    const std::string zimage = SpoilPatchKernel();
    int rollback;
    const Recorded r = Run(0, rollback);
    EXPECT_EQ(r.result, 21);
    EXPECT_EQ(rollback, 0);
    EXPECT_EQ(CountMatching(r.messages, DriverLine("failed to verify images, retry ") + "\\d"), 1u);
    EXPECT_EQ(CountMatching(r.messages, DriverLine("failed to verify images, retry 0")), 1u);
    EXPECT_EQ(CountMatching(r.messages, DriverLine("Restoring ") + ".*"), 0u);
    EXPECT_EQ(g_sleeps, std::vector<uint64_t>{kSettleWait});
    EXPECT_FALSE(Exists(kBackup));
    EXPECT_EQ(device_.Files(BootDevice::kBoot).at("zImage"), zimage);
    ExpectReleased();
}

// A small update installs the files but keeps the partition's list, and
// does not verify.
TEST_F(BootDeviceRoad, SmallUpdateKeepsTheOldList) {
    int rollback;
    const Recorded r = Run(1, rollback);

    EXPECT_EQ(r.result, 0);
    FileMap expected = Installed(old_);
    expected["checksum.vorn"] = old_.at("checksum.vorn");
    for (const char *gone : {"updater", "VERSION", "hda1.tgz"})
        expected.erase(gone);
    EXPECT_EQ(device_.Files(BootDevice::kBoot), expected);
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_EQ(CountMatching(r.messages, DriverLine("checksum generated by ") + ".*"), 0u);
    EXPECT_EQ(r.progress,
              (std::vector<std::string>{"P:10:", "P:30:", "P:40:", "P:60:", "P:70:", "P:80:"}));
    ExpectReleased();
}

// The partition that cannot be mounted again for the verification leaves an
// unverified install: the rollback decision restores it.
TEST_F(BootDeviceRoad, PartitionGoneBeforeTheVerification) {
    g_during_sleep = [] { unlink("/dev/vornboot2"); };
    int rollback;
    const Recorded r = Run(0, rollback);

    EXPECT_EQ(r.result, 21);
    EXPECT_EQ(rollback, 1);
    ExpectInOrder(r.messages, {DriverLine("fail to unlock boot partition")});
    EXPECT_EQ(CountMatching(r.messages, DriverLine("failed to verify images, retry ") + "\\d"), 0u);
    ExpectReleased();
}

TEST_F(BootDeviceRoad, PartitionThatCannotBeMounted) {
    unlink("/dev/vornboot2");
    int rollback;
    const Recorded r = Run(0, rollback);

    EXPECT_EQ(r.result, 21);
    EXPECT_EQ(rollback, 0);
    ExpectInOrder(r.messages, {DriverLine("fail to unlock boot partition")});
    EXPECT_TRUE(r.progress.empty());
    ExpectReleased();
}

// The patch's list entries of a boot file are those with its name, in any
// letter case, and no others.
TEST_F(BootDeviceRoad, ListEntriesSelectedByTheirName) {
    const std::string other = CksumListEntry(kPatch, "initrd.gz");
    const std::string zimage = CksumListEntry(kPatch, "zImage");
    std::string upper = zimage;
    upper.replace(upper.find("zImage"), 6, "ZIMAGE");
    WriteFile(kPatch + "/checksum.vorn", other + upper + CksumListEntry(kPatch, "rd.gz") +
                                             "0 0 rd.gz.sig 0 2767\n" +
                                             CksumListEntry(kPatch, "grub_cksum.vorn"));

    ASSERT_EQ(VORNBootPartitionMount(), 0);
    ASSERT_EQ(VORNBootInitPatch(table_, UPDT_BOOT_FILE_ROWS), 0);
    EXPECT_EQ(VORNBootInstallPatch(table_, UPDT_BOOT_FILE_ROWS, 0), 0);
    VORNBootPartitionUmount();

    EXPECT_EQ(device_.Files(BootDevice::kBoot).at("checksum.vorn"),
              upper + CksumListEntry(kPatch, "rd.gz") + CksumListEntry(kPatch, "grub_cksum.vorn"));
}

// The patch names the vendor data "vender": it is installed under that
// name, while its backup and restore use the partition's name "vendor".
TEST_F(BootDeviceRoad, VendorDataKeepsItsPatchName) {
    device_.Put(BootDevice::kBoot, {{"vendor", "old vendor data"}});
    WriteFile(kPatch + "/vender", "new vendor data");
    // The list names it as the partition does.
    WriteFile("/tmp/vendor-entry/vendor", "new vendor data");
    WriteCksumList(kPatch, kListed);
    WriteFile(kPatch + "/checksum.vorn",
              ReadFile(kPatch + "/checksum.vorn") + CksumListEntry("/tmp/vendor-entry", "vendor"));

    ASSERT_EQ(VORNBootPartitionMount(), 0);
    ASSERT_EQ(VORNBootInitPatch(table_, UPDT_BOOT_FILE_ROWS), 0);
    EXPECT_EQ(table_[2].inPatch, 1);
    ASSERT_EQ(VORNBootBackupPatch(table_, UPDT_BOOT_FILE_ROWS), 0);
    ASSERT_EQ(VORNBootInstallPatch(table_, UPDT_BOOT_FILE_ROWS, 0), 0);
    EXPECT_EQ(ReadFile(kMnt + "/vender"), "new vendor data");
    EXPECT_EQ(ReadFile(kMnt + "/vendor"), "old vendor data");
    EXPECT_EQ(ReadFile(kBackup + "/vendor"), "old vendor data");
    EXPECT_THAT(Lines(ReadFile(kMnt + "/checksum.vorn")),
                testing::Contains(CksumListEntry("/tmp/vendor-entry", "vendor")));
    EXPECT_EQ(VORNBootRestorePatch(table_, UPDT_BOOT_FILE_ROWS), 0);
    EXPECT_EQ(ReadFile(kMnt + "/vendor"), "old vendor data");
    VORNBootPartitionUmount();
}

// The table after the init: which rows the patch carries and their sizes as
// allocated: the patch's files on the volume's tmpfs in whole 4 KiB pages,
// the partition's system archive (20000 bytes on ext2 with 1 KiB blocks) in
// 20 data blocks and one indirect block.
TEST_F(BootDeviceRoad, InitMarksTheRowsAndTheirSizes) {
    RemoveTree(kPatch + "/hda1.tgz");
    ASSERT_EQ(VORNBootPartitionMount(), 0);
    ASSERT_EQ(VORNBootInitPatch(table_, UPDT_BOOT_FILE_ROWS), 0);
    VORNBootPartitionUmount();

    const struct {
        const char *name;
        int inPatch;
        uint64_t size;
    } rows[] = {
        {"zImage", 1, 73728},          // 70000 bytes
        {"rd.gz", 1, 40960},           // 40000 bytes
        {"vendor", 0, 0},              // in neither
        {"grub_cksum.vorn", 1, 4096},  // 21 bytes
        {"hda1.tgz", 0, 21504},        // only on the partition
        {"updater", 1, 4096},
        {"VERSION", 1, 4096},
        {"checksum.vorn", 1, 4096},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(table_[i].name, rows[i].name);
        EXPECT_EQ(table_[i].inPatch, rows[i].inPatch);
        EXPECT_EQ(table_[i].size, rows[i].size);
    }
}

// A row without a backup (the partition had no such file) is deleted on
// restore; a backup left by an earlier run does not stand in for it.
TEST_F(BootDeviceRoad, RestoreDeletesRowsWithoutABackup) {
    device_.With(BootDevice::kBoot, [](const std::string &dir) { RemoveTree(dir + "/updater"); });
    WriteFile(kBackup + "/updater", "updater of an earlier run");

    ASSERT_EQ(VORNBootPartitionMount(), 0);
    ASSERT_EQ(VORNBootInitPatch(table_, UPDT_BOOT_FILE_ROWS), 0);
    ASSERT_EQ(VORNBootBackupPatch(table_, UPDT_BOOT_FILE_ROWS), 0);
    EXPECT_FALSE(Exists(kBackup + "/updater"));
    WriteFile(kMnt + "/updater", "left by someone");
    SyslogCapture log;
    const int restored = VORNBootRestorePatch(table_, UPDT_BOOT_FILE_ROWS);
    VORNBootPartitionUmount();

    EXPECT_EQ(restored, 0);
    EXPECT_FALSE(device_.Files(BootDevice::kBoot).count("updater"));
    ExpectInOrder(log.Messages(),
                  {DriverLine("Restoring [zImage]"),
                   DriverLine("Copying file [/volume1/vornb@ckup/zImage] as "
                              "[/tmp/bootmnt/zImage], result[0]"),
                   DriverLine("Skip restoring [vendor]"), DriverLine("Restoring [updater]"),
                   DriverLine("Removing file [/tmp/bootmnt/updater], result[0]")});
}

// A row that cannot be restored is reported, and the other rows are still
// restored.
TEST_F(BootDeviceRoad, RestoreGoesOnAfterAFailedRow) {
    ASSERT_EQ(VORNBootPartitionMount(), 0);
    ASSERT_EQ(VORNBootInitPatch(table_, UPDT_BOOT_FILE_ROWS), 0);
    ASSERT_EQ(VORNBootBackupPatch(table_, UPDT_BOOT_FILE_ROWS), 0);
    ASSERT_EQ(VORNBootInstallPatch(table_, UPDT_BOOT_FILE_ROWS, 0), 0);
    // Directories where the RAM disk was cannot take its backup.
    RemoveTree(kMnt + "/rd.gz");
    MakeDirs(kMnt + "/rd.gz/rd.gz/held");
    SyslogCapture log;
    const int restored = VORNBootRestorePatch(table_, UPDT_BOOT_FILE_ROWS);
    VORNBootPartitionUmount();

    EXPECT_EQ(restored, -1);
    ExpectInOrder(log.Messages(), {DriverLine("Restore [rd.gz] fail, remove it from vornboot"),
                                   DriverLine("Restoring [grub_cksum.vorn]")});
    FileMap files = device_.Files(BootDevice::kBoot);
    FileMap expected = old_;
    expected.erase("rd.gz");
    EXPECT_EQ(files, expected);
}

// The obsolete tool archives leave the partition; its other files stay.
TEST_F(BootDeviceRoad, ToolArchiveRemoval) {
    device_.Put(BootDevice::kBoot, {{"i211Tools.tgz", "tools"}});
    device_.With(BootDevice::kBoot,
                 [](const std::string &dir) { MakeDirs(dir + "/realtek-r8168-pg-tools.txz/x"); });
    SyslogCapture log;
    EXPECT_EQ(UPDTRemoveBootFile("i211Tools.tgz"), 0);
    EXPECT_EQ(UPDTRemoveBootFile("i211-tools.txz"), 0);
    EXPECT_EQ(UPDTRemoveBootFile("realtek-r8168-pg-tools.txz"), 1);
    EXPECT_TRUE(log.Contains("^" +
                             DriverLine("Failed to remove file:/tmp/bootmnt/"
                                        "realtek-r8168-pg-tools.txz, Err[1]") +
                             "$"));
    FileMap files = device_.Files(BootDevice::kBoot);
    EXPECT_FALSE(files.count("i211Tools.tgz"));
    EXPECT_EQ(files, old_);
    ExpectReleased();

    unlink("/dev/vornboot2");
    EXPECT_EQ(UPDTRemoveBootFile("i211Tools.tgz"), -1);
    EXPECT_TRUE(log.Contains("^" + DriverLine("Failed to mount boot partition") + "$"));
    ExpectReleased();
}

class EmmcRoad : public BootUpdate {
  protected:
    void SetUp() override {
        BootUpdate::SetUp();
        g_blUPDTEmmcBoot = 1;
        emmc_.reset();
        emmc_ = std::make_unique<LoopImage>("/tmp/sda4.img", 16 << 20, "ext4");
        emmc_->Mount("/tmp/seed", "ext4");
        for (const auto &[name, content] : OldBoot())
            WriteFile("/tmp/seed/" + name, content);
        WriteCksumList("/tmp/seed", {"zImage", "rd.gz", "grub_cksum.vorn", "hda1.tgz"});
        old_ = FilesUnder("/tmp/seed");
        emmc_->Unmount("/tmp/seed");
        emmc_->Alias("/dev/sda4");
    }

    FileMap Files() {
        emmc_->Mount("/tmp/seed", "ext4");
        FileMap files = FilesUnder("/tmp/seed");
        emmc_->Unmount("/tmp/seed");
        return files;
    }

    Recorded Run(int smallUpdate) {
        return Record([&] { return UPDTEmmcUpdate(table_, UPDT_BOOT_FILE_ROWS, smallUpdate); });
    }

    std::unique_ptr<LoopImage> emmc_;
    FileMap old_;
};

// An eMMC-boot box keeps its system archive on the partition, with its list
// line; the road verifies once, without a wait.
TEST_F(EmmcRoad, GoodPatch) {
    const Recorded r = Run(0);

    EXPECT_EQ(r.result, 0) << testing::PrintToString(r.messages);
    FileMap expected = Installed(old_);
    expected["hda1.tgz"] = ReadFile(kPatch + "/hda1.tgz");
    expected["checksum.vorn"] = NewList({"zImage", "rd.gz", "grub_cksum.vorn", "hda1.tgz"});
    expected.erase("updater");
    expected.erase("VERSION");
    EXPECT_EQ(Files(), expected);
    EXPECT_EQ(r.progress, (std::vector<std::string>{"P:10:", "P:20:", "P:30:", "P:40:", "P:50:"}));
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_EQ(MountAt(kMnt), "");
}

TEST_F(EmmcRoad, AlreadyMountedPartitionIsUsed) {
    MakeDirs(kMnt);
    ASSERT_EQ(RunProgram({"/bin/mount", "/dev/sda4", kMnt}).status, 0);
    const Recorded r = Run(0);

    EXPECT_EQ(r.result, 0);
    ExpectInOrder(r.messages,
                  {DriverLine("root [/dev/sda4] is already mounted on [/tmp/bootmnt]")});
    EXPECT_EQ(MountAt(kMnt), "");
    EXPECT_EQ(Files().at("zImage"), ReadFile(kPatch + "/zImage"));
}

// Failures of the eMMC road: restored from the backup, but in a group
// update, which has none and keeps what it installed.
struct EmmcFailure {
    const char *name;
    bool group;
    std::function<void()> arrange;
    int status;
    std::vector<std::string> lines;
    // What differs from the old partition afterwards (nothing when it was
    // restored): the patch's files installed, the files gone, and whether the
    // list is the new one of the four rows.
    std::vector<std::string> installed;
    std::vector<std::string> gone;
    bool newList;
    bool backup;           // the backup holds the old kernel afterwards
    size_t installs;       // times the kernel was copied onto the partition
    size_t verifications;  // failed verifications
};

void PrintTo(const EmmcFailure &row, std::ostream *os) {
    *os << row.name;
}

const EmmcFailure kEmmcFailures[] = {
    {"kernel that does not match its list line",
     false,
     [] { SpoilPatchKernel(); },
     21,
     {DriverLine("failed to verify images"), DriverLine("Restoring [zImage]")},
     {},
     {},
     false,
     true,
     1,
     1},
    {"no list line for the archive",
     false,
     [] {
         WriteCksumList(kPatch, {"zImage", "rd.gz", "grub_cksum.vorn"});
     },
     16,
     {DriverLine("Fail to get checksum. [hda1.tgz in checksum.vorn]"),
      DriverLine("failed to install images"), DriverLine("Restoring [zImage]")},
     {},
     {},
     false,
     true,
     1,
     0},
    {"group update, kernel that does not match",
     true,
     [] { SpoilPatchKernel(); },
     21,
     {DriverLine("failed to verify images")},
     {"zImage", "rd.gz", "grub_cksum.vorn", "hda1.tgz"},
     {"updater", "VERSION"},
     true,
     false,
     1,
     1},
    {"group update, no list line for the archive",
     true,
     [] {
         WriteCksumList(kPatch, {"zImage", "rd.gz", "grub_cksum.vorn"});
     },
     16,
     {DriverLine("failed to install images")},
     {"zImage", "rd.gz", "grub_cksum.vorn"},
     {},
     false,
     false,
     1,
     0},
    {"no kernel in the patch",
     false,
     [] { RemoveTree(kPatch + "/zImage"); },
     19,
     {DriverLine("Lake of zImage for upgrade"), DriverLine("Fail to initialize patch info")},
     {},
     {},
     false,
     false,
     0,
     0},
    {"backup directory cannot be made",
     false,
     [] { WriteFile(kBackup, "a file"); },
     15,
     {DriverLine("failed to backup images")},
     {},
     {},
     false,
     false,
     0,
     0},
};

class EmmcRoadFailure : public EmmcRoad, public testing::WithParamInterface<EmmcFailure> {};

TEST_P(EmmcRoadFailure, RestoresOrKeepsWhatWasInstalled) {
    const EmmcFailure &c = GetParam();
    g_blUPDTGroupUpdate = c.group;
    // The patch's own list lines, as they were written before the row spoils anything.
    const std::string list = NewList({"zImage", "rd.gz", "grub_cksum.vorn", "hda1.tgz"});
    c.arrange();
    FileMap expected = old_;
    for (const std::string &name : c.installed)
        expected[name] = ReadFile(kPatch + "/" + name);
    for (const std::string &name : c.gone)
        expected.erase(name);
    if (c.newList)
        expected["checksum.vorn"] = list;

    const Recorded r = Run(0);

    EXPECT_EQ(r.result, c.status);
    ExpectInOrder(r.messages, c.lines);
    EXPECT_EQ(MountAt(kMnt), "");
    EXPECT_EQ(TreeDifferences(Files(), expected), "");
    EXPECT_EQ(
        CountMatching(r.messages, DriverLine("file [zImage] is being copied to [/tmp/bootmnt]")),
        c.installs);
    EXPECT_EQ(CountMatching(r.messages, DriverLine("failed to verify images")), c.verifications);
    if (c.group) {
        EXPECT_EQ(CountMatching(r.messages, DriverLine("Restoring ") + ".*"), 0u);
    }
    EXPECT_TRUE(g_sleeps.empty());
    EXPECT_EQ(Exists(kBackup + "/zImage"), c.backup);
    if (c.backup) {
        EXPECT_EQ(ReadFile(kBackup + "/zImage"), old_.at("zImage"));
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, EmmcRoadFailure, testing::ValuesIn(kEmmcFailures), RowName());

// What another user put at the mount point takes neither the mount nor the
// install elsewhere: it is replaced by root's own directory. A link that
// only root can have put there stays, and the road mounts nothing.
struct PlantedMountPoint {
    const char *name;
    std::function<void()> plant;
    int status;
};

void PrintTo(const PlantedMountPoint &row, std::ostream *os) {
    *os << row.name;
}

const PlantedMountPoint kPlantedMountPoints[] = {
    {"another user's link",
     [] {
         ASSERT_EQ(symlink("/tmp/decoy", kMnt.c_str()), 0);
         ASSERT_EQ(lchown(kMnt.c_str(), 1000, 1000), 0);
     },
     0},
    {"another user's directory",
     [] {
         MakeDirs(kMnt, 0777);
         ASSERT_EQ(chown(kMnt.c_str(), 1000, 1000), 0);
     },
     0},
    {"root's link", [] { ASSERT_EQ(symlink("/tmp/decoy", kMnt.c_str()), 0); }, 21},
};

class EmmcPlantedMountPoint : public EmmcRoad,
                              public testing::WithParamInterface<PlantedMountPoint> {};

TEST_P(EmmcPlantedMountPoint, PlantedMountPointIsNotFollowed) {
    const PlantedMountPoint &c = GetParam();
    MakeDirs("/tmp/decoy");
    WriteFile("/tmp/decoy/zImage", "theirs");
    ASSERT_EQ(chown("/tmp/decoy", 1000, 1000), 0);
    const FileMap decoy = FilesUnder("/tmp/decoy");
    ASSERT_NO_FATAL_FAILURE(c.plant());

    const Recorded r = Run(0);

    EXPECT_EQ(r.result, c.status);
    EXPECT_EQ(MountAt("/tmp/decoy"), "");
    EXPECT_EQ(MountAt(kMnt), "");
    EXPECT_EQ(FilesUnder("/tmp/decoy"), decoy);
    struct stat st {};
    ASSERT_EQ(lstat(kMnt.c_str(), &st), 0);
    if (c.status == 0) {
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(Files().at("zImage"), ReadFile(kPatch + "/zImage"));
    } else {
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        ExpectInOrder(r.messages,
                      {DriverLine("Fail to mount volume [/dev/sda4] on [/tmp/bootmnt]")});
        EXPECT_TRUE(r.progress.empty());
        EXPECT_EQ(Files(), old_);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, EmmcPlantedMountPoint, testing::ValuesIn(kPlantedMountPoints),
                         RowName());

// Without its partition the road installs nothing anywhere.
TEST_F(EmmcRoad, PartitionThatCannotBeMounted) {
    unlink("/dev/sda4");
    const Recorded r = Run(0);

    EXPECT_EQ(r.result, 21);
    ExpectInOrder(r.messages, {DriverLine("Fail to mount volume [/dev/sda4] on [/tmp/bootmnt]")});
    EXPECT_TRUE(ListDir(kMnt).empty());
    EXPECT_TRUE(r.progress.empty());
    EXPECT_FALSE(Exists(kBackup));
}

}  // namespace
