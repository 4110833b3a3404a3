#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <vlibc/cksum.h>

#include "appliance.h"
#include "cksum_list.h"
#include "random_data.h"
#include "syscalls.h"
#include "updater_main.h"
#include "updater_report.h"
#include "updater_stage.h"

using namespace vorn::test;

namespace {

const std::string kVolume = "/volume1";
const std::string kTar = kVolume + "/VornUpgrade.tar";
const std::string kTarGz = kVolume + "/VornUpgrade.tar.gz";
const std::string kList = kVolume + "/checksum.vorn";
const std::vector<std::string> kStagedNames = {
    "VornUpgrade.tar",        "VornUpgrade.tar.gz",           "VornUpgradePackages",
    "VornUpgradeIndexdb.txz", "VornUpgradeVornhdpackImg.txz", "sas_fw_upgrade_tool",
};

// `data` compressed by the real xz.
std::string Xz(const std::string &data) {
    const std::string plain = "/tmp/xz-input";
    WriteFile(plain, data);
    RunResult r = RunProgram({"/usr/bin/xz", "-z", "-f", "-k", "-0", "-T1", plain});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string packed = ReadFile(plain + ".xz");
    RemoveTree(plain);
    RemoveTree(plain + ".xz");
    return packed;
}

UPDT_PATCH_INFO Patch(int64_t extractKB, int64_t packagesKB = 0) {
    UPDT_PATCH_INFO patch{};
    patch.extractsize = extractKB;
    patch.packageextractsize = packagesKB;
    return patch;
}

std::vector<std::string> StagedOnVolume() {
    std::vector<std::string> found;
    for (const std::string &name : kStagedNames)
        if (Exists(kVolume + "/" + name))
            found.push_back(name);
    return found;
}

// The one line of the volume's checksum list, split into its fields.
std::vector<std::string> ListFields() {
    std::istringstream in(ReadFile(kList));
    std::vector<std::string> fields;
    for (std::string field; in >> field;)
        fields.push_back(field);
    return fields;
}

// "CRC size" as the cksum tool prints them for `path` (its bare name in its
// directory).
std::string ToolSum(const std::string &path) {
    const size_t slash = path.rfind('/');
    RunOptions options;
    options.cwd = path.substr(0, slash);
    RunResult r = RunProgram({"/usr/bin/cksum", "-o", "3", path.substr(slash + 1)}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

class Staging : public testing::Test {
  protected:
    void SetUp() override {
        InstallStandInCksum();
        SetLayout("/patch");
    }
    void TearDown() override { UPDTSetDecompressPause(nullptr); }

    void SetLayout(const std::string &patchDir) {
        patch_dir_ = patchDir;
        MakeDirs(patch_dir_);
        MakeDirs(kVolume);
        std::snprintf(g_szUPDTPatchDir, sizeof g_szUPDTPatchDir, "%s", patch_dir_.c_str());
        std::snprintf(g_szUPDTVolume, sizeof g_szUPDTVolume, "%s", kVolume.c_str());
    }
    std::string PatchFile(const std::string &name) const { return JoinPath(patch_dir_, name); }
    void PutArchive(const std::string &packed) { WriteFile(PatchFile("hda1.tgz"), packed); }

    std::string patch_dir_;
};

}  // namespace

// Decompress with -x, or when the volume holds the extracted sizes plus 10 MB;
// else move. Either way the list's one line verifies against the volume.
TEST_F(Staging, DecompressOrMoveBySpaceAndOption) {
    const std::string content = RandomBytes(300000, 1) + std::string(200000, 'a');
    const std::string packed = Xz(content);
    // An empty tmpfs of 12 MiB has 12288 KB free: room for 2048 KB plus the spare.
    const struct {
        const char *what;
        int decompress;
        int64_t extractKB;
        int64_t packagesKB;
        bool extracted;
        const char *line;  // logged on the way, "" for none
    } cases[] = {
        {"-x despite too little room", 1, 100000, 0, true, ""},
        {"room for sizes and spare", 0, 1024, 1024, true, ""},
        {"one KB short of the spare", 0, 1024, 1025, false,
         "Require 12289 KB > free space 12288 KB"},
        {"sizes add up to 0", 0, 0, 0, false, "Bad parameters 0"},
        {"negative sizes", 0, 100, -300, false, "Bad parameters -200"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MountTmpfs(kVolume, 12 << 20);
        PutArchive(packed);
        SyslogCapture log;
        const UPDT_PATCH_INFO patch = Patch(c.extractKB, c.packagesKB);
        ASSERT_EQ(UPDTMoveUpgradeFiles(&patch, c.decompress), 0);

        const std::string staged = c.extracted ? kTar : kTarGz;
        EXPECT_EQ(StagedOnVolume(), std::vector<std::string>{staged.substr(kVolume.size() + 1)});
        EXPECT_EQ(ReadFile(staged), c.extracted ? content : packed);
        // The decompressor reads the archive; a move takes it away.
        EXPECT_EQ(Exists(PatchFile("hda1.tgz")), c.extracted);
        // The list as the test reads its format: the staged file's one entry.
        EXPECT_TRUE(IsListEntry(kVolume, staged.substr(kVolume.size() + 1), ReadFile(kList)));
        const std::vector<std::string> fields = ListFields();
        ASSERT_EQ(fields.size(), 5u);
        EXPECT_EQ(fields[0] + " " + fields[1] + " " + fields[2] + "\n", ToolSum(staged));
        if (*c.line) {
            EXPECT_TRUE(log.Contains(std::string("^updater.cpp:[0-9]+ ") + c.line + "$"));
        }
        EXPECT_TRUE(log.Contains(c.extracted ? "^updater.cpp:[0-9]+ Decompress hda1.tgz to "
                                               "VornUpgrade.tar$"
                                             : "^updater.cpp:[0-9]+ Move hda1.tgz to "
                                               "VornUpgrade.tar.gz$"));
        EXPECT_TRUE(log.Contains("^updater.cpp:[0-9]+ checksum of " + staged + " is written$"));
        EXPECT_EQ(ReadFile(UPDT_PROGRESS_FILE).substr(0, 5), "C:70:");
        Unmount(kVolume);
    }
}

// Free space that cannot be read counts as too little.
TEST_F(Staging, UnreadableFreeSpaceMoves) {
    const std::string packed = Xz("system");
    PutArchive(packed);
    SyslogCapture log;
    RunResult r = RunInChild([] {
        FailSyscalls({SYS_statfs}, EIO);
        const UPDT_PATCH_INFO patch = Patch(1024);
        std::printf("%d", UPDTMoveUpgradeFiles(&patch, 0));
    });
    EXPECT_EQ(r.out, "0");
    EXPECT_EQ(ReadFile(kTarGz), packed);
    EXPECT_TRUE(
        log.Contains("^updater.cpp:[0-9]+ Failed to statfs /volume1 \\[Input/output "
                     "error\\]$"));
}

// The move renames where it can and leaves other file systems to mv; a patch
// directory on the volume itself is the usual layout.
TEST_F(Staging, MoveWithinAndAcrossFileSystems) {
    const std::string packed = Xz(RandomBytes(5000, 2));
    // The stand-in counts the calls and moves with the real tool.
    WriteFile("/tmp/real-mv", ReadFile("/bin/mv"), 0755);
    StandIn mv("/bin/mv", "", 0, "exec /tmp/real-mv \"$@\"");
    for (const std::string patchDir : {"/patch", "/volume1/upd@te"}) {
        SCOPED_TRACE(patchDir);
        MountTmpfs(kVolume, 8 << 20);
        SetLayout(patchDir);
        PutArchive(packed);
        WriteFile(PatchFile("packages/pkg.spk"), "package");
        const size_t before = mv.Calls().size();
        const UPDT_PATCH_INFO patch = Patch(0);
        ASSERT_EQ(UPDTMoveUpgradeFiles(&patch, 0), 0);
        EXPECT_EQ(ReadFile(kTarGz), packed);
        EXPECT_EQ(ReadFile(kVolume + "/VornUpgradePackages/pkg.spk"), "package");
        EXPECT_FALSE(Exists(PatchFile("hda1.tgz")));
        EXPECT_FALSE(Exists(PatchFile("packages")));
        // The list as the test reads its format: the staged file's one entry.
        EXPECT_TRUE(IsListEntry(kVolume, "VornUpgrade.tar.gz", ReadFile(kList)));
        EXPECT_EQ(mv.Calls().size() - before, patchDir == "/patch" ? 2u : 0u);
        Unmount(kVolume);
    }
}

// What the decompressor writes is summed as it grows: output with long runs
// of zeros (which xz leaves as holes, the file growing in jumps), and output
// in pieces over more than one progress interval, both give the line that the
// tool gives.
TEST_F(Staging, ChecksumOfGrowingOutput) {
    MountTmpfs(kVolume, 64 << 20);
    {
        SCOPED_TRACE("holes");
        const std::string content =
            std::string(4 << 20, '\0') + RandomBytes(100, 3) + std::string(3 << 20, '\0');
        PutArchive(Xz(content));
        const UPDT_PATCH_INFO patch = Patch(7 << 10);
        ASSERT_EQ(UPDTMoveUpgradeFiles(&patch, 1), 0);
        EXPECT_EQ(ReadFile(kTar), content);
        // The list as the test reads its format: the staged file's one entry.
        EXPECT_TRUE(IsListEntry(kVolume, "VornUpgrade.tar", ReadFile(kList)));
    }
    {
        SCOPED_TRACE("in pieces");
        std::string content;
        for (unsigned i = 0; i < 5; ++i) {
            const std::string piece = RandomBytes(300000 + i, 10 + i);
            WriteFile("/tmp/piece" + std::to_string(i), piece);
            content += piece;
        }
        StandIn xz("/usr/bin/xz", "", 0,
                   "for i in 0 1 2 3 4; do cat /tmp/piece$i; sleep 0.3; done");
        PutArchive("anything");
        const UPDT_PATCH_INFO patch = Patch(1500);
        ASSERT_EQ(UPDTMoveUpgradeFiles(&patch, 1), 0);
        EXPECT_EQ(ReadFile(kTar), content);
        // The list as the test reads its format: the staged file's one entry.
        EXPECT_TRUE(IsListEntry(kVolume, "VornUpgrade.tar", ReadFile(kList)));
        ASSERT_EQ(xz.Calls().size(), 1u);
        EXPECT_EQ(xz.Calls()[0],
                  (std::vector<std::string>{"/usr/bin/xz", "-cd", PatchFile("hda1.tgz")}));
    }
}

// A decompression that fails leaves nothing staged: bad data, a volume that
// fills up, a decompressor killed by a signal (even after writing every
// byte: its output cannot be trusted), and what an earlier run staged goes too.
TEST_F(Staging, FailedDecompressionRemovesEverythingStaged) {
    const std::string content = RandomBytes(4 << 20, 4);
    const std::string packed = Xz(content);
    std::string flipped = packed;
    flipped[flipped.size() / 2] ^= 0x55;
    WriteFile("/tmp/content", content);
    const struct {
        const char *what;
        std::string archive;
        uint64_t volumeBytes;
        // For a stand-in at /usr/bin/xz, "" for the real one (the stand-in
        // cases come last: the real tool is gone once one is in place).
        std::string standInScript;
        const char *executeLine;  // UPDTExecute's line, after "ret = "
    } cases[] = {
        {"not xz data", "plain text, not compressed", 16 << 20, "", "1"},
        {"truncated", packed.substr(0, packed.size() / 2), 16 << 20, "", "1"},
        {"corrupt block", flipped, 16 << 20, "", "1"},
        {"volume fills up", packed, 1 << 20, "", "1"},
        {"killed", packed, 16 << 20, "head -c 100000 /tmp/content; kill -KILL $$", "137"},
        {"killed after all", packed, 16 << 20, "cat /tmp/content; kill -TERM $$", "143"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        MountTmpfs(kVolume, c.volumeBytes);
        for (const std::string &name : kStagedNames)
            if (name != "VornUpgrade.tar")
                WriteFile(kVolume + "/" + name + (name.find('.') == name.npos ? "/old" : ""),
                          "earlier run");
        WriteFile(kList, "earlier list\n");
        PutArchive(c.archive);
        std::optional<StandIn> xz;
        if (!c.standInScript.empty())
            xz.emplace("/usr/bin/xz", "", 0, c.standInScript);
        SyslogCapture log;
        const UPDT_PATCH_INFO patch = Patch(4096);
        EXPECT_EQ(UPDTMoveUpgradeFiles(&patch, 1), -1);
        EXPECT_EQ(StagedOnVolume(), std::vector<std::string>{});
        // The list is left to the next boot, which finds no archive to check.
        EXPECT_EQ(ReadFile(kList), "earlier list\n");
        EXPECT_TRUE(Exists(PatchFile("hda1.tgz")));
        const std::string command = "/usr/bin/xz -cd " + PatchFile("hda1.tgz") + " > " + kTar;
        EXPECT_TRUE(
            log.Contains("^updater.cpp:[0-9]+ UPDTExecute\\([0-9]+\\): failed to "
                         "execute cmd=\\[" +
                         command + "\\], ret = " + c.executeLine + "$"));
        EXPECT_TRUE(log.Contains("^updater.cpp:[0-9]+ UPDTExecute\\(" + command + "\\) fail\\.$"));
        Unmount(kVolume);
    }
}

// The decompression fills C 0 to 70 by the share of the extracted size, in
// order, and the stage ends with C 70. Without a size there is no share to
// show; output beyond the size stays at 70.
TEST_F(Staging, ProgressWhileDecompressing) {
    MountTmpfs(kVolume, 16 << 20);
    // 4 pieces of 256 KB, one a little after the other, the first one after
    // the first look.
    WriteFile("/tmp/piece", RandomBytes(256 << 10, 5));
    StandIn xz("/usr/bin/xz", "", 0,
               "sleep 0.1; for i in 1 2 3 4; do cat /tmp/piece; sleep 0.1; done");
    static std::vector<std::string> seen;
    UPDTSetDecompressPause([] {
        seen.push_back(ReadFile(UPDT_PROGRESS_FILE));
        usleep(20000);
    });
    const struct {
        int64_t extractKB;
        int maxValue;  // the highest value written while it ran, -1 for none
    } cases[] = {{1024, 70}, {2048, 35}, {512, 70}, {0, -1}, {-5, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.extractKB);
        PutArchive("anything");
        WriteFile(UPDT_PROGRESS_FILE, "A:10:      ");
        seen.clear();
        const UPDT_PATCH_INFO patch = Patch(c.extractKB);
        ASSERT_EQ(UPDTMoveUpgradeFiles(&patch, 1), 0);
        EXPECT_EQ(ReadFile(UPDT_PROGRESS_FILE), "C:70:      ");
        ASSERT_GE(seen.size(), 4u);
        if (c.maxValue < 0) {
            for (const std::string &line : seen)
                EXPECT_EQ(line, "A:10:      ");
            continue;
        }
        std::vector<int> values;
        for (const std::string &line : seen) {
            int value = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), "C:%d:", &value), 1) << line;
            values.push_back(value);
        }
        EXPECT_EQ(values.front(), 0);
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        EXPECT_EQ(values.back(), c.maxValue);
        EXPECT_GT(std::set<int>(values.begin(), values.end()).size(), 2u);
    }
}

// After the archive: the packages, the index database and the hardware-pack
// image moved when the patch has them, best effort; the firmware tool replaces
// the volume's. A patch without an archive leaves the volume's list alone.
TEST_F(Staging, LaterMoves) {
    MountTmpfs(kVolume, 16 << 20);
    const struct {
        const char *source;
        const char *staged;
    } moves[] = {
        {"packages/a.spk", "VornUpgradePackages/a.spk"},
        {"indexdb.txz", "VornUpgradeIndexdb.txz"},
        {"vornhdpack_img.txz", "VornUpgradeVornhdpackImg.txz"},
        {"sas_fw_upgrade_tool/new", "sas_fw_upgrade_tool/new"},
    };
    // Each one alone, then all of them.
    for (int only = 0; only <= 4; ++only) {
        SCOPED_TRACE(only);
        WriteFile(kVolume + "/sas_fw_upgrade_tool/old", "old tool");
        WriteFile(kList, "earlier list\n");
        for (int i = 0; i < 4; ++i)
            if (only == 4 || only == i)
                WriteFile(PatchFile(moves[i].source), moves[i].source);
        SyslogCapture log;
        const UPDT_PATCH_INFO patch = Patch(1024);
        ASSERT_EQ(UPDTMoveUpgradeFiles(&patch, 0), 0);
        for (int i = 0; i < 4; ++i) {
            const bool moved = only == 4 || only == i;
            EXPECT_EQ(Exists(kVolume + "/" + moves[i].staged), moved) << moves[i].staged;
            if (moved) {
                EXPECT_EQ(ReadFile(kVolume + "/" + moves[i].staged), moves[i].source);
            }
        }
        const bool toolMoved = only == 4 || only == 3;
        EXPECT_EQ(Exists(kVolume + "/sas_fw_upgrade_tool/old"), !toolMoved);
        EXPECT_EQ(ListDir(patch_dir_), std::vector<std::string>{});
        EXPECT_EQ(ReadFile(kList), "earlier list\n");
        EXPECT_EQ(ReadFile(UPDT_PROGRESS_FILE), "C:70:      ");
        EXPECT_EQ(log.Messages(), std::vector<std::string>{});
        for (const std::string &name : kStagedNames)
            RemoveTree(kVolume + "/" + name);
    }
}

// A later move that fails is logged and the stage still succeeds; the source
// stays in the patch.
TEST_F(Staging, FailedLaterMovesOnlyLog) {
    MountTmpfs(kVolume, 16 << 20);
    for (const char *name :
         {"packages/a.spk", "indexdb.txz", "vornhdpack_img.txz", "sas_fw_upgrade_tool/new"})
        WriteFile(PatchFile(name), name);
    ASSERT_EQ(mount(nullptr, kVolume.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    SyslogCapture log;
    const UPDT_PATCH_INFO patch = Patch(1024);
    ASSERT_EQ(UPDTMoveUpgradeFiles(&patch, 0), 0);
    EXPECT_EQ(ListDir(patch_dir_),
              (std::vector<std::string>{"indexdb.txz", "packages", "sas_fw_upgrade_tool",
                                        "vornhdpack_img.txz"}));
    for (const std::string line : {
             "mv packages to /volume1/VornUpgradePackages fail\\.",
             "mv indexdb.txz to /volume1/VornUpgradeIndexdb.txz fail\\.",
             "mv vornhdpack_img.txz to /volume1/VornUpgradeVornhdpackImg.txz fail\\.",
             "/bin/mv -f /patch/sas_fw_upgrade_tool /volume1/sas_fw_upgrade_tool fail\\.",
         })
        EXPECT_TRUE(log.Contains("^updater.cpp:[0-9]+ " + line + "$")) << line;
}

// The list cannot be written (the volume is full): the stage fails, the
// volume keeps nothing, and the moved archive goes back into the patch so
// that the upgrade can be tried again.
TEST_F(Staging, ListThatCannotBeWritten) {
    MountTmpfs(kVolume, 1 << 20);
    SetLayout(kVolume + "/upd@te");
    const std::string packed = Xz(RandomBytes(100000, 6));
    PutArchive(packed);
    {
        FILE *fill = std::fopen((kVolume + "/fill").c_str(), "w");
        ASSERT_NE(fill, nullptr);
        const std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), fill) == block.size() &&
               std::fflush(fill) == 0) {
        }
        std::fclose(fill);
    }
    SyslogCapture log;
    const UPDT_PATCH_INFO patch = Patch(0);
    EXPECT_EQ(UPDTMoveUpgradeFiles(&patch, 0), -1);
    EXPECT_EQ(StagedOnVolume(), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(PatchFile("hda1.tgz")), packed);
    EXPECT_TRUE(log.Contains("^updater.cpp:[0-9]+ Failed to flush file: No space left on device$"));
    EXPECT_TRUE(log.Contains("^updater.cpp:[0-9]+ Failed to write checksum file$"));
    EXPECT_TRUE(
        log.Contains("^updater.cpp:[0-9]+ Failed to write checksum of "
                     "/volume1/VornUpgrade.tar.gz under /volume1$"));
}

