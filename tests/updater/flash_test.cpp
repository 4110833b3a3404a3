// The flash stage in an upgrade run of the built program: the boot device's
// partitions as real ext2 images, stand-ins for the module tools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <vlibc/cksum.h>

#include "appliance.h"
#include "boot_device.h"
#include "cksum_list.h"
#include "log_match.h"
#include "program_run.h"
#include "random_data.h"
#include "tool_calls.h"
#include "updater_box.h"
#include "updater_reports.h"

using namespace vorn::test;

namespace {

const std::string kPatch = "/volume1/upd@te";
const std::string kBackup = "/volume1/vornb@ckup";
const char *const kArchives[] = {"i211Tools.tgz", "i211-tools.txz", "realtek-r8168-pg-tools.txz"};

class FlashStage : public testing::Test {
  protected:
    void SetUp() override {
        InstallStandInCksum();
        SetKernelEntry("vorn_hw_version", "VS960-j2\n");
        // The BIOS step always removes the tool's module: never the host's.
        tools_.Add("/sbin/insmod", {});
        tools_.Add("/sbin/rmmod", {});
        WriteBox();
        program_ = MakePatch(kPatch);
        WriteFile(kPatch + "/zImage", RandomBytes(60000, 31));
        WriteFile(kPatch + "/rd.gz", RandomBytes(30000, 32));
        WriteFile(kPatch + "/grub_cksum.vorn", "new boot-loader sums\n");
        WriteCksumList(kPatch, {"zImage", "rd.gz", "grub_cksum.vorn", "VERSION"});

        device_.Put(BootDevice::kBoot, {{"zImage", RandomBytes(50000, 41)},
                                        {"rd.gz", RandomBytes(20000, 42)},
                                        {"grub_cksum.vorn", "old boot-loader sums\n"},
                                        {"VERSION", "buildnumber=25556\n"},
                                        {"Sone.9", RandomBytes(512, 43)}});
        device_.With(BootDevice::kBoot, [](const std::string &dir) {
            WriteCksumList(dir, {"zImage", "rd.gz", "grub_cksum.vorn"});
        });
        old_ = device_.Files(BootDevice::kBoot);
        FileMap archives;
        for (const char *archive : kArchives)
            archives[archive] = "obsolete tools";
        device_.Put(BootDevice::kBoot, archives);
    }

    RunResult Run(const std::vector<std::string> &args) {
        std::vector<std::string> argv{program_};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options;
        sleeps_.Apply(options);
        return RunLogged(argv, log_, options);
    }

    ToolCalls tools_;
    RecordedSleeps sleeps_;
    BootDevice device_;
    FileMap old_;  // the boot partition without the tool archives
    std::string program_;
    SyslogCapture log_;
};

// A small update installs the boot files (keeping the partition's list),
// checks the factory partition and skips the BIOS without an image.
TEST_F(FlashStage, SmallUpdateInstallsTheBootFiles) {
    const RunResult r = Run({"-r", "/volume1"});

    const std::vector<std::string> messages = log_.Messages();
    EXPECT_EQ(r.status, 0) << Joined(messages);
    EXPECT_EQ(ProgressLine(), "R:0:");
    FileMap expected = old_;
    for (const char *name : {"zImage", "rd.gz", "grub_cksum.vorn"})
        expected[name] = ReadFile(kPatch + "/" + name);
    expected.erase("VERSION");
    EXPECT_EQ(device_.Files(BootDevice::kBoot), expected);
    EXPECT_FALSE(Exists(kBackup));
    // Nothing is verified, so nothing waits for the partition to settle.
    EXPECT_EQ(sleeps_.Seconds(), std::vector<unsigned>{});
    ExpectInOrder(
        messages,
        {DriverLine("==== Start flash update ===="), DriverLine("The VornBoot partitions exist."),
         DriverLine("file [zImage] is being copied to [/tmp/bootmnt]"),
         DriverLine("This model VS960 needs no factory upgrade"),
         DriverLine("No image provided, skip BIOS updating. System updating sequence "
                    "continue...\n"),
         DriverLine("==== Finish flash update ===="), DriverLine(kDone)});
    EXPECT_EQ(tools_.Calls(), std::vector<std::string>{"/sbin/rmmod phy_alloc"});
    EXPECT_TRUE(BootLockFree());
}

// A failed BIOS step rolls the boot files back: the partition is as it was
// before the run, and what was staged is gone with the backup.
TEST_F(FlashStage, BiosFailureRollsTheBootPartitionBack) {
    WriteFile(kPatch + "/bios.ROM", std::string(4096, 'b'));
    WriteFile("/volume1/VornUpgrade.tar.gz", "staged by an earlier run");

    const RunResult r = Run({"-r", "/volume1"});

    const std::vector<std::string> messages = log_.Messages();
    EXPECT_EQ(r.status, 21) << Joined(messages);
    EXPECT_EQ(ProgressLine(), "P:-21:");
    EXPECT_EQ(device_.Files(BootDevice::kBoot), old_);
    EXPECT_FALSE(Exists("/volume1/VornUpgrade.tar.gz"));
    EXPECT_FALSE(Exists(kBackup));
    ExpectInOrder(messages, {DriverLine("Bios upgrade needed file not exist, skip BIOS updating"),
                             DriverLine("Restoring [zImage]"),
                             DriverLine("Failed to accomplish the update! (errno = 21)")});
    EXPECT_FALSE(AnyMatch(messages, "Finish flash update"));
    EXPECT_TRUE(BootLockFree());
}

// A group update verifies its install after the settling wait, takes no backup,
// and brings the factory partition's files when the patch asks for it.
TEST_F(FlashStage, GroupUpdateVerifiesAndUpdatesTheFactoryPartition) {
    WriteFile(kPatch + "/.update_vornboot1", "");
    WriteFile(kPatch + "/grub.conf", "new boot-loader settings");

    const RunResult r = Run({"-g"});

    const std::vector<std::string> messages = log_.Messages();
    EXPECT_EQ(r.status, 0) << Joined(messages);
    EXPECT_EQ(ProgressLine(), "R:0:");
    EXPECT_FALSE(Exists(kBackup));
    EXPECT_EQ(sleeps_.Seconds(), std::vector<unsigned>{5});
    device_.With(BootDevice::kBoot, [](const std::string &dir) {
        EXPECT_EQ(CksumCheckDir(dir.c_str()), 0);
        EXPECT_EQ(ReadFile(dir + "/zImage"), ReadFile(kPatch + "/zImage"));
        for (const char *archive : kArchives)
            EXPECT_FALSE(Exists(dir + "/" + archive)) << archive;
    });
    const FileMap factory = device_.Files(BootDevice::kFactory);
    EXPECT_EQ(factory.at("zImage"), ReadFile(kPatch + "/zImage"));
    EXPECT_EQ(factory.at("rd.gz"), ReadFile(kPatch + "/rd.gz"));
    EXPECT_EQ(factory.at("EFI/boot/grub.conf"), "new boot-loader settings");
    EXPECT_TRUE(BootLockFree());
}

}  // namespace
