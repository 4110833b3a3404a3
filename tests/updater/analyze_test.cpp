// The analysis stage of an ordinary upgrade, run as the appliance's tooling
// runs the updater: the patch's facts, the system partition's room, the
// version rules, the model key, the volumes' room on old builds and the
// system on the disk during a network install.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appliance.h"
#include "log_match.h"
#include "partition_tool.h"
#include "proc_mounts.h"
#include "program_run.h"
#include "system_partition.h"
#include "updater_analyze.h"
#include "updater_box.h"
#include "updater_reports.h"

using namespace vorn::test;

namespace {

const std::string kPatchDir = "/work/upd@te";
const std::string kSysPartitionMessage =
    "System volume is insufficient to extract upgrade patch, please backup all files and "
    "restore to factory default.";

// A system partition of 2 GB that does not grow.
const std::vector<DiskPartition> kRoomyDisk = {{1, 2048, 4194304}, {7, 8000000, 1000}};

// Drops the lines that begin with the key and "=", and copies the rest unchanged with their
// newlines. Anchoring at the line's start matters: leaving out "extractsize" must not take
// "packageextractsize" along.
std::string WithoutKey(const std::string &text, const std::string &key) {
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // A last line without a newline ends at the end of the text, so the loop still advances
        // and stops.
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        if (line.rfind(key + "=", 0) != 0)
            out += line;
        at = end;
    }
    return out;
}

// The status alone cannot tell where a run ended, so the result also carries the log and whether
// the stage behind the analysis was reached.
struct Outcome {
    int status = -1;
    std::vector<std::string> messages;
    bool wentOn = false;  // the run passed the analysis
};

// Runs the patch's updater with `args`; the manufacturing tool, which runs
// right after the analysis and the cluster guard, tells whether the run went
// past them. The patch skips the flash stage.
Outcome RunUpdater(const std::vector<std::string> &args = {}) {
    WriteFile(kPatchDir + "/noflashupdate", "");
    StandIn manutil(kPatchDir + "/updater_manutil");
    // The capture has to exist before the program starts, or its first messages would be missing.
    SyslogCapture log;
    std::vector<std::string> argv{kPatchDir + "/updater"};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.cwd = "/";
    RunResult r = RunLogged(argv, log, options);
    return {r.status, log.Messages(), !manutil.Calls().empty()};
}

// The partitions the partition tool was asked about, as "-N<number>".
std::vector<std::string> AskedPartitions(const PartitionTool &tool) {
    std::vector<std::string> asked;
    for (const auto &call : tool.Calls()) {
        EXPECT_EQ(call.size(), 5u);
        // EXPECT_EQ does not stop the test, so the size is checked again before the elements are
        // used. In {"/sbin/sfdisk", "-l", "-uS", "-N3", "/dev/sda"} the partition is element 3.
        if (call.size() == 5) {
            EXPECT_EQ(call[1], "-l");
            EXPECT_EQ(call[2], "-uS");
            EXPECT_EQ(call[4], "/dev/sda");
            asked.push_back(call[3]);
        }
    }
    return asked;
}

// A failed analysis stops the run at stage A, before the flash stage.
void ExpectStoppedInAnalysis(const Outcome &o, int status) {
    const std::string code = std::to_string(status);
    // The progress line carries the negated status: 16 gives "A:-16:". A missing progress file
    // fails the comparison too.
    EXPECT_EQ(ProgressLine(), "A:-" + code + ":");
    EXPECT_FALSE(o.wentOn);
    // The cause must be logged before the final failure message; other messages may stand between
    // them.
    ExpectInOrder(o.messages,
                  {DriverLine("fail to analyze, error = " + code + ", ") + ".*",
                   DriverLine("Failed to accomplish the update! (errno = " + code + ")")});
    EXPECT_FALSE(AnyMatch(o.messages, "flash update")) << Joined(o.messages);
}

}  // namespace

