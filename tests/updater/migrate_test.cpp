// The system-migration copy of the patch on a real system partition: an ext4
// image as "/dev/sda1", a patch directory with its checksum list, and the
// recovery check of the updater verifying the copy afterwards.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "appliance.h"
#include "cksum_list.h"
#include "log_match.h"
#include "partition_tool.h"
#include "proc_mounts.h"
#include "program_run.h"
#include "random_data.h"
#include "system_partition.h"
#include "updater_box.h"
#include "updater_migrate.h"
#include "updater_reports.h"

using namespace vorn::test;

namespace {

const std::string kPatchDir = "/work/upd@te";
const std::string kCopy = "/.vorn/patch";
const std::string kCopyPath = "/tmpRoot/.vorn/patch";

// The patch's files by name; "sas_fw_upgrade_tool" is a directory.
FileMap PatchFiles(size_t kernelBytes = 300 << 10) {
    return {
        {"zImage", RandomBytes(kernelBytes, 1)},
        {"rd.gz", RandomBytes(200 << 10, 2)},
        {"grub_cksum.vorn", "grub checksum\n"},
        {"hda1.tgz", RandomBytes(100 << 10, 3)},
        {"indexdb.txz", RandomBytes(10 << 10, 4)},
        {"Vornatic.sig", "signature\n"},
        {"updater_manutil", "#!/bin/sh\nexit 0\n"},
        {"configupdate", "#!/bin/sh\n"},
        {"sas_fw_upgrade_tool/fw.bin", RandomBytes(20 << 10, 5)},
        {"sas_fw_upgrade_tool/flash.sh", "#!/bin/sh\n"},
        {"packages/pkg.spk", RandomBytes(30 << 10, 6)},
        {"extra/notes.txt", "a directory that stays behind\n"},
    };
}

// What the copy holds of PatchFiles, besides "updater", "VERSION" and its list.
const std::vector<std::string> kCopied = {"zImage", "rd.gz", "grub_cksum.vorn",
                                          "sas_fw_upgrade_tool/fw.bin",
                                          "sas_fw_upgrade_tool/flash.sh"};

std::vector<std::string> Names(const FileMap &files) {
    std::vector<std::string> names;
    for (const auto &[name, content] : files)
        names.push_back(name);
    return names;
}

// Writes the patch: the built updater, its VERSION, `files`, a link, and the
// checksum list of every regular file but those in `unlisted`.
void WritePatch(const FileMap &files, const std::vector<std::string> &unlisted = {}) {
    RemoveTree(kPatchDir);
    MakePatch(kPatchDir);
    for (const auto &[name, content] : files)
        WriteFile(kPatchDir + "/" + name, content);
    ASSERT_EQ(symlink("zImage", (kPatchDir + "/zImage.link").c_str()), 0);
    std::vector<std::string> listed = {"updater", "VERSION"};
    for (const std::string &name : Names(files)) {
        if (std::find(unlisted.begin(), unlisted.end(), name) == unlisted.end())
            listed.push_back(name);
    }
    WriteCksumList(kPatchDir, listed);
}

// The sorted lines of a text.
std::vector<std::string> SortedLines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Runs the copy in the patch directory as the upgrade does.
int BackUp() {
    char names[32][256] = {};
    EXPECT_EQ(chdir(kPatchDir.c_str()), 0);
    const int result = UPDTBackupPatchForMigration(names, sizeof names);
    EXPECT_EQ(chdir("/"), 0);
    return result;
}

// `updater -a /tmpRoot` with the system partition mounted there.
int RecoverCheck() {
    MakeDirs("/tmpRoot");
    EXPECT_EQ(mount("/dev/sda1", "/tmpRoot", "ext4", 0, nullptr), 0);
    const int status = RunProgram({kPatchDir + "/updater", "-a", "/tmpRoot"}).status;
    umount("/tmpRoot");
    return status;
}

}  // namespace

