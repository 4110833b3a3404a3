#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include <vornhw/m2.h>
#include <vornhw/pci.h>

#include "appliance.h"
#include "hardware_box.h"
#include "log_match.h"
#include "m2_cards.h"
#include "syscalls.h"

using namespace vorn::test;

namespace {

// A box with every card model in its slots, two look-alikes that are none of
// them, and M.2 devices on the board.
class M2Cards : public ::testing::Test {
  protected:
    void SetUp() override {
        PciNode root = box_.PciRoot();
        auto slot = [&](int n) {
            char address[16];
            std::snprintf(address, sizeof address, "0000:00:%02x.0", n);
            return root.Child(address, kPciRootPort);
        };
        AdapterCard a = M2Card(box_, slot(1), M2C_MODEL_MC_A);
        box_.SataDisk("nvc1", a.Socket(1).Child(kPciAhci), 1);
        box_.NvmeDisk("nvme0n1", a.Socket(2).Child(kPciNvme)).Partition("nvme0n1p1");

        // Bits outside the field do not matter.
        AdapterCard b = M2Card(box_, slot(2), M2C_MODEL_MC_B);
        b.switchPort.ConfigWord(0x420, 0xfffff87fu | 1u << 7);
        box_.SataDisk("sata1", b.Socket(1).Child(kPciAhci), 2);
        box_.NvmeDisk("nvme1n1", b.Socket(2).Child(kPciNvme));

        AdapterCard c = M2Card(box_, slot(3), M2C_MODEL_MC_C);
        box_.SataDisk("nvc2", c.Socket(1).Child(kPciAhci), 3);
        box_.NvmeDisk("nvme2n1", c.Socket(2).Child(kPciNvme));
        box_.NetInterface("eth2", c.Socket(2).Child(kPciEthernet));

        AdapterCard d = M2Card(box_, slot(4), M2C_MODEL_MC_D);
        box_.NvmeDisk("nvme3n1", d.Socket(1).Child(kPciNvme));
        box_.SataDisk("nvc3", d.Socket(2).Child(kPciAhci), 4);

        PciIds other = M2CardSwitchIds(M2C_MODEL_MC_D);
        other.subsystemVendor = "0x1b21";
        AdapterCard foreign = box_.Card(slot(5), other);
        box_.NvmeDisk("nvme4n1", foreign.Socket(1).Child(kPciNvme));

        // The field lies beyond the end of this switch's "config".
        AdapterCard shortConfig = M2Card(box_, slot(6), M2C_MODEL_MC_B);
        shortConfig.switchPort.ConfigSize(0x423);
        box_.NvmeDisk("nvme5n1", shortConfig.Socket(1).Child(kPciNvme));

        AdapterCard field2 = M2Card(box_, slot(7), M2C_MODEL_MC_A);
        field2.switchPort.ConfigWord(0x420, 2u << 7);
        box_.NvmeDisk("nvme6n1", field2.Socket(1).Child(kPciNvme));

        box_.NvmeDisk("nvme7n1", slot(0x1d).Child(kPciNvme));
        box_.SataDisk("nvc4", root.Child("0000:00:17.0", kPciAhci), 5);
        box_.NetInterface("eth0", root.Child("0000:00:1f.6", kPciEthernet));
    }

    HardwareBox box_;
};

}  // namespace

