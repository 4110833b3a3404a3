// The upgrade mode end to end: the real updater run from its patch on a
// simulated appliance built afresh for each case (boot device, system
// partition and data volume on real file systems), and what every stage left
// on the box afterwards.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <vlibc/cksum.h>
#include <vlibc/list.h>
#include <vlibc/servicecfg.h>

#include "appliance.h"
#include "case_name.h"
#include "log_match.h"
#include "random_data.h"
#include "simulated_appliance.h"
#include "tool_calls.h"
#include "updater_reports.h"

using namespace vorn::test;

namespace {

const std::string kVolume = SimulatedAppliance::kVolume;
const std::string kStartLine = "Start of the update...";
const std::string kUpgradePath = "Upgrade from version 6.2.4.25556 to version 7.0.40000";
// One install of the kernel image onto the boot partition.
const std::string kInstall = DriverLine("file [zImage] is being copied to [/tmp/bootmnt]");
// The migration copy meets a patch file that the patch's list does not know.
const std::string kUnlisted =
    "updater\\.cpp:\\d+ failed to get checksum, file\\(release_notes\\.txt\\), Error\\[\\d+\\]";

std::string Failed(int status) {
    return "Failed to accomplish the update! (errno = " + std::to_string(status) + ")";
}

// Staging stops when the system archive cannot be decompressed.
const std::vector<std::string> kDecompressionFailed = {
    DriverLine("Decompress hda1.tgz to VornUpgrade.tar"),
    DriverLine("Fail to move/extract hda1 and packages!!"), DriverLine(Failed(26))};

// What the boot partition holds after the run.
enum class Boot {
    kUntouched,       // as built
    kRestored,        // as built, less the tool archive that the flash stage removes first
    kPatched,         // the patch's boot files with their lines of the patch's list
    kPatchedOldList,  // the patch's boot files, the partition's old list kept
};

// What the run staged on the volume for the next boot.
enum class Staged {
    kNothing,     // the patch directory is as generated
    kTar,         // the system archive decompressed, packages and index moved
    kCompressed,  // the system archive moved as it is, packages and index moved
};

// The copy of the patch on the system partition.
enum class Migration {
    kUntouched,   // the earlier copy is still there
    kComplete,    // every copyable patch file with its list
    kIncomplete,  // the earlier copy is gone, the new one has no list
};

struct Scenario {
    const char *name = "";
    std::vector<std::string> args{};
    bool sigchldIgnored = false;  // started as tooling that ignores SIGCHLD starts it
    std::function<void(ApplianceSetup &)> box = nullptr;
    std::function<void(PatchSetup &)> patch = nullptr;
    // After the patch is generated: what the case breaks or adds.
    std::function<void(GeneratedPatch &)> prepare = nullptr;
    int status = 0;
    std::string progress = "R:0:";
    std::vector<std::string> syslog{};  // patterns, in this order
    // Patterns with the number of messages each must match.
    std::vector<std::pair<std::string, size_t>> times{};
    std::vector<std::string> updateLog{};  // every text after the start line
    // Verifications of the boot partition, each after a 5-second wait.
    size_t verifications = 0;
    Boot boot = Boot::kUntouched;
    Staged staged = Staged::kNothing;
    Migration migration = Migration::kUntouched;
    bool backupLeft = false;                // "vornb@ckup" remains on the volume
    std::string message{};                  // the user-facing sentence ("extramsg")
    std::vector<std::string> onVolume{};    // further names on the volume
    std::function<void()> after = nullptr;  // further checks of what the run left
};

void PrintTo(const Scenario &scenario, std::ostream *os) {
    *os << scenario.name;
}

// Leaves only `bytes` free on the volume.
void FillVolume(uint64_t bytes) {
    struct statvfs fs {};
    ASSERT_EQ(statvfs(kVolume.c_str(), &fs), 0);
    const uint64_t available = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    ASSERT_GT(available, bytes);
    WriteFile(kVolume + "/filler", std::string(available - bytes, '\0'));
}

// A file of the patch that its checksum list does not know.
void AddUnlisted(GeneratedPatch &patch) {
    const std::string notes = "Release notes of 7.0\n";
    WriteFile(patch.dir + "/release_notes.txt", notes);
    patch.files["release_notes.txt"] = notes;
}

void CorruptArchive(GeneratedPatch &patch) {
    const std::string garbage = RandomBytes(patch.files.at("hda1.tgz").size(), 99);
    WriteFile(patch.dir + "/hda1.tgz", garbage);
    patch.files["hda1.tgz"] = garbage;
}

// Files that the migration copy never takes.
const std::set<std::string> kNotCopied = {
    "hda1.tgz",        "indexdb.txz",  "vornhdpack_img.txz",    "checksum.vorn", "Vornatic.sig",
    "updater_manutil", "createvolume", "SkipCheckPackingMatch", "RedBoot.msys",  "configupdate"};

FileMap Without(FileMap tree, const std::set<std::string> &names) {
    for (const std::string &name : names)
        tree.erase(name);
    return tree;
}

FileMap ExpectedBoot(Boot boot, const ApplianceFiles &initial, const GeneratedPatch &patch) {
    if (boot == Boot::kUntouched)
        return initial.boot;
    FileMap files = Without(initial.boot, {"i211Tools.tgz"});
    if (boot == Boot::kRestored)
        return files;
    // The program, its version and the system archive leave the partition.
    files = Without(files, {"updater", "VERSION", "hda1.tgz"});
    for (const char *name : {"zImage", "rd.gz", "grub_cksum.vorn"})
        files[name] = patch.files.at(name);
    if (boot == Boot::kPatched)
        files["checksum.vorn"] = patch.listLines.at("zImage") + patch.listLines.at("rd.gz") +
                                 patch.listLines.at("grub_cksum.vorn");
    return files;
}

// The patch directory after the run: what staging moved away is gone.
FileMap ExpectedPatchDir(Staged staged, const GeneratedPatch &patch) {
    if (staged == Staged::kNothing)
        return patch.files;
    FileMap files = patch.files;
    for (auto it = files.begin(); it != files.end();) {
        const bool moved = it->first.starts_with("packages/") || it->first == "indexdb.txz" ||
                           (staged == Staged::kCompressed && it->first == "hda1.tgz");
        it = moved ? files.erase(it) : std::next(it);
    }
    return files;
}

void CheckVolume(const Scenario &c, const GeneratedPatch &patch) {
    std::set<std::string> names{"upd@te"};
    names.insert(c.onVolume.begin(), c.onVolume.end());
    if (c.backupLeft)
        names.insert("vornb@ckup");
    EXPECT_EQ(TreeDifferences(FilesUnder(patch.dir), ExpectedPatchDir(c.staged, patch)), "")
        << "the patch directory";
    if (c.staged != Staged::kNothing) {
        const std::string archive =
            c.staged == Staged::kTar ? "VornUpgrade.tar" : "VornUpgrade.tar.gz";
        names.insert({archive, "VornUpgradePackages", "VornUpgradeIndexdb.txz", "checksum.vorn"});
        EXPECT_EQ(ReadFile(kVolume + "/" + archive),
                  c.staged == Staged::kTar ? patch.archiveContent : patch.files.at("hda1.tgz"));
        EXPECT_EQ(
            FilesUnder(kVolume + "/VornUpgradePackages"),
            (FileMap{{"VornPackage-7.0.spk", patch.files.at("packages/VornPackage-7.0.spk")}}));
        EXPECT_EQ(ReadFile(kVolume + "/VornUpgradeIndexdb.txz"), patch.files.at("indexdb.txz"));
        // One line, for the archive, that the next boot verifies it with.
        const std::string list = ReadFile(kVolume + "/checksum.vorn");
        EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 1) << list;
        EXPECT_NE(list.find(" " + archive + " "), std::string::npos) << list;
        EXPECT_EQ(CksumCheckDir(kVolume.c_str()), 0) << list;
    }
    const std::vector<std::string> listed = ListDir(kVolume);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), names);
}