// The copy replaces an earlier one, and its list holds exactly the entries of
// the files it took, so that it verifies. The earlier copy's room counts: the
// copy fits once the earlier one is gone.
TEST(MigrationCopy, CopyAndItsListVerify) {
    InstallStandInCksum();
    // The copy takes the built program too, whose size differs from build to
    // build: the tight partition makes room for it, but not beside the
    // earlier copy.
    const uint64_t program = (ReadFile(BuiltProgram("updater")).size() + (1 << 20) - 1) >> 20 << 20;
    const struct {
        const char *name;
        uint64_t partitionBytes;
        size_t oldCopyBytes;
        size_t kernelBytes;
    } cases[] = {
        {"room to spare", (64 << 20) + program, 1 << 10, 300 << 10},
        {"room once the earlier copy is gone", (30 << 20) + program, 16 << 20, 18 << 20},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const FileMap files = PatchFiles(c.kernelBytes);
        WritePatch(files);
        SystemPartition root(c.partitionBytes);
        root.Put(kCopy, {{"zImage", RandomBytes(c.oldCopyBytes, 9)},
                         {"sas_fw_upgrade_tool/old.bin", "old firmware"}});
        SyslogCapture log;
        ASSERT_EQ(BackUp(), 0) << Joined(log.Messages());

        ExpectInOrder(log.Messages(),
                      {DriverLine("successfully backup image for System Migration in path "
                                  "(/tmpRoot/.vorn/patch).")});
        EXPECT_EQ(MountAt("/tmpRoot"), "");
        FileMap expected;
        for (const std::string &name : kCopied)
            expected[name] = files.at(name);
        expected["updater"] = ReadFile(kPatchDir + "/updater");
        expected["VERSION"] = ReadFile(kPatchDir + "/VERSION");
        const std::string patchList = ReadFile(kPatchDir + "/checksum.vorn");
        FileMap copy = root.Files(kCopy);
        ASSERT_TRUE(copy.count("checksum.vorn"));
        const std::string list = copy["checksum.vorn"];
        copy.erase("checksum.vorn");
        EXPECT_EQ(copy, expected);
        // The entries of the copied files as the patch lists them, and no
        // other ("updater_manutil" is not "updater").
        std::string entries;
        std::istringstream lines(patchList);
        for (std::string line; std::getline(lines, line);) {
            std::string crc, size, name;
            std::istringstream(line) >> crc >> size >> name;
            if (expected.count(name))
                entries += line + "\n";
        }
        EXPECT_EQ(SortedLines(list), SortedLines(entries));
        EXPECT_EQ(RecoverCheck(), 0);
    }
}