// No record: whatever was staged is removed.
TEST_F(Staging, NoPatchRecord) {
    MountTmpfs(kVolume, 16 << 20);
    WriteFile(kTarGz, "earlier");
    WriteFile(kVolume + "/VornUpgradePackages/p", "earlier");
    PutArchive("archive");
    EXPECT_EQ(UPDTMoveUpgradeFiles(nullptr, 1), -1);
    EXPECT_EQ(StagedOnVolume(), std::vector<std::string>{});
    EXPECT_TRUE(Exists(PatchFile("hda1.tgz")));
}

// Every staged name goes, files and trees; the list and anything else stays;
// a name that cannot be removed does not stop the others.
TEST_F(Staging, CleanRemovesStagedNames) {
    for (const std::string &name : kStagedNames)
        WriteFile(kVolume + "/" + name + (name.find('.') == name.npos ? "/sub/f" : ""), "x");
    WriteFile(kList, "list\n");
    WriteFile(kVolume + "/other", "keep");
    UPDTCleanUpgradeFiles();
    EXPECT_EQ(ListDir(kVolume), (std::vector<std::string>{"checksum.vorn", "other"}));

    // A directory where a file is expected cannot be unlinked.
    for (const std::string &name : kStagedNames)
        WriteFile(kVolume + "/" + name + (name == "VornUpgrade.tar" ? "/f" : ""), "x");
    SyslogCapture log;
    UPDTCleanUpgradeFiles();
    EXPECT_EQ(StagedOnVolume(), std::vector<std::string>{"VornUpgrade.tar"});
    EXPECT_TRUE(log.Contains(
        "^updater.cpp:[0-9]+ unlink /volume1/VornUpgrade.tar fail \\[Is a directory\\]$"));
}