void CheckMigration(Migration migration, SimulatedAppliance &box, const GeneratedPatch &patch) {
    const FileMap system = box.SystemFiles();
    const FileMap initial = box.Initial().system;
    FileMap others, copy;
    for (const auto &[path, content] : system)
        (path.starts_with(".vorn/patch/") ? copy[path.substr(12)] : others[path]) = content;
    // Nothing else of the system partition changes.
    FileMap initialOthers;
    for (const auto &[path, content] : initial)
        if (!path.starts_with(".vorn/patch/"))
            initialOthers[path] = content;
    EXPECT_EQ(TreeDifferences(others, initialOthers), "") << "the system partition";
    if (migration == Migration::kUntouched) {
        EXPECT_EQ(TreeDifferences(system, initial), "") << "the system partition";
        return;
    }
    std::string lines;
    FileMap expected;
    for (const auto &[name, content] : patch.files) {
        if (name.find('/') == std::string::npos && !kNotCopied.count(name)) {
            expected[name] = content;
            if (patch.listLines.count(name))
                lines += patch.listLines.at(name);
        }
    }
    if (migration == Migration::kIncomplete) {
        EXPECT_FALSE(copy.count("checksum.vorn"));
        for (const auto &[name, content] : copy)
            EXPECT_TRUE(expected.count(name) && content == expected.at(name))
                << "the migration copy's " << name;
        return;
    }
    ASSERT_TRUE(copy.count("checksum.vorn"));
    // The lines come in the order the directory gave the files.
    std::string list = copy["checksum.vorn"];
    copy.erase("checksum.vorn");
    EXPECT_EQ(TreeDifferences(copy, expected), "") << "the migration copy";
    std::multiset<std::string> got, want;
    for (auto [text, set] : {std::pair{list, &got}, std::pair{lines, &want}}) {
        size_t at = 0;
        for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            set->insert(text.substr(at, end - at));
    }
    EXPECT_EQ(got, want);
    // The recovery check of a later migration accepts it.
    box.System().With([](const std::string &root) {
        EXPECT_EQ(CksumCheckDir((root + "/.vorn/patch").c_str()), 0);
    });
}

