// A complete upgrade of a simulated appliance by the built program, as the
// appliance's tooling runs it: the boot device and the system partition as
// real images, a data volume, and a patch with its checksum list.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <algorithm>
#include <string>
#include <vector>

#include <vlibc/cksum.h>

#include "appliance.h"
#include "boot_device.h"
#include "cksum_list.h"
#include "log_match.h"
#include "partition_tool.h"
#include "proc_mounts.h"
#include "program_run.h"
#include "random_data.h"
#include "system_partition.h"
#include "tool_calls.h"
#include "updater_box.h"
#include "updater_reports.h"

using namespace vorn::test;

namespace {

const std::string kVolume = "/volume1";
const std::string kPatch = kVolume + "/upd@te";

// The patch's system archive: a tar of a small system, xz-compressed under
// its fixed name.
std::string SystemArchive() {
    const std::string tree = "/work/system";
    WriteFile(tree + "/etc.defaults/VERSION", "buildnumber=\"40000\"\n");
    WriteFile(tree + "/usr/bin/tool", RandomBytes(64 << 10, 51));
    const RunResult tar = RunProgram({"/bin/sh", "-c",
                                      "tar -C " + tree + " -cf /work/system.tar . && " +
                                          "xz -1 -c /work/system.tar > " + kPatch + "/hda1.tgz"});
    EXPECT_EQ(tar.status, 0) << tar.err;
    return ReadFile("/work/system.tar");
}

}  // namespace

TEST(Upgrade, CompleteRunOnASimulatedAppliance) {
    InstallStandInCksum();
    SetKernelEntry("vorn_hw_version", "VS960-j2\n");
    ToolCalls tools;
    tools.Add("/sbin/insmod", {});
    tools.Add("/sbin/rmmod", {});
    WriteBox();
    MountTmpfs(kVolume, 64 << 20);
    const std::string program = MakePatch(kPatch);
    WriteFile(kPatch + "/zImage", RandomBytes(60000, 31));
    WriteFile(kPatch + "/rd.gz", RandomBytes(30000, 32));
    WriteFile(kPatch + "/grub_cksum.vorn", "new boot-loader sums\n");
    const std::string tar = SystemArchive();
    WriteCksumList(kPatch,
                   {"zImage", "rd.gz", "grub_cksum.vorn", "VERSION", "updater", "hda1.tgz"});
    BootDevice device;
    device.Put(BootDevice::kBoot, {{"zImage", RandomBytes(50000, 41)},
                                   {"rd.gz", RandomBytes(20000, 42)},
                                   {"grub_cksum.vorn", "old boot-loader sums\n"},
                                   {"i211Tools.tgz", "obsolete tools"}});
    SystemPartition root(64 << 20);
    PartitionTool sfdisk({{1, 2048, 4980480}, {7, 9437184, 1000}});

    SyslogCapture log;
    RunOptions fromRoot;
    fromRoot.cwd = "/";
    RecordedSleeps sleeps;
    sleeps.Apply(fromRoot);
    const RunResult r = RunLogged({program}, log, fromRoot);

    const std::vector<std::string> messages = log.Messages();
    ASSERT_EQ(r.status, 0) << Joined(messages);
    // One verification of the boot partition, after it has settled.
    EXPECT_EQ(sleeps.Seconds(), std::vector<unsigned>{5});
    EXPECT_EQ(ProgressLine(), "R:0:");
    EXPECT_EQ(UpdateLogTexts(), (std::vector<std::string>{
                                    "Start of the update...",
                                    "Upgrade from version 6.2.4.25556 to version 7.0.40000",
                                    kDone,
                                }));
    // The boot partition holds the new files and verifies.
    device.With(BootDevice::kBoot, [](const std::string &dir) {
        for (const char *name : {"zImage", "rd.gz", "grub_cksum.vorn"})
            EXPECT_EQ(ReadFile(dir + "/" + name), ReadFile(kPatch + "/" + name)) << name;
        EXPECT_FALSE(Exists(dir + "/i211Tools.tgz"));
        EXPECT_EQ(CksumCheckDir(dir.c_str()), 0);
    });
    EXPECT_FALSE(Exists(kVolume + "/vornb@ckup"));
    // The migration copy verifies.
    EXPECT_EQ(MountAt("/tmpRoot"), "");
    ASSERT_EQ(mount("/dev/sda1", "/tmpRoot", "ext4", 0, nullptr), 0);
    EXPECT_EQ(RunProgram({program, "-a", "/tmpRoot"}).status, 0);
    EXPECT_EQ(ReadFile("/tmpRoot/.vorn/patch/zImage"), ReadFile(kPatch + "/zImage"));
    EXPECT_FALSE(Exists("/tmpRoot/.vorn/patch/hda1.tgz"));
    umount("/tmpRoot");
    // The system is staged on the volume with its checksum line.
    EXPECT_EQ(ReadFile(kVolume + "/VornUpgrade.tar"), tar);
    const std::string list = ReadFile(kVolume + "/checksum.vorn");
    EXPECT_NE(list.find(" VornUpgrade.tar "), std::string::npos) << list;
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 1) << list;
    EXPECT_EQ(CksumCheckDir(kVolume.c_str()), 0);

    ExpectInOrder(
        messages,
        {DriverLine("orgBuildNumber = 25556, newBuildNumber=40000"),
         DriverLine("==== Start flash update ===="), DriverLine("==== Finish flash update ===="),
         DriverLine("successfully backup image for System Migration in path "
                    "(/tmpRoot/.vorn/patch)."),
         DriverLine("Decompress hda1.tgz to VornUpgrade.tar"),
         DriverLine("==== Finish updater post-action ===="), DriverLine(kDone)});
    EXPECT_TRUE(BootLockFree());
}