TEST_F(M2Cards, TheCardThatCarriesADevice) {
    const struct {
        const char *device;
        int model;
    } cases[] = {
        {"nvc1", M2C_MODEL_MC_A},
        {"/dev/nvc1", M2C_MODEL_MC_A},
        {"nvme0n1", M2C_MODEL_MC_A},
        {"/dev/nvme0n1p1", M2C_MODEL_MC_A},
        {"sata1", M2C_MODEL_MC_B},
        {"nvme1n1", M2C_MODEL_MC_B},
        {"nvc2", M2C_MODEL_MC_C},
        {"nvme2n1", M2C_MODEL_MC_C},
        {"eth2", M2C_MODEL_MC_C},
        {"nvme3n1", M2C_MODEL_MC_D},
        {"nvc3", M2C_MODEL_ON_BOARD},     // no SATA device is ever on MC-D
        {"nvme4n1", M2C_MODEL_ON_BOARD},  // another subsystem vendor
        {"nvme5n1", M2C_MODEL_ON_BOARD},  // configuration word cannot be read
        {"nvme6n1", M2C_MODEL_ON_BOARD},  // field neither 0 nor 1
        {"nvme7n1", M2C_MODEL_ON_BOARD},
        {"nvc4", M2C_MODEL_ON_BOARD},
        {"eth0", M2C_MODEL_ON_BOARD},
        {"nvme9n1", M2C_MODEL_ON_BOARD},  // no such device
        {"eth9", M2C_MODEL_ON_BOARD},
        {"/dev/pnvme0", M2C_MODEL_ON_BOARD},  // no name before the "p"
        {"sda", M2C_MODEL_NONE},
        {"/dev/sdb1", M2C_MODEL_NONE},
        {"loop0", M2C_MODEL_NONE},
        {nullptr, M2C_MODEL_NONE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device ? c.device : "NULL");
        EXPECT_EQ(M2CardModelIdGet(c.device), c.model);
    }
}

TEST_F(M2Cards, FailuresAreLogged) {
    SyslogCapture log;
    EXPECT_EQ(M2CardModelIdGet("nvme5n1"), M2C_MODEL_ON_BOARD);
    EXPECT_EQ(M2CardModelIdGet("nvme9n1"), M2C_MODEL_ON_BOARD);
    EXPECT_EQ(M2CardModelIdGet("/dev/pnvme0"), M2C_MODEL_ON_BOARD);
    EXPECT_EQ(M2CardModelIdGet(nullptr), M2C_MODEL_NONE);
    const std::vector<std::string> lines = log.Messages();
    // The short "config" fails both rows that read it.
    EXPECT_EQ(CountMatching(lines, R"(vorn_m2_adapter_card\.cpp:\d+ fscanf failed)"), 2u);
    // Every row resolves the path anew.
    EXPECT_EQ(CountMatching(lines, R"(vorn_m2_adapter_card\.cpp:\d+ Fail to get real path of )"
                                   R"(/sys/block/nvme9n1)"),
              4u);
    EXPECT_EQ(CountMatching(lines, R"(vorn_m2_adapter_card\.cpp:\d+ Failed to parse device name )"
                                   R"(from /dev/pnvme0)"),
              1u);
    EXPECT_EQ(CountMatching(lines, R"(vorn_m2_adapter_card\.cpp:\d+ Bad Parameters)"), 1u);
}

// A name without a card marker never reaches sysfs: with every way to open
// or resolve a file refused, it still answers 5 and leaves errno alone.
TEST_F(M2Cards, ANameWithoutMarkerOpensNothing) {
    RunResult r = RunInChild([] {
        std::vector<long> calls = {SYS_openat, SYS_readlinkat, SYS_newfstatat, SYS_statx};
#ifdef SYS_open
        calls.insert(calls.end(), {SYS_open, SYS_readlink, SYS_stat, SYS_lstat});
#endif
        FailSyscalls(calls, ENOTUNIQ);
        errno = 0;
        const int sda = M2CardModelIdGet("sda");
        const bool touched = errno == ENOTUNIQ;
        const int nvme = M2CardModelIdGet("nvme0n1");
        std::printf("%d %d %d %d", sda, touched, nvme, errno == ENOTUNIQ);
    });
    EXPECT_EQ(r.out, "5 0 4 1");
}