// Package services that the running build marked with the upgrade reason,
// and services that must keep what they have.
const std::string kServiceDefaults = "/usr/vorn/etc/vornservice.d/";
const std::string kServiceRuntime = "/run/vornservice/service/";

std::string ServiceConfig(bool package, const std::string &custom) {
    return std::string("{\"auto_start\": \"yes\", \"init_job_map\": {\"upstart\": [\"job\"]}, ") +
           "\"is_package\": \"" + (package ? "yes" : "no") + "\", \"custom\": [" + custom + "]}\n";
}

const FileMap kServices = {
    {"PkgMarked.cfg", ServiceConfig(true, "\"zem-upgrade\", \"keep-me\"")},
    {"PkgPlain.cfg", ServiceConfig(true, "\"keep-me\"")},
    {"SysMarked.cfg", ServiceConfig(false, "\"zem-upgrade\"")},
};

void WriteServices(GeneratedPatch &) {
    for (const auto &[name, text] : kServices)
        WriteFile(kServiceDefaults + name, text);
}

std::vector<std::string> CustomList(const char *service) {
    SZ_LIST *list = VLIBCSzListAlloc(1024);
    std::vector<std::string> items;
    if (VORNServiceCfgConfigInfoGet(service, SERVICECFG_INFO_CUSTOM, &list) == 0)
        for (int i = 0; i < list->nItem; ++i)
            items.push_back(VLIBCSzListGet(list, i));
    VLIBCSzListFree(list);
    return items;
}

// Only the package service that carries the reason loses it, and only in
// its runtime file.
void ReasonTakenOffItsPackage() {
    EXPECT_EQ(TreeDifferences(FilesUnder(kServiceDefaults), kServices), "");
    const std::vector<std::string> runtime = ListDir(kServiceRuntime);
    EXPECT_EQ(runtime, std::vector<std::string>{"PkgMarked.cfg"});
    EXPECT_EQ(CustomList("PkgMarked"), std::vector<std::string>{"keep-me"});
    EXPECT_EQ(CustomList("PkgPlain"), std::vector<std::string>{"keep-me"});
    EXPECT_EQ(CustomList("SysMarked"), std::vector<std::string>{"zem-upgrade"});
}

class Upgrade : public testing::TestWithParam<Scenario> {};

