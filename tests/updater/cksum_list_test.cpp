// Which entries of the patch's checksum list the driver takes for a file.
#include <gtest/gtest.h>

#include <string>

#include "appliance.h"
#include "updater_cksum_list.h"

using namespace vorn::test;

TEST(CksumEntries, SelectedByTheWholeNameFieldIgnoringCase) {
    const struct {
        const char *line;
        const char *name;
        bool taken;
    } cases[] = {
        {"123 45 zImage 50 300\n", "zImage", true},
        {"123 45 ZIMAGE 50 300\n", "zImage", true},
        {"\t123\t45\tzImage\t50\t300", "zImage", true},
        {"123 45 zImage.old 50 300\n", "zImage", false},
        {"123 45 updater_manutil 50 300\n", "updater", false},
        {"123 45 old_zImage 50 300\n", "zImage", false},
        {"123 45 sas_fw_upgrade_tool/fw.bin 50 300\n", "sas_fw_upgrade_tool", true},
        {"123 45 SAS_FW_UPGRADE_TOOL/fw.bin 50 300\n", "sas_fw_upgrade_tool", true},
        {"123 45 sas_fw_upgrade_tool.bak/fw.bin 50 300\n", "sas_fw_upgrade_tool", false},
        {"zImage 45 other 50 300\n", "zImage", false},
        {"# Vorncksum zImage 1 2\n", "zImage", false},
        {"123 45\n", "zImage", false},
        {"\n", "zImage", false},
        {"123 45 zImage 50 300\n", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.line) + " / " + c.name);
        EXPECT_EQ(updt::CksumEntryNames(c.line, c.name), c.taken);
    }
}

// The list is made afresh at its path, never through what stands there.
TEST(CksumEntries, ScratchListGathersTheEntriesOfEachName) {
    const std::string from = "/work/checksum.vorn";
    WriteFile(from,
              "1 10 zImage 12 100\n2 20 rd.gz 25 200\n3 30 ZImage 33 300\n# Vorncksum 60 70 600");
    WriteFile("/etc/victim", "keep\n");
    const std::string path = "/tmp/list.scratch";
    ASSERT_EQ(symlink("/etc/victim", path.c_str()), 0);

    updt::CksumScratchList list(path.c_str());
    ASSERT_TRUE(list.Create());
    EXPECT_EQ(list.Append(from.c_str(), "zImage"), updt::kCksumEntriesAppended);
    EXPECT_EQ(list.Append(from.c_str(), "vender"), updt::kCksumEntriesNone);
    EXPECT_EQ(list.Append("/work/none", "rd.gz"), updt::kCksumEntriesFailed);
    EXPECT_EQ(list.Append(from.c_str(), "rd.gz"), updt::kCksumEntriesAppended);
    ASSERT_TRUE(list.Close());
    EXPECT_EQ(ReadFile(path), "1 10 zImage 12 100\n3 30 ZImage 33 300\n2 20 rd.gz 25 200\n");
    EXPECT_EQ(ReadFile("/etc/victim"), "keep\n");
    EXPECT_FALSE(list.Close());
}
