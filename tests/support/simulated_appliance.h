// A whole simulated appliance for end-to-end runs of the updater: the box's
// platform and version files, its boot device (boot partition
// "/dev/vornboot2" and factory partition "/dev/vornboot1", ext2 loop images),
// its system partition "/dev/sda1" (ext4), a data volume "/volume1" of an
// exact size, the kernel's install flag and the appliance's tools that the
// host lacks; and full upgrade patches generated for it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "appliance.h"
#include "boot_device.h"
#include "partition_tool.h"
#include "system_partition.h"
#include "updater_box.h"

namespace vorn::test {

// How `got` differs from `want`, one line per path (missing, unexpected, or
// its sizes and the first offset that differs); "" when they are the same.
std::string TreeDifferences(const FileMap &got, const FileMap &want);

struct ApplianceSetup {
    BoxFacts box;
    // The data volume "/volume1" (a tmpfs of exactly this size).
    uint64_t volumeBytes = 96ull << 20;
    // What the partition tool reports for the system disk "/dev/sda":
    // the size of partition 1 in sectors and the start of partition 7.
    uint64_t systemSectors = 4980480;
    uint64_t partition7Start = 9963520;
};

// The box's files of every place the updater changes, as they were built.
struct ApplianceFiles {
    FileMap boot;     // the boot partition
    FileMap factory;  // the factory partition
    FileMap system;   // the system partition
};

class SimulatedAppliance {
  public:
    static constexpr const char *kVolume = "/volume1";
    static constexpr const char *kBootDevice = "/dev/vornboot2";
    static constexpr const char *kFactoryDevice = "/dev/vornboot1";
    static constexpr const char *kSystemDevice = "/dev/sda1";

    explicit SimulatedAppliance(const ApplianceSetup &setup = {});
    SimulatedAppliance(const SimulatedAppliance &) = delete;
    SimulatedAppliance &operator=(const SimulatedAppliance &) = delete;
    ~SimulatedAppliance();

    // What the box held when it was built.
    const ApplianceFiles &Initial() const { return initial_; }

    // The files on each partition now.
    FileMap BootFiles();
    FileMap FactoryFiles();
    FileMap SystemFiles();
    // For checks that need the system partition's files in place.
    SystemPartition &System() { return system_; }
    // For files of other programs on the boot partitions (the PKI key vault).
    BootDevice &Boot() { return bootDevice_; }

  private:
    BootDevice bootDevice_;
    SystemPartition system_;
    PartitionTool partitionTool_;
    ApplianceFiles initial_;
};

// An upgrade patch of the box's model.
struct PatchSetup {
    PatchFacts facts;
    // Contents of the kernel image, the RAM disk and the one large file of the
    // system archive, in bytes.
    size_t kernelBytes = 1u << 20;
    size_t ramdiskBytes = 2u << 20;
    size_t archiveBytes = 4u << 20;
    bool packages = true;  // the directory "packages" with one package
    bool indexdb = true;   // "indexdb.txz"
    // Further files (paths relative to the patch), written before the
    // checksum list, which has a line for each top-level one.
    FileMap extra;
    // Leaves the patch's VERSION sizes as `facts` gives them; else
    // "extractsize" is that of the system archive's content.
    bool keepSizes = false;
};

struct GeneratedPatch {
    std::string dir;
    std::string program;  // the patch's updater, to run as the tooling does
    // Every file of the patch as generated, "packages/..." included.
    FileMap files;
    // The system archive's content (what "xz -dc hda1.tgz" gives).
    std::string archiveContent;
    // The patch's checksum list: name -> its line (with the line feed).
    std::map<std::string, std::string> listLines;
};

// Generates the patch into `dir` (the default: on the volume, where the
// tooling unpacks it) with a copy of the built updater.
GeneratedPatch MakeUpgradePatch(const PatchSetup &setup = {},
                                const std::string &dir = "/volume1/upd@te");

// The patch's checksum list with the line of `name` replaced by one that
// describes other content of the same size (the file then fails to verify).
void BreakListLine(GeneratedPatch &patch, const std::string &name);

struct UpgradeRun {
    int status = -1;
    std::vector<std::string> syslog;
    std::vector<unsigned> sleeps;  // the seconds it waited for, in order
    std::vector<uint64_t> waits;   // every wait, sleep() and usleep() alike, in microseconds
};

// Runs the patch's updater with `args` from "/", as the upgrade tooling does,
// receiving its syslog meanwhile; its waits are recorded, not spent.
// With `sigchldIgnored` the program starts with SIGCHLD ignored.
UpgradeRun RunUpgrade(const GeneratedPatch &patch, const std::vector<std::string> &args,
                      bool sigchldIgnored = false);

}  // namespace vorn::test