TEST(Analysis, BoxAndPatchFactsToOutcome) {
    // A case names only what differs from the defaults, which describe a run that passes: an
    // installed box of build 25556, a patch of build 40000 and a disk with ample room.
    const struct Case {
        const char *name;
        // The box's major 6 and minor 2 appear in the log as one number, 602.
        BoxFacts box = {};
        // The room needed is the patch's extractsize plus 10240 KB: the default 1024 gives 11264,
        // 300000 gives 310240 and 60000 gives 70240.
        PatchFacts patch = {};
        std::string missingKey = "";  // left out of the patch's VERSION
        // Each entry is number, start and size in sectors of 512 bytes, while the room is compared
        // in KB: 4000 sectors are 2000 KB, less than the 11264 needed. The sizes 530082 and 273042
        // pass although too small, if the next partition starts late enough: 1333332 passes with
        // the smaller size, 1333331 fails with the larger. The size 530084 fails even with a late
        // start.
        std::vector<DiskPartition> disk = kRoomyDisk;
        // The RAID system partition "/dev/md0": a block device of this size,
        // 0 none, or a regular file when `md0File`.
        uint64_t md0Bytes = 0;
        // A regular file can be opened but does not answer BLKGETSIZE64, which tests a different
        // failure from an absent array.
        bool md0File = false;
        int status = 0;  // 0: the analysis passes and the run goes on
        // The message for the user. When unset, the run must leave none, so a failure without a
        // message is checked as well.
        std::optional<std::string> message = std::nullopt;
        // Regular expressions that must match in this order; messages in between are allowed.
        std::vector<std::string> lines = {};
        // Both partitions are asked about by default, even when the first has room. The list is
        // empty where the run stops before the disk is looked at, or where the system partition is
        // "/dev/md0".
        std::vector<std::string> asked = {"-N1", "-N7"};
    } cases[] = {
        {.name = "newer patch for the model",
         .lines = {DriverLine("orgBuildNumber = 25556, newBuildNumber=40000")}},
        {.name = "model key in other letters", .patch = {.unique = "VORN_X86_V1000"}},
        {.name = "other model",
         .patch = {.unique = "vorn_arm_v2000"},
         .status = 12,
         .lines = {DriverLine("Org Unique = [vorn_x86_v1000], New Unique=[vorn_arm_v2000]")}},
        {.name = "patch without its size",
         .missingKey = "extractsize",
         .status = 7,
         .lines = {"updater_util\\.cpp:\\d+ Fail to get patch size"},
         .asked = {}},
        {.name = "patch without its model key", .missingKey = "unique", .status = 9, .asked = {}},
        {.name = "same build",
         .patch = {.buildnumber = "25556"},
         .status = 10,
         .lines = {DriverLine("orgBuildNumber = 25556, newBuildNumber=25556")}},
        {.name = "major version 1",
         .patch = {.major = "1"},
         .status = 13,
         .lines = {DriverLine("orgMajorVersion=6, patch version: 1")}},
        {.name = "system too old",
         .box = {.buildnumber = "7000"},
         .status = 20,
         .message = "Please upgrade to ZEM 6.0-7321 first.",
         .lines = {DriverLine("orgZEMVersion=602")}},
        {.name = "system partition too small",
         .disk = {{1, 2048, 4000}, {7, 8000000, 1000}},
         .status = 16,
         .message = kSysPartitionMessage,
         .lines = {DriverLine("System Partition is not sufficient. (2000 < 11264)")}},
        {.name = "room is checked before the version rules",
         .box = {.buildnumber = "7000"},
         .disk = {{1, 2048, 4000}, {7, 8000000, 1000}},
         .status = 16,
         .message = kSysPartitionMessage},
        {.name = "partition that the upgrade enlarges",
         .patch = {.extractsize = "300000"},
         .disk = {{1, 2048, 530082}, {7, 1400000, 1000}}},
        {.name = "the other size that is enlarged",
         .patch = {.extractsize = "300000"},
         .disk = {{1, 2048, 273042}, {7, 1333332, 1000}}},
        {.name = "enlargeable size, next partition too early",
         .patch = {.extractsize = "300000"},
         .disk = {{1, 2048, 530082}, {7, 1333331, 1000}},
         .status = 16,
         .message = kSysPartitionMessage,
         .lines = {DriverLine("System Partition is not resizeable. (1333331)"),
                   DriverLine("System Partition is not sufficient. (265041 < 310240)")}},
        {.name = "a size that is not enlarged",
         .patch = {.extractsize = "300000"},
         .disk = {{1, 2048, 530084}, {7, 1400000, 1000}},
         .status = 16,
         .message = kSysPartitionMessage,
         .lines = {DriverLine("System Partition is not sufficient. (265042 < 310240)")}},
        {.name = "no system partition",
         .disk = {},
         .status = 16,
         .message = kSysPartitionMessage,
         .lines = {DriverLine("RCPartitionConfigs(/dev/sda1) failed")},
         .asked = {"-N1"}},
        {.name = "no partition behind it",
         .patch = {.extractsize = "300000"},
         .disk = {{1, 2048, 530082}},
         .status = 16,
         .message = kSysPartitionMessage,
         .lines = {DriverLine("RCPartitionConfigs(/dev/sda7) failed"),
                   DriverLine("System Partition is not sufficient. (265041 < 310240)")}},
        {.name = "other partition layout",
         .box = {.conf = "ali_zem=yes\n"},
         .patch = {.extractsize = "300000"},
         .disk = {{5, 2048, 530082}, {3, 1400000, 1000}},
         .asked = {"-N5", "-N3"}},
        {.name = "RAID system partition with room",
         .box = {.conf = "supportraid=yes\n"},
         .patch = {.extractsize = "50000"},
         .md0Bytes = 64 << 20,
         .asked = {}},
        {.name = "RAID system partition too small",
         .box = {.conf = "supportraid=yes\n"},
         .patch = {.extractsize = "60000"},
         .md0Bytes = 64 << 20,
         .status = 16,
         .message = kSysPartitionMessage,
         .lines = {DriverLine("System Partition is not sufficient. (65536 < 70240)")},
         .asked = {}},
        {.name = "RAID box without its array",
         .box = {.conf = "supportraid=yes\n"},
         .status = 16,
         .message = kSysPartitionMessage,
         .lines = {DriverLine("Failed to open [/dev/md0]")},
         .asked = {}},
        {.name = "RAID array that is not a block device",
         .box = {.conf = "supportraid=yes\n"},
         .md0File = true,
         .status = 16,
         .message = kSysPartitionMessage,
         .lines = {DriverLine("Failed to ioctl get size [BLKGETSIZE64]")},
         .asked = {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The reports lie at fixed paths, so a message from the previous case would otherwise
        // count for this one.
        ForgetLastRun();
        WriteBox(c.box);
        MakePatch(kPatchDir, c.patch);
        // MakePatch has just written the complete text, so the shortened one must replace it
        // afterwards.
        if (!c.missingKey.empty())
            WriteFile(kPatchDir + "/VERSION", WithoutKey(PatchVersionText(c.patch), c.missingKey));
        PartitionTool sfdisk(c.disk);
        // Held by pointer so that only the RAID cases with an array have an image, and so that it
        // can be released before the path is cleared.
        std::unique_ptr<LoopImage> md0;
        if (c.md0Bytes) {
            // 64 << 20 bytes are 65536 KB: enough for the 60240 KB that an extractsize of 50000
            // needs, too little for the 70240 KB of 60000.
            md0 = std::make_unique<LoopImage>("/work/md0.img", c.md0Bytes, "");
            md0->Alias("/dev/md0");
        } else if (c.md0File) {
            WriteFile("/dev/md0", std::string(4096, '\0'));
        }

        const Outcome o = RunUpdater();
        EXPECT_EQ(AskedPartitions(sfdisk), c.asked);
        EXPECT_EQ(ExtraMessage(), c.message);
        ExpectInOrder(o.messages, c.lines);
        // A passing case goes on into later stages, whose exit status is not judged here; it is
        // only printed to help with a failure.
        if (c.status == 0) {
            EXPECT_TRUE(o.wentOn) << o.status << "\n" << Joined(o.messages);
            EXPECT_FALSE(AnyMatch(o.messages, "fail to analyze")) << Joined(o.messages);
        } else {
            EXPECT_EQ(o.status, c.status) << Joined(o.messages);
            ExpectStoppedInAnalysis(o, c.status);
        }
        // The image goes first, then whatever is left at the path. The case of a RAID box without
        // its array relies on "/dev/md0" being gone.
        md0.reset();
        RemoveTree("/dev/md0");
    }
}

// Old systems (during a network install, where the too-old rule does not
// apply) must have room for the extracted packages twice over on one
// internal volume; the other volumes do not count. A run that passes goes on
// to the disk check, which fails here without a system disk (5).
TEST(Analysis, VolumeRoomForThePackagesOfOldBuilds) {
    // A volume is a tmpfs of the given size, and its directory's name decides whether it counts as
    // internal: "/volume1" does, "/volumeUSB1" and "/volumeX2" do not.
    struct Volume {
        std::string dir;
        uint64_t bytes;
    };
    const struct Case {
        const char *name;
        // Build 7277 still has its volumes checked, and 7278 no longer does.
        std::string build;
        // The patch's packages take 1000 KB, so 2000 KB are needed: 1 << 20 bytes are 1024 KB and
        // too few, 8 << 20 are 8192 KB and enough. Without an internal volume the check passes.
        std::vector<Volume> volumes;
        int status;
        std::vector<std::string> lines;
        std::optional<std::string> message = std::nullopt;
    } cases[] = {
        {"no room on the only volume",
         "7000",
         {{"/volume1", 1 << 20}},
         16,
         {DriverLine("[CheckPackageSize] Find [1] internal volume, external volume count= [0]"),
          DriverLine("CheckPackageSize, err=-1")},
         "Insufficient capacity for update. Please make sure the volume has at least 2.00 MB "
         "available."},
        {"room on the second volume",
         "7277",
         {{"/volume1", 1 << 20}, {"/volume2", 8 << 20}},
         5,
         {DriverLine("[CheckPackageSize] Find [2] internal volume, external volume count= [0]"),
          DriverLine("CheckPackageSize, err=0"),
          DriverLine("fail to mount root partition at "
                     "/tmpRoot")}},
        {"other volumes do not count",
         "7000",
         {{"/volumeUSB1", 8 << 20}, {"/volume1", 1 << 20}, {"/volumeX2", 8 << 20}},
         16,
         {DriverLine("[CheckPackageSize] Find [3] internal volume, external volume count= [2]"),
          DriverLine("CheckPackageSize, err=-1")},
         "Insufficient capacity for update. Please make sure the volume has at least 2.00 MB "
         "available."},
        {"no internal volume",
         "7000",
         {{"/volumeUSB1", 1 << 20}},
         5,
         {DriverLine("CheckPackageSize, err=0"),
          DriverLine("fail to mount root partition at /tmpRoot")}},
        {"no volume at all",
         "7000",
         {},
         5,
         {DriverLine("CheckPackageSize, err=0"),
          DriverLine("fail to mount root partition at /tmpRoot")}},
        {"newer build",
         "7278",
         {{"/volume1", 1 << 20}},
         5,
         {DriverLine("fail to mount root partition at /tmpRoot")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ForgetLastRun();
        // Build 7000 on an installed box would stop with status 20 instead.
        WriteBox({.buildnumber = c.build, .installed = false});
        MakePatch(kPatchDir, {.packageextractsize = "1000"});
        // The system partition's room must not be what stops the run, so the tool reports a large
        // one.
        PartitionTool sfdisk(kRoomyDisk);
        for (const Volume &v : c.volumes)
            MountTmpfs(v.dir, v.bytes);

        const Outcome o = RunUpdater();
        EXPECT_EQ(o.status, c.status) << Joined(o.messages);
        ExpectInOrder(o.messages, c.lines);
        EXPECT_EQ(ExtraMessage(), c.message);
        // This holds for status 5 as well, because the failed disk check is also part of the
        // analysis.
        ExpectStoppedInAnalysis(o, c.status);
        // The newer build must not merely pass the volume check but never log it, even though its
        // volume would be too small.
        EXPECT_EQ(AnyMatch(o.messages, "CheckPackageSize"), c.build != "7278")
            << Joined(o.messages);
        // Volumes left mounted would be counted in the next case, whose expected log lines name
        // exact numbers.
        for (const Volume &v : c.volumes)
            Unmount(v.dir);
    }
}

// The partition tool's first line: the start sector, the size in sectors and
// the type id in hexadecimal, each followed by a blank or a tab.
TEST(Analysis, PartitionToolLine) {
    const struct {
        std::string line;
        // The function's result, with -1 for a line that cannot be used. The type needs a blank or
        // tab behind it, so "83 " followed by a newline is accepted and "83" with the newline
        // directly behind it is not.
        int64_t sectors;
        uint64_t start = 0;
        // The tool prints hexadecimal without a prefix: "83" must be read as 0x83, which is 131.
        uint64_t type = 0;
    } cases[] = {
        {"  2048\t530082  83  Linux\n", 530082, 2048, 0x83},
        {"\t4096 273042 fd raid", 273042, 4096, 0xfd},
        {"2048 530082 83 \n", 530082, 2048, 0x83},
        {"2048 530082 83\n", -1},
        {"2048 530082 83", -1},
        {"2048 530082\n", -1},
        {"\n", -1},
        {"", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("[" + c.line + "]");
        PartitionTool sfdisk(c.line);
        uint64_t start = 0, type = 0;
        EXPECT_EQ(RCPartitionConfigs(3, "/dev/sda", &start, &type), c.sectors);
        // After a failure the two outputs are not looked at, so nothing is promised about them.
        if (c.sectors >= 0) {
            EXPECT_EQ(start, c.start);
            EXPECT_EQ(type, c.type);
        }
        // The tool is run exactly once per call, also when its answer turns out to be unusable.
        EXPECT_EQ(sfdisk.Calls(), (std::vector<std::vector<std::string>>{
                                      {"/sbin/sfdisk", "-l", "-uS", "-N3", "/dev/sda"}}));
    }
}

TEST(Analysis, PartitionToolArguments) {
    PartitionTool sfdisk("2048 530082 83 x\n");
    uint64_t start = 0, type = 0;
    // A disk name without a directory gets "/dev/" in front, as the recorded call below shows.
    EXPECT_EQ(RCPartitionConfigs(7, "sdb", &start, &type), 530082);
    EXPECT_EQ(RCPartitionConfigs(0, "/dev/sda", &start, &type), -1);
    EXPECT_EQ(RCPartitionConfigs(1, nullptr, &start, &type), -1);
    // A name that would be cut names another disk.
    EXPECT_EQ(RCPartitionConfigs(1, std::string(64, 'a').c_str(), &start, &type), -1);
    // Only the first call reached the tool. Partition 0, a null disk and a name of 64 letters are
    // refused before anything is run.
    EXPECT_EQ(
        sfdisk.Calls(),
        (std::vector<std::vector<std::string>>{{"/sbin/sfdisk", "-l", "-uS", "-N7", "/dev/sdb"}}));
}

// During a network install the system already on the disk decides too, in the
// upgrade's analysis and in the -d check alike: a disk without a system takes
// the patch, one of the same build as well, a newer one does not. The disk is
// never left mounted.
TEST(Analysis, SystemOnTheDiskDuringANetworkInstall) {
    const struct Case {
        const char *name;
        std::vector<std::string> args;  // -d, or the upgrade
        // Without a value the partition is still there as an empty ext4 file system, so mounting
        // works but no version files are found.
        std::optional<std::string> diskBuild;
        // The same build passes here, while on an installed box it ends with 10.
        int status;  // 0: the check passes (the upgrade goes on)
        std::vector<std::string> lines = {};
        std::string diskMajor = "6";
        // The run then finds "/dev/sda1" at "/tmpRoot" already and must cope with that instead of
        // failing.
        bool mountedBefore = false;
    } cases[] = {
        {"empty disk", {}, std::nullopt, 0},
        {"disk of the same build",
         {},
         "40000",
         0,
         {DriverLine("orgBuildNumber = 40000, newBuildNumber=40000")}},
        {"disk of a newer build",
         {},
         "50000",
         10,
         {DriverLine("orgBuildNumber = 50000, newBuildNumber=40000")}},
        {"disk already mounted",
         {},
         "30000",
         0,
         {DriverLine("already mounted. dev=/dev/sda1, path=/tmpRoot")},
         "6",
         true},
        {"-d, empty disk", {"-d", kPatchDir}, std::nullopt, 0},
        {"-d, disk of the same build", {"-d", kPatchDir}, "40000", 0},
        {"-d, disk of a newer build",
         {"-d", kPatchDir},
         "50000",
         10,
         {DriverLine("orgBuildNumber = 50000, newBuildNumber=40000")}},
        {"-d, disk of major version 1",
         {"-d", kPatchDir},
         "30000",
         13,
         {DriverLine("orgMajorVersion=1, patch version: 7")},
         "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ForgetLastRun();
        WriteBox({.installed = false});
        MakePatch(kPatchDir);
        PartitionTool sfdisk(kRoomyDisk);
        // The image is only 32 MB; the room check goes by the 2 GB that the partition tool
        // reports.
        SystemPartition disk(32 << 20);
        // PutSystem unmounts the image again before it returns, so the run starts with the disk
        // free.
        if (c.diskBuild)
            disk.PutSystem("vorn_x86_v1000", *c.diskBuild, c.diskMajor);
        if (c.mountedBefore) {
            MakeDirs("/tmpRoot");
            // An assertion, because without this mount the case would only repeat the ordinary
            // one.
            ASSERT_EQ(mount("/dev/sda1", "/tmpRoot", "ext4", 0, nullptr), 0);
        }

        const Outcome o = RunUpdater(c.args);
        ExpectInOrder(o.messages, c.lines);
        // Nothing may be left at "/tmpRoot" after success or failure, not even the mount that was
        // there before the run.
        EXPECT_EQ(MountAt("/tmpRoot"), "") << Joined(o.messages);
        // With -d the run ends after the check, so its status counts even when it is 0, and the
        // later stage must not be reached. An upgrade that passes goes on, so there only its
        // progress is checked.
        if (!c.args.empty()) {
            EXPECT_EQ(o.status, c.status) << Joined(o.messages);
            EXPECT_FALSE(o.wentOn);
        } else if (c.status == 0) {
            EXPECT_TRUE(o.wentOn) << o.status << "\n" << Joined(o.messages);
        } else {
            EXPECT_EQ(o.status, c.status) << Joined(o.messages);
            ExpectStoppedInAnalysis(o, c.status);
        }
    }
}