TEST_P(Upgrade, LeavesTheBoxAsTheStagesSay) {
    const Scenario &c = GetParam();
    ApplianceSetup setup;
    if (c.box)
        c.box(setup);
    SimulatedAppliance box(setup);
    PatchSetup patchSetup;
    if (c.patch)
        c.patch(patchSetup);
    GeneratedPatch patch = MakeUpgradePatch(patchSetup);
    if (c.prepare)
        c.prepare(patch);

    const UpgradeRun run = RunUpgrade(patch, c.args, c.sigchldIgnored);

    EXPECT_EQ(run.status, c.status) << Joined(run.syslog);
    EXPECT_EQ(ProgressLine(), c.progress);
    ExpectInOrder(run.syslog, c.syslog);
    for (const auto &[pattern, n] : c.times)
        EXPECT_EQ(CountMatching(run.syslog, pattern), n) << pattern << " in\n"
                                                         << Joined(run.syslog);
    std::vector<std::string> log{kStartLine};
    log.insert(log.end(), c.updateLog.begin(), c.updateLog.end());
    EXPECT_EQ(UpdateLogTexts(), log);
    EXPECT_EQ(run.sleeps, std::vector<unsigned>(c.verifications, 5));
    if (c.message.empty()) {
        EXPECT_FALSE(Exists(kMessageFile)) << ReadFile(kMessageFile);
    } else {
        EXPECT_EQ(ReadFile(kMessageFile), "extramsg=\"" + c.message + "\"\n");
    }

    EXPECT_EQ(TreeDifferences(box.BootFiles(), ExpectedBoot(c.boot, box.Initial(), patch)), "")
        << "the boot partition";
    EXPECT_EQ(TreeDifferences(box.FactoryFiles(), box.Initial().factory), "")
        << "the factory partition";
    CheckVolume(c, patch);
    CheckMigration(c.migration, box, patch);
    if (c.after)
        c.after();
}

// The virtual-machine cluster is on and would be prepared (the new build
// marked incompatible with it), while the high-availability pair runs: the
// pair takes care of the cluster, whose tools are never called.
ToolCalls &ClusterTools() {
    static ToolCalls calls;
    return calls;
}

void ClusterOnPairRunning(GeneratedPatch &) {
    WriteFile("/usr/vorn/etc/ccc/cccinfo.conf", "runccc=\"yes\"\n");
    WriteFile("/tmp/.ccc.force.incompatible.upgrade", "");
    for (const char *tool : {"/var/packages/Virtualization/target/bin/vornccctool",
                             "/var/packages/Virtualization/target/bin/vorncccguest",
                             "/usr/vorn/bin/vorncccupgradeprepare",
                             "/var/packages/Virtualization/target/bin/vorncccupgradeprepare"})
        ClusterTools().Add(tool, {}, 0);
    WriteFile("/tmp/.ha.running", "");
}

void ClusterToolsNeverCalled() {
    EXPECT_EQ(ClusterTools().Calls(), std::vector<std::string>{});
}

