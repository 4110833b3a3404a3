#include "simulated_appliance.h"

#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>

#include "cksum_list.h"
#include "program_run.h"
#include "random_data.h"
#include "updater_reports.h"

namespace vorn::test {

namespace {

const std::string kWork = "/var/tmp/appliance";

void WriteTree(const std::string &top, const FileMap &tree) {
    for (const auto &[rel, content] : tree)
        WriteFile(JoinPath(top, rel), content);
}

// Data that compresses somewhat, as a real system's files do.
std::string SystemData(size_t size, unsigned seed) {
    std::string data = RandomBytes(size, seed);
    for (size_t i = 0; i < size; i += 8192)
        for (size_t j = i; j < i + 4096 && j < size; ++j)
            data[j] = static_cast<char>('a' + j % 23);
    return data;
}

void MustRun(const std::vector<std::string> &argv, const RunOptions &options = {}) {
    RunResult r = RunProgram(argv, options);
    if (r.status != 0)
        throw std::runtime_error(argv[0] + " failed (" + std::to_string(r.status) + "): " + r.err);
}

// The boot partition of an installed 6.2 system: its boot files with their
// list, older copies of the program, the version and the system archive, and
// a network tool archive that newer systems no longer keep there.
FileMap OldBootFiles(const BoxFacts &box) {
    return {
        {"zImage", RandomBytes(300 << 10, 11)},
        {"rd.gz", RandomBytes(500 << 10, 12)},
        {"vendor", RandomBytes(1 << 10, 13)},
        {"grub_cksum.vorn", "grub checksum of " + box.productversion + "\n"},
        {"updater", RandomBytes(64 << 10, 14)},
        {"VERSION", ReadFile("/etc.defaults/VERSION")},
        {"hda1.tgz", RandomBytes(200 << 10, 15)},
        {"i211Tools.tgz", RandomBytes(20 << 10, 16)},
    };
}

FileMap FactoryFilesOf(const BoxFacts &box) {
    return {
        {"zImage", RandomBytes(300 << 10, 21)},
        {"rd.gz", RandomBytes(400 << 10, 22)},
        {"EFI/boot/grub.conf", "menuentry \"" + box.productversion + "\" { linux /zImage }\n"},
        {"EFI/boot/bootx64.efi", RandomBytes(100 << 10, 23)},
    };
}

// The running system's own files, as the box was built.
FileMap SystemFilesOf() {
    return {
        {"etc.defaults/VERSION", ReadFile("/etc.defaults/VERSION")},
        {"etc.defaults/vorninfo.conf", ReadFile("/etc.defaults/vorninfo.conf")},
        // The migration copy an earlier upgrade left.
        {".vorn/patch/zImage", RandomBytes(100 << 10, 31)},
        {".vorn/patch/checksum.vorn", "stale list\n"},
    };
}

}  // namespace

std::string TreeDifferences(const FileMap &got, const FileMap &want) {
    std::string out;
    for (const auto &[path, content] : want) {
        auto it = got.find(path);
        if (it == got.end()) {
            out += "missing: " + path + "\n";
        } else if (it->second != content) {
            const auto diff =
                std::mismatch(content.begin(), content.end(), it->second.begin(), it->second.end());
            out += "differs: " + path + " (" + std::to_string(it->second.size()) + " bytes, " +
                   std::to_string(content.size()) + " expected, first difference at " +
                   std::to_string(diff.first - content.begin()) + ")\n";
        }
    }
    for (const auto &[path, content] : got)
        if (!want.count(path))
            out += "unexpected: " + path + "\n";
    return out;
}

SimulatedAppliance::SimulatedAppliance(const ApplianceSetup &setup)
    : bootDevice_(24u << 20),
      system_(64u << 20, kSystemDevice),
      partitionTool_({{1, 2048, setup.systemSectors}, {7, setup.partition7Start, 1000000}}) {
    // What an earlier run in this sandbox left is gone.
    ForgetLastRun();
    for (const char *path :
         {"/usr/vorn/etc/vornservice.d", "/usr/vorn/etc/vornservice.override", "/run/vornservice"})
        RemoveTree(path);
    WriteBox(setup.box);
    MakeDirs("/var/log");
    SetKernelEntry("vorn_hw_version", "VX1000-j1\n");
    // No virtual-machine cluster runs on this box.
    WriteFile("/usr/vorn/etc/ccc/cccinfo.conf", "runccc=\"no\"\n");
    InstallStandInCksum();
    // The appliance's tools that this system runs but that are not its own.
    StandIn("/sbin/insmod");
    StandIn("/sbin/rmmod");
    StandIn("/usr/vorn/sbin/vorn_system_dump");

    bootDevice_.With(BootDevice::kBoot, [&](const std::string &dir) {
        WriteTree(dir, OldBootFiles(setup.box));
        WriteCksumList(dir, {"zImage", "rd.gz", "vendor", "grub_cksum.vorn"}, false);
    });
    bootDevice_.With(BootDevice::kFactory, [&](const std::string &dir) {
        WriteTree(dir, FactoryFilesOf(setup.box));
        WriteCksumList(dir + "/EFI/boot", {"grub.conf", "bootx64.efi"}, false);
    });
    initial_.boot = bootDevice_.Files(BootDevice::kBoot);
    initial_.factory = bootDevice_.Files(BootDevice::kFactory);

    initial_.system = SystemFilesOf();
    system_.Put("", initial_.system);

    MountTmpfs(kVolume, setup.volumeBytes);
}

SimulatedAppliance::~SimulatedAppliance() {
    umount2(kVolume, MNT_DETACH);
}

FileMap SimulatedAppliance::BootFiles() {
    return bootDevice_.Files(BootDevice::kBoot);
}

FileMap SimulatedAppliance::FactoryFiles() {
    return bootDevice_.Files(BootDevice::kFactory);
}

FileMap SimulatedAppliance::SystemFiles() {
    return system_.Files("");
}

GeneratedPatch MakeUpgradePatch(const PatchSetup &setup, const std::string &dir) {
    GeneratedPatch patch;
    patch.dir = dir;

    // The system archive: a small root file system as an xz-compressed tar.
    const std::string root = kWork + "/hda1-root";
    const std::string tar = kWork + "/hda1.tar";
    RemoveTree(root);
    WriteFile(root + "/etc.defaults/VERSION", "productversion=\"" + setup.facts.productversion +
                                                  "\"\nbuildnumber=\"" + setup.facts.buildnumber +
                                                  "\"\n");
    WriteFile(root + "/usr/lib/libvorn.so", SystemData(setup.archiveBytes, 41));
    MustRun({"/bin/tar", "--owner=0", "--group=0", "-C", root, "-cf", tar, "."});
    patch.archiveContent = ReadFile(tar);
    RunResult xz = RunProgram({"/usr/bin/xz", "-1", "-T1", "-c", tar});
    if (xz.status != 0)
        throw std::runtime_error("xz failed: " + xz.err);
    RemoveTree(root);
    RemoveTree(tar);

    PatchFacts facts = setup.facts;
    if (!setup.keepSizes)
        facts.extractsize = std::to_string((patch.archiveContent.size() + 1023) / 1024);
    patch.program = MakePatch(dir, facts);

    FileMap files = {
        {"zImage", RandomBytes(setup.kernelBytes, 51)},
        {"rd.gz", RandomBytes(setup.ramdiskBytes, 52)},
        {"grub_cksum.vorn", "grub checksum of " + facts.productversion + "\n"},
        {"hda1.tgz", xz.out},
    };
    if (setup.packages)
        files["packages/VornPackage-7.0.spk"] = RandomBytes(300 << 10, 53);
    if (setup.indexdb)
        files["indexdb.txz"] = RandomBytes(100 << 10, 54);
    for (const auto &[rel, content] : setup.extra)
        files[rel] = content;
    WriteTree(dir, files);

    std::vector<std::string> listed;
    for (const std::string &name : ListDir(dir)) {
        struct stat st {};
        if (name != "checksum.vorn" && stat(JoinPath(dir, name).c_str(), &st) == 0 &&
            S_ISREG(st.st_mode))
            listed.push_back(name);
    }
    WriteCksumList(dir, listed);
    for (const std::string &name : listed)
        patch.listLines[name] = CksumListEntry(dir, name);
    patch.files = FilesUnder(dir);
    return patch;
}

void BreakListLine(GeneratedPatch &patch, const std::string &name) {
    const std::string path = JoinPath(patch.dir, name);
    const std::string original = ReadFile(path);
    std::string other = original;
    for (char &c : other)
        c = static_cast<char>(~c);
    WriteFile(path, other);
    const std::string line = CksumListEntry(patch.dir, name);
    WriteFile(path, original);

    std::string list = ReadFile(patch.dir + "/checksum.vorn");
    const size_t at = list.find(patch.listLines.at(name));
    if (at == std::string::npos)
        throw std::runtime_error("no list line for " + name);
    list.replace(at, patch.listLines[name].size(), line);
    WriteFile(patch.dir + "/checksum.vorn", list);
    patch.listLines[name] = line;
    patch.files["checksum.vorn"] = list;
}

UpgradeRun RunUpgrade(const GeneratedPatch &patch, const std::vector<std::string> &args,
                      bool sigchldIgnored) {
    std::vector<std::string> argv{patch.program};
    argv.insert(argv.end(), args.begin(), args.end());
    SyslogCapture log;
    RunOptions options;
    options.cwd = "/";
    options.sigchldIgnored = sigchldIgnored;
    RecordedSleeps sleeps;
    sleeps.Apply(options);
    UpgradeRun run;
    run.status = RunLogged(argv, log, options).status;
    run.syslog = log.Messages();
    run.sleeps = sleeps.Seconds();
    run.waits = sleeps.Microseconds();
    return run;
}

}  // namespace vorn::test