// Every failure leaves the system partition unmounted and the copy without a
// list that verifies; a copy that cannot fit, or cannot be listed, is not
// started and leaves the earlier copy as it was.
TEST(MigrationCopy, FailuresLeaveNoCopyThatVerifies) {
    InstallStandInCksum();
    const std::string realCp = "/work/cp.real";
    WriteFile(realCp, ReadFile("/bin/cp"), 0755);
    const FileMap oldCopy = {{"zImage", "old kernel"}};
    const struct Case {
        const char *name;
        std::vector<std::string> unlisted = {};
        bool noPatchList = false;
        bool noDevice = false;
        uint64_t partitionBytes = 64 << 20;
        size_t kernelBytes = 300 << 10;
        size_t extraFiles = 0;  // copyable files added to the patch
        std::string cp = "";    // a stand-in cp's script, before it runs the real one
        std::vector<std::string> lines = {};
        bool oldCopyKept = false;
    } cases[] = {
        {.name = "a file without an entry",
         .unlisted = {"rd.gz"},
         .lines = {DriverLine("failed to get checksum, file(rd.gz), Error[1]"),
                   DriverLine("fail to back up image to /tmpRoot/.vorn/patch")}},
        {.name = "no checksum list in the patch",
         .noPatchList = true,
         .lines = {DriverLine("failed to get checksum, file(") + "[^)]+" + Escaped("), Error[2]"),
                   DriverLine("fail to back up image to /tmpRoot/.vorn/patch")}},
        {.name = "a file that cannot be copied",
         .cp = "[ \"$3\" = rd.gz ] && exit 1",
         .lines = {DriverLine("fail to backup image files. file(rd.gz), to "
                              "path(/tmpRoot/.vorn/patch)"),
                   DriverLine("fail to back up image to /tmpRoot/.vorn/patch")}},
        {.name = "the list cannot be copied",
         .cp = "[ \"$1\" = -af ] && exit 1",
         .lines = {DriverLine("failed to update recover patch checksum"),
                   DriverLine("fail to back up image to /tmpRoot/.vorn/patch")}},
        {.name = "system partition too small",
         .partitionBytes = 16 << 20,
         .kernelBytes = 20 << 20,
         .lines = {DriverLine("not enough space. need=") +
                   "\\d+ bytes, free=\\d+ bytes, old copy=\\d+ bytes"},
         .oldCopyKept = true},
        {.name = "33 files to copy",
         .extraFiles = 27,
         .lines = {DriverLine("not enough space for rgszPathInfo[][]"),
                   DriverLine("fail to get system patch file names")},
         .oldCopyKept = true},
        {.name = "no system partition",
         .noDevice = true,
         .lines = {DriverLine("mount root partition failed. devPath=/dev/sda1, path=/tmpRoot"),
                   DriverLine("fail to mount root partition at /tmpRoot")},
         .oldCopyKept = true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FileMap files = PatchFiles(c.kernelBytes);
        for (size_t i = 0; i < c.extraFiles; ++i)
            files["file" + std::to_string(i)] = "extra\n";
        WritePatch(files, c.unlisted);
        if (c.noPatchList)
            unlink((kPatchDir + "/checksum.vorn").c_str());
        auto root = std::make_unique<SystemPartition>(c.partitionBytes);
        root->Put(kCopy, oldCopy);
        if (c.noDevice)
            unlink("/dev/sda1");
        std::optional<StandIn> cp;
        if (!c.cp.empty())
            cp.emplace("/bin/cp", "", 0, c.cp + "\nexec " + realCp + " \"$@\"");

        SyslogCapture log;
        EXPECT_EQ(BackUp(), -1);
        cp.reset();
        WriteFile("/bin/cp", ReadFile(realCp), 0755);
        ExpectInOrder(log.Messages(), c.lines);
        EXPECT_EQ(MountAt("/tmpRoot"), "");
        if (c.noDevice) {
            root.reset();
            continue;
        }
        const FileMap copy = root->Files(kCopy);
        if (c.oldCopyKept) {
            EXPECT_EQ(copy, oldCopy);
        } else {
            EXPECT_FALSE(copy.count("checksum.vorn") && RecoverCheck() == 0);
        }
    }
}

TEST(MigrationCopy, SystemPartitionAlreadyMountedIsUsed) {
    InstallStandInCksum();
    WritePatch(PatchFiles());
    SystemPartition root(64 << 20);
    MakeDirs("/tmpRoot");
    ASSERT_EQ(mount("/dev/sda1", "/tmpRoot", "ext4", 0, nullptr), 0);
    SyslogCapture log;
    EXPECT_EQ(BackUp(), 0) << Joined(log.Messages());
    ExpectInOrder(log.Messages(),
                  {DriverLine("already mounted. dev=/dev/sda1, path=/tmpRoot"),
                   DriverLine("successfully backup image for System Migration in path "
                              "(/tmpRoot/.vorn/patch).")});
    EXPECT_FALSE(AnyMatch(log.Messages(), "mount root partition failed"));
    EXPECT_EQ(MountAt("/tmpRoot"), "");
    EXPECT_EQ(RecoverCheck(), 0);
}

// Which entries of the patch directory the copy takes.
TEST(MigrationCopy, PatchFileList) {
    const std::string dir = "/work/list";
    for (const char *name :
         {"zImage", "VERSION", "updater", "hda1.tgz", "indexdb.txz", "vornhdpack_img.txz",
          "checksum.vorn", "Vornatic.sig", "updater_manutil", "createvolume",
          "SkipCheckPackingMatch", "RedBoot.msys", "configupdate", "HDA1.TGZ"})
        WriteFile(dir + "/" + name, "x");
    MakeDirs(dir + "/sas_fw_upgrade_tool");
    MakeDirs(dir + "/packages");
    MakeDirs(dir + "/hda1.tgz.d");
    ASSERT_EQ(symlink("zImage", (dir + "/kernel").c_str()), 0);
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);

    char names[32][256] = {};
    int count = -1;
    ASSERT_EQ(UPDTListPatchFiles(dir.c_str(), names, sizeof names, &count), 0);
    std::vector<std::string> listed(names, names + count);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"HDA1.TGZ", "VERSION", "sas_fw_upgrade_tool",
                                                "updater", "zImage"}));

    // Room for exactly as many names as there are.
    EXPECT_EQ(UPDTListPatchFiles(dir.c_str(), names, 5 * 256, &count), 0);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(UPDTListPatchFiles(dir.c_str(), names, 5 * 256 - 1, &count), -7);
    EXPECT_EQ(UPDTListPatchFiles(dir.c_str(), names, 0, &count), -1);
    EXPECT_EQ(UPDTListPatchFiles(nullptr, names, sizeof names, &count), -1);
    EXPECT_EQ(UPDTListPatchFiles("/work/none", names, sizeof names, &count), -5);
}

