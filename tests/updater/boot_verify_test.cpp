// Verification of a directory against its checksum list, as the boot-partition
// update and the recovery-patch check use it.
#include <gtest/gtest.h>

#include <string>

#include "appliance.h"
#include "cksum_list.h"
#include "program_run.h"
#include "random_data.h"
#include "updater_boot.h"
#include "updater_box.h"

using namespace vorn::test;

namespace {

// The system-migration copy of a patch under a mounted root, which the
// recovery check verifies.
constexpr const char *kRoot = "/tmp/root";
constexpr const char *kPatch = "/tmp/root/.vorn/patch";

class BootVerify : public testing::Test {
  protected:
    void SetUp() override {
        InstallStandInCksum();
        WriteFile(std::string(kPatch) + "/zImage", std::string(70000, 'z') + "kernel");
        WriteFile(std::string(kPatch) + "/rd.gz", "ramdisk");
        WriteFile(std::string(kPatch) + "/hda1.tgz", RandomBytes(3 << 20, 1));
        WriteCksumList(kPatch, {"zImage", "rd.gz", "hda1.tgz"});
    }
};

TEST_F(BootVerify, MatchingDirectory) {
    SyslogCapture log;
    EXPECT_EQ(VORNBootVerifyPatch(kPatch), 0);
    EXPECT_EQ(log.Messages(), std::vector<std::string>{});
}

TEST_F(BootVerify, ChangedOrMissingFilesFailWithTheLogLine) {
    const std::string zimage = std::string(kPatch) + "/zImage";
    const std::string original = ReadFile(zimage);
    struct Case {
        const char *name;
        std::string zimage;  // "" removes the file
        std::string dir;
    };
    std::string changed = original;
    changed[100] ^= 1;
    const Case cases[] = {
        {"one byte changed", changed, kPatch},
        {"file removed", "", kPatch},
        {"no such directory", original, "/tmp/none"},
        {"no directory", original, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.zimage.empty())
            RemoveTree(zimage);
        else
            WriteFile(zimage, c.zimage);
        SyslogCapture log;
        EXPECT_EQ(VORNBootVerifyPatch(c.dir.c_str()), -1);
        EXPECT_TRUE(log.Contains(R"(^VORNBootVerifyPatch\(\d+\): fail to copy checksum file\.$)"))
            << testing::PrintToString(log.Messages());
    }
    EXPECT_EQ(VORNBootVerifyPatch(nullptr), -1);
}

// "updater -a ROOT", as the appliance runs it from a patch directory.
TEST_F(BootVerify, RecoverCheckOfTheProgram) {
    WriteBox();
    const std::string updater = MakePatch("/volume1/upd@te");
    const std::string archive = std::string(kPatch) + "/hda1.tgz";
    {
        SyslogCapture log;
        RunResult r = RunLogged({updater, "-a", kRoot}, log);
        EXPECT_EQ(r.status, 0) << testing::PrintToString(log.Messages());
        EXPECT_FALSE(log.Contains("fail to verify recover patch"));
    }
    std::string content = ReadFile(archive);
    content[content.size() / 3] ^= 0x20;
    WriteFile(archive, content);
    {
        SyslogCapture log;
        RunResult r = RunLogged({updater, "-a", kRoot}, log);
        EXPECT_EQ(r.status, 255);  // exit(-1)
        EXPECT_TRUE(log.Contains(R"(^VORNBootVerifyPatch\(\d+\): fail to copy checksum file\.$)"));
        EXPECT_TRUE(log.Contains(
            R"(^updater\.cpp:\d+ fail to verify recover patch at /tmp/root/\.vorn/patch$)"))
            << testing::PrintToString(log.Messages());
    }
}

}  // namespace
