// The pre-check's warning phase: the built updater's -p on a simulated
// appliance with a generated patch, its exit status and the exact result file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "appliance.h"
#include "drive_preload.h"
#include "fake_drive.h"
#include "hardware_box.h"
#include "log_match.h"
#include "program_run.h"
#include "simulated_appliance.h"
#include "syslog_capture.h"
#include "updater_main.h"
#include "updater_precheck.h"

using namespace vorn::test;

namespace {

const std::string kResult = "/tmp/customized_reason";
const std::string kBoxCompat = "/var/lib/disk-compatibility/";

const std::string kTexts =
    "incompatible_desc=Will stop:\n"
    "never_support_desc=Never again:\n"
    "full_volume_desc=No room for the packages.\n"
    "update_to_quillset3=Quillset 3 comes.\n"
    "update_to_quillset3_and_replace_cloud=Quillset 3 replaces the sync.\n"
    "vmm_will_enter_incompatible_after_update_desc=The cluster will be incompatible.\n"
    "fwupgrade_upgrade_zem_warning=Upgrade the drive firmware.\n"
    "must_read_description_short=Read this <b>first</b>.\n";

const std::string kNote = "leading_note=Read this <b>first</b>.\ncan_continue=yes\n";

// The package need is given in KiB; twice of it must fit on one volume.
constexpr uint64_t kNeedKiB = 200000;

struct Pair {
    std::string name;
    std::string version;  // the ".version" text
};

struct Scene {
    std::vector<std::string> packages = {};  // ids with an "enabled" file
    // Volumes besides "/volume1" (which the patch sits on): mount point ->
    // size in bytes of an empty tmpfs.
    std::vector<std::pair<std::string, uint64_t>> volumes = {};
    bool noVolume1 = false;  // the patch elsewhere, "/volume1" not mounted
    std::optional<std::string> quillset = std::nullopt;
    bool fileSync = false;
    // Pairs in the patch's archive, and already on the box.
    std::vector<Pair> patchPairs = {};
    std::vector<Pair> boxPairs = {};
    bool relative = false;  // run as "./updater" from the patch directory
    std::optional<std::string> archiveText = std::nullopt;  // in place of a real archive
    // A link "<name>.version" in the archive next to the pairs.
    std::optional<std::string> linkPair = std::nullopt;
};

struct Outcome {
    int status;
    std::string reason;
    // Of each pair: the box's ".version" and ".db" afterwards.
    std::vector<std::pair<std::string, std::string>> boxFiles = {};
    std::vector<std::string> lines = {};  // syslog, in order
};

struct Case {
    const char *name;
    Scene scene;
    Outcome outcome;
};

// A tar of "disk-compatibility/" with each pair (and a link pair).
std::string CompatArchive(const std::vector<Pair> &pairs, const std::optional<std::string> &link) {
    const std::string dir = "/run/compat-src";
    RemoveTree(dir);
    for (const Pair &p : pairs) {
        WriteFile(dir + "/disk-compatibility/" + p.name + ".version", p.version);
        WriteFile(dir + "/disk-compatibility/" + p.name + ".db", "patch db of " + p.name);
    }
    MakeDirs(dir + "/disk-compatibility");
    if (link) {
        WriteFile("/run/linked.version", "9\n");
        EXPECT_EQ(symlink("/run/linked.version",
                          (dir + "/disk-compatibility/" + *link + ".version").c_str()),
                  0);
        WriteFile(dir + "/disk-compatibility/" + *link + ".db", "patch db of " + *link);
    }
    const RunResult r =
        RunProgram({"/bin/tar", "-cf", "/run/compat.tar", "-C", dir, "disk-compatibility"});
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadFile("/run/compat.tar");
}

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class Warnings : public ::testing::TestWithParam<Case> {};

TEST_P(Warnings, ResultFile) {
    const Case &c = GetParam();
    const Scene &s = c.scene;
    SimulatedAppliance appliance;
    PatchSetup setup;
    setup.keepSizes = true;
    setup.facts.packageextractsize = std::to_string(kNeedKiB);
    setup.extra["texts/enu/strings"] = kTexts;
    if (s.archiveText)
        setup.extra["DiskCompatibilityDB.tar"] = *s.archiveText;
    else if (!s.patchPairs.empty())
        setup.extra["DiskCompatibilityDB.tar"] = CompatArchive(s.patchPairs, s.linkPair);
    const std::string dir = s.noVolume1 ? "/upd@te" : "/volume1/upd@te";
    const GeneratedPatch patch = MakeUpgradePatch(setup, dir);
    if (s.noVolume1)
        Unmount(SimulatedAppliance::kVolume);
    for (const auto &[mount, bytes] : s.volumes)
        MountTmpfs(mount, bytes);
    for (const std::string &pkg : s.packages)
        WriteFile("/var/packages/" + pkg + "/enabled", "");
    if (s.quillset)
        WriteFile("/var/packages/Ledgerly/INFO", "version=\"" + *s.quillset + "\"\n");
    if (s.fileSync)
        WriteFile("/var/packages/SyncHarbor/INFO", "version=\"1.0\"\n");
    for (const Pair &p : s.boxPairs) {
        WriteFile(kBoxCompat + p.name + ".version", p.version);
        WriteFile(kBoxCompat + p.name + ".db", "box db of " + p.name);
    }

    SyslogCapture log;
    RunOptions options;
    std::string program = patch.program;
    if (s.relative) {
        options.cwd = patch.dir;
        program = "./updater";
    }
    const RunResult r = RunLogged({program, "-p"}, log, options);
    EXPECT_EQ(r.status, c.outcome.status) << r.err;
    EXPECT_EQ(ReadFile(kResult), kNote + "reason=" + c.outcome.reason + "\n");
    for (const auto &[version, db] : c.outcome.boxFiles) {
        EXPECT_EQ(ReadFile(kBoxCompat + version.substr(0, version.find('=')) + ".version"),
                  version.substr(version.find('=') + 1));
        EXPECT_EQ(ReadFile(kBoxCompat + db.substr(0, db.find('=')) + ".db"),
                  db.substr(db.find('=') + 1));
    }
    const std::vector<std::string> messages = log.Messages();
    std::vector<std::string> patterns;
    for (const std::string &line : c.outcome.lines)
        patterns.push_back(R"(updater\.cpp:\d+ )" + line);
    ExpectInOrder(messages, patterns);
    if (s.linkPair) {
        EXPECT_FALSE(Exists(kBoxCompat + *s.linkPair + ".version"));
        EXPECT_FALSE(Exists(kBoxCompat + *s.linkPair + ".db"));
    }
    for (const auto &[mount, bytes] : s.volumes)
        Unmount(mount);
}

const std::string kRoomOk = "CheckPackageSizeFullVolume, err=0";
const std::string kInform = "Inform user or block update flow";
const std::string kItem = R"(<li style="list-style-position: inside;">)";

const Case kCases[] = {
    {"nothing_to_tell",
     {.volumes = {{"/volume2", 2 * kNeedKiB * 1024 + 4096}}},
     {0,
      "",
      {},
      {"\\[CheckPackageSizeFullVolume\\] Find \\[2\\] internal volume, "
       "external volume count= \\[0\\]",
       kRoomOk, "/volume1/upd@te/DiskCompatibilityDB.tar does not exist"}}},
    {"never_supported_packages_only",
     {.packages = {"GateWarden", "Telsprout"},
      .volumes = {{"/volume2", 2 * kNeedKiB * 1024 + 4096}}},
     {62,
      "Never again:" + kItem + "Telsprout</li>" + kItem + "Gate Warden</li><br>",
      {},
      {kInform}}},
    {"both_package_lists",
     {.packages = {"qHaven", "ClockVault"}, .volumes = {{"/volume2", 2 * kNeedKiB * 1024 + 4096}}},
     {62, "Will stop:" + kItem + "qHaven</li><br>Never again:" + kItem + "Clock Vault</li><br>"}},
    {"only_external_volumes",
     {.volumes = {{"/volumeUSB1/usbshare", 4096 * 4}}, .noVolume1 = true},
     {0, "", {}, {kRoomOk}}},
    {"no_volume", {.noVolume1 = true}, {0, "", {}, {kRoomOk}}},
    {"internal_volume_with_exactly_twice_the_need",
     {.volumes = {{"/volume2", 2 * kNeedKiB * 1024}}},
     {62,
      "No room for the packages.<br>",
      {},
      {"\\[CheckPackageSizeFullVolume\\] Find \\[2\\] internal volume, "
       "external volume count= \\[0\\]",
       "CheckPackageSizeFullVolume, err=-1", kInform}}},
    {"quillset_3",
     {.volumes = {{"/volume2", 2 * kNeedKiB * 1024 + 4096}}, .quillset = "3.0"},
     {0, ""}},
    {"quillset_2_with_the_file_sync_package",
     {.volumes = {{"/volume2", 2 * kNeedKiB * 1024 + 4096}}, .quillset = "2.5", .fileSync = true},
     {62, "Quillset 3 replaces the sync.<br>"}},
    {"quillset_1",
     {.volumes = {{"/volume2", 2 * kNeedKiB * 1024 + 4096}}, .quillset = "1.2"},
     {62, "Quillset 3 comes.<br>"}},
    {"version_pairs_5_and_5_kept_4_and_5_replaced",
     {.volumes = {{"/volume2", 2 * kNeedKiB * 1024 + 4096}},
      .patchPairs = {{"kept", "5\n"}, {"newer", "5\n"}, {"fresh", "1\n"}},
      .boxPairs = {{"kept", "5\n"}, {"newer", "4\n"}}},
     {0,
      "",
      {{"kept=5\n", "kept=box db of kept"},
       {"newer=5\n", "newer=patch db of newer"},
       {"fresh=1\n", "fresh=patch db of fresh"}}}},
    {"corrupt_archive",
     {.volumes = {{"/volume2", 2 * kNeedKiB * 1024 + 4096}},
      .boxPairs = {{"newer", "4\n"}},
      .archiveText = "not a tar archive"},
     {0, "", {{"newer=4\n", "newer=box db of newer"}}, {"untar fail: 2"}}},
    {"a_linked_version_file_is_not_moved",
     {.volumes = {{"/volume2", 2 * kNeedKiB * 1024 + 4096}},
      .patchPairs = {{"newer", "5\n"}},
      .boxPairs = {{"newer", "4\n"}},
      .linkPair = "planted"},
     {0, "", {{"newer=5\n", "newer=patch db of newer"}}}},
    {"relative_program_path",
     {.volumes = {{"/volume2", 2 * kNeedKiB * 1024 + 4096}},
      .patchPairs = {{"newer", "5\n"}},
      .boxPairs = {{"newer", "4\n"}},
      .relative = true},
     {0, "", {{"newer=5\n", "newer=patch db of newer"}}}},
};

INSTANTIATE_TEST_SUITE_P(Precheck, Warnings, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

// --- bundle drives -------------------------------------------------------------
// Their firmware comes from fake drives: the built updater's rows see them
// through the drive preload, the others run the pre-check itself in a child
// of the test.

struct DriveCase {
    const char *name;
    std::vector<std::string> models;  // of the bundle drives sdb, sdc, ...
    bool archive;
    int status;
    std::string reason;
    bool built = false;  // the built updater's -p, not the pre-check in a child
};

const DriveCase kDriveCases[] = {
    {"every_bundle_drive_supported", {"VD HDD 8T", "VD HDD 8T"}, true, 0, "", true},
    {"second_bundle_drive_unsupported",
     {"VD HDD 8T", "VD HDD 4T", "VD HDD 4T"},
     true,
     62,
     "Upgrade the drive firmware.<br>",
     true},
    {"unlisted_model_is_not_supported", {"VD HDD 2T"}, true, 62, "Upgrade the drive firmware.<br>"},
    {"without_the_archive_no_drive_check", {"VD HDD 4T"}, false, 0, ""},
};

void PrintTo(const DriveCase &c, std::ostream *os) {
    *os << c.name;
}

class WarningDrives : public ::testing::TestWithParam<DriveCase> {};

TEST_P(WarningDrives, FirmwarePart) {
    const DriveCase &c = GetParam();
    ApplianceSetup applianceSetup;
    applianceSetup.box.conf =
        "upnpmodelname=\"QA-1821\"\ninternalportcfg=\"0xe\"\n"
        "usbportcfg=\"0x10000\"\nesataportcfg=\"0x0\"\n";
    SimulatedAppliance appliance(applianceSetup);
    PatchSetup setup;
    setup.extra["texts/enu/strings"] = kTexts;
    if (c.archive) {
        const std::string db =
            R"({"disk_compatbility_info": {"VD HDD 8T": {"default": {"zem_ver": ["40000.0"],)"
            R"( "compatibility_interval": [{"compatibility": "not_support"},)"
            R"( {"compatibility": "support"}]}}, "VD HDD 4T": {"default":)"
            R"( {"compatibility_interval": [{"compatibility": "not_support"}]}}}})";
        const std::string dir = "/run/compat-src/disk-compatibility/";
        WriteFile(dir + "qa-1821_host_v7.version", "3\n");
        WriteFile(dir + "qa-1821_host_v7.db", db);
        EXPECT_EQ(RunProgram({"/bin/tar", "-cf", "/run/compat.tar", "-C", "/run/compat-src",
                              "disk-compatibility"})
                      .status,
                  0);
        setup.extra["DiskCompatibilityDB.tar"] = ReadFile("/run/compat.tar");
    }
    const GeneratedPatch patch = MakeUpgradePatch(setup);
    MakeDirs(kBoxCompat);

    HardwareBox box;
    const PciNode ahci = box.PciRoot().Child("0000:00:17.0", kPciAhci);
    FakeDrives drives;
    PreloadedDrives preloaded;
    const auto addDrive = [&](const std::string &node, const Drive &drive) {
        drives.Add(node, drive);
        preloaded.Add(node, drive);
    };
    box.SataDisk("sde", ahci, 5).Vendor("Seagate").Model("VD HDD 4T");  // not a bundle drive
    addDrive("/dev/sde", AtaDrive(AtaIdentity("S0", "FW01")));
    for (size_t i = 0; i < c.models.size(); ++i) {
        const std::string name = std::string("sd") + static_cast<char>('b' + i);
        box.SataDisk(name, ahci, static_cast<int>(i) + 2).Vendor("Vornatic").Model(c.models[i]);
        addDrive("/dev/" + name, AtaDrive(AtaIdentity("S" + std::to_string(i), "FW01")));
    }

    SyslogCapture log;
    if (c.built) {
        // With the sleep recorder too: both preloads at once.
        RunOptions options;
        RecordedSleeps sleeps;
        sleeps.Apply(options);
        preloaded.Apply(options);
        const RunResult r = RunLogged({patch.program, "-p"}, log, options);
        EXPECT_EQ(r.status, c.status) << r.err << Joined(log.Messages());
    } else {
        std::snprintf(g_szUPDTProgPath, sizeof g_szUPDTProgPath, "%s", patch.program.c_str());
        const RunResult r = RunInChild([] { std::printf("%d", UPDTPrecheck()); });
        EXPECT_EQ(r.out, std::to_string(c.status)) << r.err << Joined(log.Messages());
    }
    EXPECT_EQ(ReadFile(kResult), kNote + "reason=" + c.reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(Precheck, WarningDrives, ::testing::ValuesIn(kDriveCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