TEST_F(M2Cards, TheSwitchItselfIdentifiesTheCard) {
    const std::string root = "/sys/devices/pci0000:00/";
    char resolved[4096];
    ASSERT_NE(realpath("/sys/block/nvme1n1/../../../../..", resolved), nullptr);
    EXPECT_EQ(M2CardPciModelIdGet(resolved), M2C_MODEL_MC_B);
    // The downstream ports carry the switch's ids, but not its subsystem ids.
    ASSERT_NE(realpath("/sys/block/nvme3n1/../../../..", resolved), nullptr);
    EXPECT_EQ(M2CardPciModelIdGet(resolved), M2C_MODEL_ON_BOARD);
    ASSERT_NE(realpath("/sys/block/nvme3n1/../../../../..", resolved), nullptr);
    EXPECT_EQ(M2CardPciModelIdGet(resolved), M2C_MODEL_MC_D);
    ASSERT_NE(realpath("/sys/class/net/eth2/device/..", resolved), nullptr);
    EXPECT_EQ(M2CardPciModelIdGet(resolved), M2C_MODEL_ON_BOARD);
    ASSERT_NE(realpath("/sys/class/net/eth2/device/../..", resolved), nullptr);
    EXPECT_EQ(M2CardPciModelIdGet(resolved), M2C_MODEL_MC_C);
    EXPECT_EQ(M2CardPciModelIdGet((root + "0000:00:1d.0").c_str()), M2C_MODEL_ON_BOARD);
    SyslogCapture log;
    EXPECT_EQ(M2CardPciModelIdGet(nullptr), M2C_MODEL_NONE);
    EXPECT_TRUE(log.Contains(R"(^vorn_m2_adapter_card\.cpp:\d+ Bad Parameters$)"));
}

TEST(M2CardTable, RowsInOrder) {
    const std::string maker = PciIdText(VORN_PCI_SUBSYSTEM_VENDOR_ID);
    ASSERT_EQ(maker.size(), 6u);
    const M2_CARD_PCI_MATCH *t = rgM2CardPciMatch;
    for (int i = 0; i < M2_CARD_PCI_MATCH_COUNT; ++i)
        EXPECT_EQ(t[i].m2cModelID, i);
    EXPECT_EQ(std::vector<int>({t[0].sataLevels, t[0].nvmeLevels, t[0].ethLevels}),
              std::vector<int>({8, 5, -1}));
    EXPECT_EQ(std::vector<int>({t[2].sataLevels, t[2].nvmeLevels, t[2].ethLevels}),
              std::vector<int>({8, 5, 2}));
    EXPECT_EQ(std::vector<int>({t[3].sataLevels, t[3].nvmeLevels, t[3].ethLevels}),
              std::vector<int>({-1, 5, -1}));
    EXPECT_STREQ(t[2].szSubsystemVendor, maker.c_str());
    EXPECT_STREQ(t[3].szSubsystemVendor, maker.c_str());
    EXPECT_STREQ(t[3].szSubsystemDevice, "0x3001");
    EXPECT_EQ(t[1].offset, 0x420);
    EXPECT_EQ(t[1].mask, 0x780u);
    EXPECT_EQ(t[1].shift, 7);
    EXPECT_EQ(t[1].expected, 1);
}