// In the upgrade, a copy that fails stops only a dual-head box (61, through
// the rollback decision and the backup removal); any other box goes on
// without it. Here the copy cannot fit on the system partition.
TEST(MigrationCopy, FailedCopyStopsOnlyADualHeadBox) {
    InstallStandInCksum();
    const std::string backup = "/volume1/vornb@ckup";
    const FileMap oldCopy = {{"zImage", "old kernel"}};
    const struct {
        bool dualHead;
        int status;
        std::string progress;
        std::vector<std::string> lines;
    } cases[] = {
        {true,
         61,
         "C:-61:",
         {DriverLine("Failed to backup image"),
          DriverLine("Failed to accomplish the update! (errno = 61)")}},
        {false,
         0,
         "R:0:",
         {DriverLine("Congratulations!! The update has been completed!! Do configupdate when "
                     "next bootup.")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dualHead ? "dual-head" : "single-head");
        ForgetLastRun();
        WriteBox({.conf = std::string("support_dual_head=") + (c.dualHead ? "yes" : "no") + "\n"});
        FileMap files = PatchFiles(20 << 20);
        files.erase("hda1.tgz");  // nothing to stage
        WritePatch(files);
        WriteFile(kPatchDir + "/noflashupdate", "");
        PartitionTool sfdisk({{1, 2048, 4194304}, {7, 8000000, 1000}});
        SystemPartition root(16 << 20);
        root.Put(kCopy, oldCopy);
        MakeDirs(backup);
        SyslogCapture log;
        RunResult r = RunLogged({kPatchDir + "/updater"}, log);

        const std::vector<std::string> messages = log.Messages();
        EXPECT_EQ(r.status, c.status) << Joined(messages);
        EXPECT_EQ(ProgressLine(), c.progress);
        std::vector<std::string> lines = {DriverLine("not enough space. need=") + ".*"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        ExpectInOrder(messages, lines);
        EXPECT_EQ(AnyMatch(messages, "Failed to backup image"), c.dualHead);
        EXPECT_FALSE(Exists(backup));
        EXPECT_EQ(MountAt("/tmpRoot"), "");
        EXPECT_EQ(root.Files(kCopy), oldCopy);
        RemoveTree("/volume1");
    }
}