const Scenario kScenarios[] = {
    {
        .name = "success, the archive decompressed",
        .args = {},
        .syslog = {DriverLine("==== Start flash update ===="),
                   DriverLine("The VornBoot partitions exist."),
                   DriverLine("==== Finish flash update ===="),
                   DriverLine("successfully backup image for System Migration in path "
                              "(/tmpRoot/.vorn/patch)."),
                   DriverLine("Decompress hda1.tgz to VornUpgrade.tar"),
                   DriverLine("==== Finish updater post-action ===="), DriverLine(kDone)},
        .times = {{kInstall, 1}},
        .updateLog = {kUpgradePath, kDone},
        .verifications = 1,
        .boot = Boot::kPatched,
        .staged = Staged::kTar,
        .migration = Migration::kComplete,
    },
    {
        .name = "success when started with SIGCHLD ignored",
        .args = {},
        .sigchldIgnored = true,
        .syslog = {DriverLine("Decompress hda1.tgz to VornUpgrade.tar"), DriverLine(kDone)},
        .times = {{kInstall, 1}},
        .updateLog = {kUpgradePath, kDone},
        .verifications = 1,
        .boot = Boot::kPatched,
        .staged = Staged::kTar,
        .migration = Migration::kComplete,
    },
    {
        .name = "success with -x though the patch's sizes leave no room",
        .args = {"-x"},
        .patch = [](PatchSetup &p) { p.facts.packageextractsize = "1073741824"; },
        .syslog = {DriverLine("Decompress hda1.tgz to VornUpgrade.tar"), DriverLine(kDone)},
        .updateLog = {kUpgradePath, kDone},
        .verifications = 1,
        .boot = Boot::kPatched,
        .staged = Staged::kTar,
        .migration = Migration::kComplete,
    },
    {
        .name = "no room to decompress, the archive moved",
        .args = {},
        .prepare = [](GeneratedPatch &) { FillVolume(4 << 20); },
        .syslog = {"updater\\.cpp:\\d+ Require \\d+ KB > free space \\d+ KB",
                   DriverLine("Move hda1.tgz to VornUpgrade.tar.gz"), DriverLine(kDone)},
        .updateLog = {kUpgradePath, kDone},
        .verifications = 1,
        .boot = Boot::kPatched,
        .staged = Staged::kCompressed,
        .migration = Migration::kComplete,
        .onVolume = {"filler"},
    },
    {
        .name = "-x on a volume without room",
        .args = {"-x"},
        .prepare = [](GeneratedPatch &) { FillVolume(4 << 20); },
        .status = 26,
        .progress = "C:-26:",
        .syslog = kDecompressionFailed,
        .updateLog = {kUpgradePath, Failed(26)},
        .verifications = 1,
        .boot = Boot::kRestored,
        .migration = Migration::kComplete,
        .onVolume = {"filler"},
    },
    {
        .name = "verification fails five times",
        .args = {},
        .prepare = [](GeneratedPatch &p) { BreakListLine(p, "zImage"); },
        .status = 21,
        .progress = "P:-21:",
        .syslog = {DriverLine("failed to verify images, retry 0"),
                   DriverLine("failed to verify images, retry 1"),
                   DriverLine("failed to verify images, retry 2"),
                   DriverLine("failed to verify images, retry 3"),
                   DriverLine("failed to verify images, retry 4"), DriverLine(Failed(21))},
        .times = {{kInstall, 5}, {DriverLine("failed to verify images, retry 5"), 0}},
        .updateLog = {kUpgradePath, Failed(21)},
        .verifications = 5,
        .boot = Boot::kRestored,
    },
    {
        .name = "corrupt system archive",
        .args = {},
        .prepare = CorruptArchive,
        .status = 26,
        .progress = "C:-26:",
        .syslog = kDecompressionFailed,
        .updateLog = {kUpgradePath, Failed(26)},
        .verifications = 1,
        .boot = Boot::kRestored,
        .migration = Migration::kComplete,
    },
    {
        .name = "analysis: the patch is not newer",
        .args = {},
        .patch = [](PatchSetup &p) { p.facts.buildnumber = "25556"; },
        .status = 10,
        .progress = "A:-10:",
        .syslog = {DriverLine("orgBuildNumber = 25556, newBuildNumber=25556"),
                   DriverLine("fail to analyze, error = 10, ") + ".*", DriverLine(Failed(10))},
        .updateLog = {Failed(10)},
    },
    {
        .name = "analysis: a patch for another model",
        .args = {},
        .patch = [](PatchSetup &p) { p.facts.unique = "vorn_arm_v2000"; },
        .status = 12,
        .progress = "A:-12:",
        .syslog = {DriverLine("Org Unique = [vorn_x86_v1000], New Unique=[vorn_arm_v2000]"),
                   DriverLine(Failed(12))},
        .updateLog = {kUpgradePath, Failed(12)},
    },
    {
        .name = "analysis: the system partition is too small",
        .args = {},
        .box = [](ApplianceSetup &b) { b.systemSectors = 20000; },
        .status = 16,
        .progress = "A:-16:",
        .syslog = {"updater\\.cpp:\\d+ System Partition is not sufficient\\. \\(10000 < \\d+\\)",
                   DriverLine(Failed(16))},
        .updateLog = {Failed(16)},
        .message = "System volume is insufficient to extract upgrade patch, please backup all "
                   "files and restore to factory default.",
    },
    {
        .name = "analysis: the system is too old",
        .args = {},
        .box = [](ApplianceSetup &b) { b.box.buildnumber = "7000"; },
        .status = 20,
        .progress = "A:-20:",
        .syslog = {DriverLine("orgZEMVersion=602"),
                   DriverLine("No need to reset reason for v.7000 "), DriverLine(Failed(20))},
        .updateLog = {Failed(20)},
        .message = "Please upgrade to ZEM 6.0-7321 first.",
    },
    {
        .name = "analysis: the patch's VERSION lacks its version",
        .args = {},
        .prepare =
            [](GeneratedPatch &p) {
                const std::string version = "unique=\"vorn_x86_v1000\"\n";
                WriteFile(p.dir + "/VERSION", version);
                p.files["VERSION"] = version;
            },
        .status = 7,
        .progress = "A:-7:",
        .syslog = {"updater_util\\.cpp:\\d+ Fail to read new major version", DriverLine(Failed(7))},
        .updateLog = {Failed(7)},
    },
    {
        .name = "analysis: network install, no volume with room for the packages",
        .args = {},
        .box =
            [](ApplianceSetup &b) {
                b.box.installed = false;
                b.box.buildnumber = "7000";
            },
        .patch = [](PatchSetup &p) { p.facts.packageextractsize = "200000"; },
        .status = 16,
        .progress = "A:-16:",
        .syslog = {DriverLine("[CheckPackageSize] Find [1] internal volume, external volume "
                              "count= [0]"),
                   DriverLine(Failed(16))},
        .updateLog = {"Upgrade from version 6.2.4.7000 to version 7.0.40000", Failed(16)},
        .message = "Insufficient capacity for update. Please make sure the volume has at least "
                   "391.00 MB available.",
    },
    {
        .name = "noflashupdate",
        .args = {},
        .patch = [](PatchSetup &p) { p.extra["noflashupdate"] = ""; },
        .syslog = {DriverLine("==== Skip flash update ===="), DriverLine(kDone)},
        .updateLog = {kUpgradePath, kDone},
        .staged = Staged::kTar,
        .migration = Migration::kComplete,
    },
    {
        .name = "small update",
        .args = {"-r", "/volume1"},
        .patch = [](PatchSetup &p) { p.extra["sas_fw_upgrade_tool/fw.bin"] = "firmware 7.0\n"; },
        .syslog = {DriverLine("==== Finish flash update ===="), DriverLine(kDone)},
        .updateLog = {kDone},
        .boot = Boot::kPatchedOldList,
        .onVolume = {"sas_fw_upgrade_tool"},
        .after =
            [] {
                EXPECT_EQ(FilesUnder(kVolume + "/sas_fw_upgrade_tool"),
                          (FileMap{{"fw.bin", "firmware 7.0\n"}}));
            },
    },
    {
        .name = "group update",
        .args = {"-g"},
        .syslog = {DriverLine("==== Finish flash update ===="), DriverLine(kDone)},
        .updateLog = {kDone},
        .verifications = 1,
        .boot = Boot::kPatched,
    },
    {
        .name = "group update whose verification fails",
        .args = {"-g"},
        .prepare = [](GeneratedPatch &p) { BreakListLine(p, "zImage"); },
        .status = 21,
        .progress = "P:-21:",
        .syslog = {DriverLine("failed to verify images, retry 0"), DriverLine(Failed(21))},
        .times = {{kInstall, 1}, {DriverLine("failed to verify images, retry 1"), 0}},
        .updateLog = {Failed(21)},
        .verifications = 1,
        .boot = Boot::kPatched,
    },
    {
        .name = "migration copy fails on a dual-head box",
        .args = {},
        .box = [](ApplianceSetup &b) { b.box.conf = "support_dual_head=\"yes\"\n"; },
        .prepare = AddUnlisted,
        .status = 61,
        .progress = "C:-61:",
        .syslog = {kUnlisted, DriverLine("Failed to backup image"), DriverLine(Failed(61))},
        .updateLog = {kUpgradePath, Failed(61)},
        .verifications = 1,
        .boot = Boot::kRestored,
        .migration = Migration::kIncomplete,
    },
    {
        .name = "migration copy fails on a single-head box",
        .args = {},
        .prepare = AddUnlisted,
        .syslog = {kUnlisted, DriverLine(kDone)},
        .updateLog = {kUpgradePath, kDone},
        .verifications = 1,
        .boot = Boot::kPatched,
        .staged = Staged::kTar,
        .migration = Migration::kIncomplete,
    },
    {
        .name = "reason reset on build 7135 after a failure",
        .args = {"-r", "/volume1"},
        .box = [](ApplianceSetup &b) { b.box.buildnumber = "7135"; },
        .patch = [](PatchSetup &p) { p.facts.unique = "vorn_arm_v2000"; },
        .prepare = WriteServices,
        .status = 12,
        .progress = "A:-12:",
        .syslog = {DriverLine("fail to analyze smallupdate Unique"),
                   DriverLine("Start reset reason for v.7135 "), DriverLine(Failed(12))},
        .updateLog = {Failed(12)},
        .after = ReasonTakenOffItsPackage,
    },
    {
        .name = "cluster on, pair running: the cluster is left to the pair",
        .args = {},
        .prepare = ClusterOnPairRunning,
        .syslog = {DriverLine("==== Start flash update ===="), DriverLine(kDone)},
        .times = {{kInstall, 1}, {"ccc\\.cpp:\\d+ .*", 0}},
        .updateLog = {kUpgradePath, kDone},
        .verifications = 1,
        .boot = Boot::kPatched,
        .staged = Staged::kTar,
        .migration = Migration::kComplete,
        .after = ClusterToolsNeverCalled,
    },
    {
        .name = "bad option",
        .args = {"-c"},
        .status = 255,
        .progress = "A:-21:",
        .syslog = {DriverLine("updater: invalid option [c]")},
        .updateLog = {},
    },
};

