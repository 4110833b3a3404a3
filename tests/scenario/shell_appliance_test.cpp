// The main job's appliance, built by its shell builder
// (scripts/lib/simulated-appliance.sh) inside this sandbox: it is the box
// that the tests' builder describes, and a complete upgrade on it succeeds,
// so that the two builders cannot drift apart unseen.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "appliance.h"
#include "cksum_list.h"
#include "log_match.h"
#include "simulated_appliance.h"
#include "updater_box.h"
#include "updater_reports.h"

using namespace vorn::test;

namespace {

const std::string kScript = std::string(VORN_SOURCE_DIR) + "/scripts/lib/simulated-appliance.sh";
const std::string kPatchDir = "/volume1/upd@te";

// The key=value lines of a file, values without their quotes.
std::map<std::string, std::string> Keys(const std::string &path) {
    std::map<std::string, std::string> keys;
    std::istringstream in(ReadFile(path));
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        keys[line.substr(0, eq)] = value;
    }
    return keys;
}

// Runs a function of the shell builder with the build's programs.
void Builder(const std::string &function) {
    RunOptions options;
    options.env["ARCHIVE_MB"] = "2";
    options.env["VOLUME_SIZE"] = "256m";
    const std::string bin = BuiltProgram("updater").substr(0, BuiltProgram("updater").rfind('/'));
    const RunResult r = RunProgram(
        {"/bin/bash", "-c", ". \"$0\" && " + function + " \"$1\"", kScript, bin}, options);
    ASSERT_EQ(r.status, 0) << function << ": " << r.err;
}

TEST(ShellAppliance, IsTheTestsBoxAndUpgrades) {
    Builder("make_box");
    Builder("make_patch");

    // The running system and the patch as the tests' builder has them.
    const BoxFacts box;
    EXPECT_EQ(ReadFile("/etc.defaults/VERSION"), SystemVersionText(box));
    EXPECT_EQ(Keys("/etc.defaults/vorninfo.conf").at("unique"), box.unique);
    EXPECT_TRUE(IsDirectory("/initrd"));
    const PatchFacts facts;
    std::map<std::string, std::string> version = Keys(kPatchDir + "/VERSION");
    for (const char *size :
         {"extractsize", "packageextractsize", "indexdbextractsize", "vornhdpackimgextractsize"})
        EXPECT_EQ(version.erase(size), 1u) << size;
    EXPECT_EQ(version, (std::map<std::string, std::string>{
                           {"unique", facts.unique},
                           {"majorversion", facts.major},
                           {"minorversion", facts.minor},
                           {"buildphase", facts.buildphase},
                           {"productversion", facts.productversion},
                           {"buildnumber", facts.buildnumber},
                       }));
    const std::string list = ReadFile(kPatchDir + "/checksum.vorn");
    std::istringstream lines(list);
    std::set<std::string> listed;
    for (std::string line; std::getline(lines, line);) {
        // "CRC size name offset sum"
        const size_t at = line.find(' ', line.find(' ') + 1) + 1;
        const std::string file = line.substr(at, line.find(' ', at) - at);
        EXPECT_TRUE(IsListEntry(kPatchDir, file, line + "\n"));
        listed.insert(file);
    }
    EXPECT_EQ(listed, (std::set<std::string>{"VERSION", "updater", "zImage", "rd.gz",
                                             "grub_cksum.vorn", "hda1.tgz", "indexdb.txz"}));
    const std::string zimage = ReadFile(kPatchDir + "/zImage");

    GeneratedPatch patch;
    patch.dir = kPatchDir;
    patch.program = kPatchDir + "/updater";
    const UpgradeRun run = RunUpgrade(patch, {});

    EXPECT_EQ(run.status, 0) << Joined(run.syslog);
    EXPECT_EQ(ProgressLine(), "R:0:");
    EXPECT_EQ(
        UpdateLogTexts(),
        (std::vector<std::string>{"Start of the update...",
                                  "Upgrade from version 6.2.4.25556 to version 7.0.40000", kDone}));
    EXPECT_EQ(run.sleeps, std::vector<unsigned>{5});
    // The archive is decompressed onto the volume, with its one list line.
    EXPECT_TRUE(Exists("/volume1/VornUpgrade.tar"));
    EXPECT_TRUE(IsListEntry("/volume1", "VornUpgrade.tar", ReadFile("/volume1/checksum.vorn")));
    EXPECT_TRUE(IsDirectory("/volume1/VornUpgradePackages"));
    // The boot partition carries the patch's kernel.
    MakeDirs("/tmp/look");
    ASSERT_EQ(RunProgram({"/bin/mount", "-o", "ro", "/dev/vornboot2", "/tmp/look"}).status, 0);
    const bool same = ReadFile("/tmp/look/zImage") == zimage;
    Unmount("/tmp/look");
    EXPECT_TRUE(same);
}

}  // namespace