TEST(M2CardPciMatch, ConfigurationFieldShiftsArithmetically) {
    HardwareBox box;
    PciNode sw = box.PciRoot().Child("0000:00:01.0", {"0x111d", "0x806e", "0x0000", "0x0000"});
    sw.ConfigWord(0x100, 0x80000000u);
    M2_CARD_PCI_MATCH row = rgM2CardPciMatch[0];
    row.offset = 0x100;
    row.mask = 0x80000000u;
    row.shift = 31;
    row.expected = -1;
    EXPECT_EQ(M2CardPciMatch(sw.Path().c_str(), &row), 1);
    row.expected = 1;
    EXPECT_EQ(M2CardPciMatch(sw.Path().c_str(), &row), 0);

    // The word is read in host order.
    sw.ConfigWord(0x420, 0x00000080u);
    EXPECT_EQ(M2CardPciMatch(sw.Path().c_str(), &rgM2CardPciMatch[1]), 1);
    EXPECT_EQ(M2CardPciMatch(sw.Path().c_str(), &rgM2CardPciMatch[0]), 0);
    sw.ConfigWord(0x420, 0x80000000u);
    EXPECT_EQ(M2CardPciMatch(sw.Path().c_str(), &rgM2CardPciMatch[0]), 1);

    SyslogCapture log;
    sw.Attr("device", "0x806f\n");
    EXPECT_EQ(M2CardPciMatch(sw.Path().c_str(), &rgM2CardPciMatch[0]), 0);
    sw.Attr("device", "0x806e\n");
    RemoveTree(sw.Path() + "/config");
    EXPECT_EQ(M2CardPciMatch(sw.Path().c_str(), &rgM2CardPciMatch[0]), 0);
    EXPECT_EQ(M2CardPciMatch(nullptr, &rgM2CardPciMatch[0]), 0);
    EXPECT_EQ(M2CardPciMatch(sw.Path().c_str(), nullptr), 0);
    const std::vector<std::string> lines = log.Messages();
    EXPECT_EQ(lines.size(), 3u) << Joined(lines);
    EXPECT_TRUE(AnyMatch(lines, R"(^vorn_m2_adapter_card\.cpp:\d+ /sys/devices/pci0000:00/)"
                                R"(0000:00:01\.0/config could not be opened$)"));
    EXPECT_EQ(CountMatching(lines, R"(vorn_m2_adapter_card\.cpp:\d+ Bad Parameters)"), 2u);
}

TEST(M2CardPciAttrMatch, FirstWordBeginsWithTheExpectedText) {
    const struct {
        const char *content;
        const char *expected;
        int result;
    } cases[] = {
        {"0x111d\n", "0x111d", 1}, {"  0x111d trailing\n", "0x111d", 1},
        {"0x111d\n", "0x111", 1},  // compared over the expected text's length
        {"0x11\n", "0x111d", 0},   {"0x111e\n", "0x111d", 0},
        {"", "0x111d", 0},         {"\n \n", "", 0},
        {"0x111d", "", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        WriteFile("/tmp/attr", c.content);
        EXPECT_EQ(M2CardPciAttrMatch("/tmp/attr", c.expected), c.result);
    }
    // At most 31 characters of the word are read.
    WriteFile("/tmp/attr", std::string(40, 'a'));
    EXPECT_EQ(M2CardPciAttrMatch("/tmp/attr", std::string(31, 'a').c_str()), 1);
    EXPECT_EQ(M2CardPciAttrMatch("/tmp/attr", std::string(32, 'a').c_str()), 0);
    EXPECT_EQ(M2CardPciAttrMatch("/tmp/none", "0x"), 0);
    SyslogCapture log;
    EXPECT_EQ(M2CardPciAttrMatch(nullptr, "0x"), 0);
    EXPECT_EQ(M2CardPciAttrMatch("/tmp/attr", nullptr), 0);
    EXPECT_EQ(CountMatching(log.Messages(), R"(vorn_m2_adapter_card\.cpp:\d+ Bad Parameters)"), 2u);
}

TEST(M2CardName, NamesOfTheModels) {
    const struct {
        int id;
        const char *name;
    } cases[] = {
        {-1, nullptr}, {0, "MC-A"},     {1, "MC-B"},  {2, "MC-C"},
        {3, "MC-D"},   {4, "ON-BOARD"}, {5, nullptr},
    };
    SyslogCapture log;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const char *name = M2CardNameGet(c.id);
        if (c.name) {
            EXPECT_STREQ(name, c.name);
        } else {
            EXPECT_EQ(name, nullptr);
            EXPECT_TRUE(log.Contains("^vorn_m2_adapter_card\\.cpp:\\d+ Bad Parameter m2cModelID: " +
                                     std::to_string(c.id) + "$"));
        }
    }
    EXPECT_EQ(log.Messages().size(), 2u);
}