INSTANTIATE_TEST_SUITE_P(Scenarios, Upgrade, testing::ValuesIn(kScenarios), RowName());

}  // namespace

namespace {

// The appliance's "/bin/cp" for one run: the real copy, after which the run
// that asked for the install of the kernel image is killed, as a power cut
// would end it.
class KillAfterKernelInstall {
  public:
    KillAfterKernelInstall() {
        WriteFile(kRealCp, ReadFile("/bin/cp"), 0755);
        cp_.emplace("/bin/cp", "", 0,
                    kRealCp +
                        " \"$@\" || exit 1\n"
                        "if [ \"$2\" = zImage ] && [ \"$3\" = /tmp/bootmnt ]; then\n"
                        "    kill -KILL $PPID\n"
                        "fi");
    }
    KillAfterKernelInstall(const KillAfterKernelInstall &) = delete;
    KillAfterKernelInstall &operator=(const KillAfterKernelInstall &) = delete;
    ~KillAfterKernelInstall() {
        unlink("/bin/cp");
        WriteFile("/bin/cp", ReadFile(kRealCp), 0755);
    }

  private:
    inline static const std::string kRealCp = "/run/real-cp";
    std::optional<StandIn> cp_;
};

}  // namespace

// A run killed once the first boot file is installed leaves the partition
// partly replaced, with the whole backup it took before. The next run puts
// that backup back before it takes its own: when its verification then
// fails, the rollback leaves the partition as it was before the first run
// (but for the obsolete tool archive, which every run removes first), not as
// the killed run half installed it.
TEST(InterruptedUpgrade, NextRunsRollbackRestoresTheBoxAsItWas) {
    SimulatedAppliance box;
    GeneratedPatch patch = MakeUpgradePatch();
    const FileMap before = ExpectedBoot(Boot::kRestored, box.Initial(), patch);
    {
        KillAfterKernelInstall seam;
        const UpgradeRun killed = RunUpgrade(patch, {});
        ASSERT_EQ(killed.status, 128 + SIGKILL) << Joined(killed.syslog);
    }
    const FileMap halfway = box.BootFiles();
    ASSERT_EQ(halfway.at("zImage"), patch.files.at("zImage"));
    ASSERT_EQ(halfway.at("rd.gz"), before.at("rd.gz"));
    ASSERT_TRUE(Exists(kVolume + "/vornb@ckup"));
    // The box comes back without the mount that the killed run held.
    ASSERT_EQ(umount("/tmp/bootmnt"), 0);

    ForgetLastRun();
    BreakListLine(patch, "zImage");
    const UpgradeRun run = RunUpgrade(patch, {});

    EXPECT_EQ(run.status, 21) << Joined(run.syslog);
    EXPECT_EQ(ProgressLine(), "P:-21:");
    ExpectInOrder(run.syslog,
                  {DriverLine("backup [/volume1/vornb@ckup] of an unverified update found, "
                              "restoring the boot files from it"),
                   DriverLine("Copying file [/volume1/vornb@ckup/zImage] as "
                              "[/tmp/bootmnt/zImage], result[0]"),
                   DriverLine("failed to verify images, retry 4"), DriverLine(Failed(21))});
    EXPECT_EQ(run.sleeps, std::vector<unsigned>(5, 5));
    EXPECT_EQ(TreeDifferences(box.BootFiles(), before), "") << "the boot partition";
    EXPECT_FALSE(Exists(kVolume + "/vornb@ckup"));
    EXPECT_FALSE(Exists(kVolume + "/vornb@ckup.tmp"));
}
