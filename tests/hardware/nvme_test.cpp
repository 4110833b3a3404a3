#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <vornhw/disk.h>
#include <vornhw/m2.h>
#include <vornhw/nvme.h>
#include <vornhw/pci.h>

#include "appliance.h"
#include "hardware_box.h"
#include "log_match.h"
#include "m2_cards.h"
#include "syslog_capture.h"

using namespace vorn::test;

namespace {

constexpr char kIdentifyFixture[] = "/run/nvme-fixture/id-ctrl";
constexpr char kSmartFixture[] = "/run/nvme-fixture/smart-log";
constexpr char kVendorNames[] = "/usr/vorn/etc.defaults/pci_vendor_ids.conf";

// An identify-controller page with these ids and text fields.
std::string IdentifyPage(uint16_t vendor, uint16_t subsystemVendor, const std::string &serial,
                         const std::string &model, const std::string &firmware) {
    std::string page(4096, '\0');
    page[0] = static_cast<char>(vendor & 0xff);
    page[1] = static_cast<char>(vendor >> 8);
    page[2] = static_cast<char>(subsystemVendor & 0xff);
    page[3] = static_cast<char>(subsystemVendor >> 8);
    page.replace(4, serial.size(), serial);
    page.replace(24, model.size(), model);
    page.replace(64, firmware.size(), firmware);
    return page;
}

std::string SmartLog(uint16_t kelvin) {
    std::string log(512, '\x5a');
    log[1] = static_cast<char>(kelvin & 0xff);
    log[2] = static_cast<char>(kelvin >> 8);
    return log;
}

// The NVMe tool: writes the fixture page of its subcommand byte for byte.
class NvmeTool {
  public:
    explicit NvmeTool(int status = 0)
        : tool_(VORN_NVME_TOOL, "", status,
                "case \"$1\" in\n"
                "  --id-ctrl) cat /run/nvme-fixture/id-ctrl ;;\n"
                "  smart-log) cat /run/nvme-fixture/smart-log ;;\n"
                "esac") {
        MakeDirs("/run/nvme-fixture");
        Identify(IdentifyPage(0x144d, 0x144d, "S4EWNX0R123456      ",
                              "FIXTURE NVME 970                        ", "2B2QEXM7"));
        WriteFile(kSmartFixture, SmartLog(0x0136));
    }
    void Identify(const std::string &page) { WriteFile(kIdentifyFixture, page); }
    std::vector<std::vector<std::string>> Calls() const { return tool_.Calls(); }

  private:
    StandIn tool_;
};

TEST(NvmeTool, TheCommandLineOfBothNameForms) {
    NvmeTool tool;
    unsigned char page[4096];
    ASSERT_EQ(VORNNVMeIdentifyCtrlGet("nvme0n1", page), 0);
    ASSERT_EQ(VORNNVMeIdentifyCtrlGet("/dev/nvme0n1", page), 0);
    EXPECT_EQ(VORNNVMeTemperatureGet("nvme1n1"), 37);
    const std::vector<std::vector<std::string>> expected = {
        {VORN_NVME_TOOL, "--id-ctrl", "--raw-binary", "/dev/nvme0n1"},
        {VORN_NVME_TOOL, "--id-ctrl", "--raw-binary", "/dev/nvme0n1"},
        {VORN_NVME_TOOL, "smart-log", "--raw-binary", "/dev/nvme1n1"},
    };
    EXPECT_EQ(tool.Calls(), expected);
}

TEST(NvmeTool, IdentifyFieldsAsTheDriveGivesThem) {
    NvmeTool tool;
    char firmware[16], serial[32], model[64];
    ASSERT_EQ(
        VORNNVMeFirmAndSerialRead("nvme0n1", firmware, sizeof firmware, serial, sizeof serial), 0);
    EXPECT_STREQ(firmware, "2B2QEXM7");
    EXPECT_STREQ(serial, "S4EWNX0R123456      ");
    ASSERT_EQ(VORNNVMeDiskModelGet("nvme0n1", model, sizeof model), 0);
    EXPECT_STREQ(model, "FIXTURE NVME 970                        ");
    // Cut to the caller's buffers.
    char small[5];
    ASSERT_EQ(VORNNVMeFirmAndSerialRead("nvme0n1", small, sizeof small, serial, sizeof serial), 0);
    EXPECT_STREQ(small, "2B2Q");
    ASSERT_EQ(VORNNVMeDiskModelGet("nvme0n1", small, sizeof small), 0);
    EXPECT_STREQ(small, "FIXT");
    EXPECT_EQ(VORNNVMeFirmAndSerialRead("nvme0n1", firmware, 0, serial, sizeof serial), -1);
    EXPECT_EQ(VORNNVMeDiskModelGet(nullptr, model, sizeof model), -1);
}

TEST(NvmeTool, TemperaturesOfTheCompositeField) {
    NvmeTool tool;
    const std::pair<uint16_t, int> cases[] = {{0x0136, 37}, {273, 0}, {0x0100, -17}, {0x0159, 72}};
    for (const auto &[kelvin, celsius] : cases) {
        WriteFile(kSmartFixture, SmartLog(kelvin));
        EXPECT_EQ(VORNNVMeTemperatureGet("nvme0n1"), celsius) << kelvin;
    }
}

TEST(NvmeTool, VendorNames) {
    NvmeTool tool;
    WriteFile(kVendorNames, "0x144d=Samsung\n0x1987=Phison\n0x1b4b=Marvell\n");
    const struct {
        uint16_t vendor, subsystemVendor;
        int result;
        const char *name;
    } cases[] = {
        {0x1987, VORN_PCI_SUBSYSTEM_VENDOR_ID, 0, "Vornatic"},
        {0x1987, 0x1987, 0, "Phison"},
        {0x144d, VORN_PCI_SUBSYSTEM_VENDOR_ID, 0, "Samsung"},
        {0x1234, 0x1234, -1, ""},
    };
    SyslogCapture log;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.vendor);
        tool.Identify(IdentifyPage(c.vendor, c.subsystemVendor, "S", "M", "F"));
        char name[32] = "untouched";
        EXPECT_EQ(VORNNVMeDiskVendorGet("nvme0n1", name, sizeof name), c.result);
        EXPECT_STREQ(name, c.name);
    }
    EXPECT_TRUE(
        log.Contains(R"(^nvme_disk_vender_get\.cpp:\d+ Fail to get vendor name of 0x1234$)"));
}

TEST(NvmeTool, OnlyACompleteOutputCounts) {
    SyslogCapture log;
    {
        // A failing exit status with the whole page still reads.
        NvmeTool tool(1);
        char model[64];
        EXPECT_EQ(VORNNVMeDiskModelGet("nvme0n1", model, sizeof model), 0);
        tool.Identify(std::string(4095, 'x'));
        EXPECT_EQ(VORNNVMeDiskModelGet("nvme0n1", model, sizeof model), -1);
        ExpectInOrder(log.Messages(),
                      {R"(nvme_cmd_raw_binary_get\.cpp:\d+ fread failed)",
                       R"(nvme_identify_ctrl_get\.cpp:\d+ Get raw data from nvme0n1 failed)",
                       R"(nvme_disk_model_get\.cpp:\d+ Fail to identify NVMe controllor)"});
        WriteFile(kSmartFixture, std::string(511, '\0'));
        EXPECT_EQ(VORNNVMeTemperatureGet("nvme0n1"), -1);
        EXPECT_TRUE(log.Contains(R"(Can't get the smart-log raw binary$)"));
    }
    // No tool at all.
    unlink(VORN_NVME_TOOL);
    unsigned char page[4096];
    EXPECT_EQ(VORNNVMeIdentifyCtrlGet("nvme0n1", page), -1);
    EXPECT_EQ(VORNNVMeCmdRawBinaryGet("nvme0n1", VORN_NVME_ID_CTRL, page, 0), -1);
    EXPECT_EQ(VORNNVMeCmdRawBinaryGet("nvme0n1", nullptr, page, 4096), -1);
}

TEST(NvmeTool, StartedInsideTheRootBracket) {
    NvmeTool tool;
    SyslogCapture log;
    ASSERT_EQ(seteuid(1000), 0);
    char model[64];
    const int result = VORNNVMeDiskModelGet("nvme0n1", model, sizeof model);
    const uid_t after = geteuid();
    ASSERT_EQ(seteuid(0), 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(after, 1000u);
    // Root for the start of the tool (enter and leave), the user's ids after.
    EXPECT_EQ(CountMatching(log.Messages(),
                            R"(nvme_cmd_raw_binary_get\.cpp:\d+ WARNING: setresuid\(-1, 0, -1\))"),
              2u);
}

// --- names ---------------------------------------------------------------------------

TEST(NvmeNames, DeviceNamesAndPrefixes) {
    const struct {
        const char *path;
        int cb;
        int result;
        const char *name;
    } cases[] = {
        {"/dev/nvme0n1", 8, -1, ""},  // nvme0n1 would fit, the path does not
        {"nvme0n1", 8, 0, "nvme0n1"},
        {"nvme0n1p1", 16, 0, "nvme0n1"},
        {"/dev/nvme0n1p1", 16, 0, "nvme0n1"},
        {"/dev/p1", 16, -1, ""},
        {"nvme1n2", 0, -1, ""},
    };
    SyslogCapture log;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        char name[16] = "";
        EXPECT_EQ(VORNNVMeDevNameGet(c.path, name, c.cb), c.result);
        EXPECT_STREQ(name, c.name);
    }
    EXPECT_TRUE(log.Contains(R"(^nvme_dev_name_get\.cpp:\d+ cbDevName should be longer than )"
                             R"(string length of szPath$)"));
    EXPECT_TRUE(log.Contains(R"(Failed to parse device name from /dev/p1$)"));

    char out[8];
    ASSERT_EQ(VORNNVMeDevPrefixAdd("nvme0n1", out, sizeof out), 0);
    EXPECT_STREQ(out, "/dev/nv");
    std::memset(out, 'x', sizeof out);
    ASSERT_EQ(VORNNVMeDevPrefixAdd("/dev/nvme0n1", out, sizeof out), 0);
    EXPECT_STREQ(out, "/dev/nv");
    EXPECT_EQ(VORNNVMeDevPrefixAdd("nvme0n1", out, 0), -1);
}

TEST(NvmeNames, ModelName) {
    char model[32];
    EXPECT_EQ(VORNNVMeModelNameGet(model, sizeof model), -1);
    SetKernelEntry("vorn_hw_version", "QA-200-j3\n");
    ASSERT_EQ(VORNNVMeModelNameGet(model, sizeof model), 0);
    EXPECT_STREQ(model, "QA-200");
    SetKernelEntry("vorn_hw_version", "QA-600\n");
    ASSERT_EQ(VORNNVMeModelNameGet(model, sizeof model), 0);
    EXPECT_STREQ(model, "QA-600");
    EXPECT_EQ(VORNNVMeModelNameGet(model, 0), -1);
}

TEST(NvmeNames, SupportCheck) {
    WriteFile("/etc.defaults/vorninfo.conf", "supportnvme=yes\n");
    EXPECT_EQ(VORNNVMeSupportCheck("/dev/nvme0n1p1"), 1);
    EXPECT_EQ(VORNNVMeSupportCheck("sda"), 0);
    EXPECT_EQ(VORNNVMeSupportCheck("nvc1"), 0);
    EXPECT_EQ(VORNNVMeSupportCheck(nullptr), 0);
}

TEST(NvmeNames, NoSupportNoNVMeDisk) {
    WriteFile("/etc.defaults/vorninfo.conf", "supportnvme=no\n");
    EXPECT_EQ(VORNNVMeSupportCheck("nvme0n1"), 0);
}

// --- slots ---------------------------------------------------------------------------

// An NVMe disk on each root port that a model row names, and on 0000:00:1d.0.
class NvmeSlots : public ::testing::Test {
  protected:
    void SetUp() override {
        PciNode root = box_.PciRoot();
        int n = 0;
        for (const char *port : {"0000:00:13.1", "0000:00:13.2", "0000:00:03.2", "0000:00:03.3",
                                 "0000:00:14.1", "0000:00:01.1", "0000:00:01.0", "0000:00:1d.0"}) {
            const std::string name = "nvme" + std::to_string(n++) + "n1";
            box_.NvmeDisk(name, root.Child(port, kPciRootPort).Child(kPciNvme));
            disk_[port] = name;
        }
        box_.Block("nvme0n1").Partition("nvme0n1p1");
        WriteFile("/etc.defaults/extensionPorts", "[pci]\npci1=0000:00:13.2\npci3=0000:00:1d.0\n");
    }

    struct Loc {
        int result, index, slot;
        bool operator==(const Loc &) const = default;
    };
    Loc Of(const std::string &port) {
        Loc loc{0, -9, -9};
        loc.result = VORNNVMeDevLocGet(disk_.at(port).c_str(), &loc.index, &loc.slot);
        return loc;
    }

    HardwareBox box_;
    std::map<std::string, std::string> disk_;
};

TEST_F(NvmeSlots, TheModelsOwnSlots) {
    const struct {
        const char *model, *slot1, *slot2;
    } rows[] = {
        {"QA-100", "0000:00:13.1", "0000:00:13.2"}, {"QA-200", "0000:00:03.2", "0000:00:03.3"},
        {"QA-300", "0000:00:13.1", "0000:00:13.2"}, {"QA-400", "0000:00:14.1", "0000:00:13.2"},
        {"QA-500", "0000:00:14.1", "0000:00:13.2"}, {"QA-600", "0000:00:01.1", "0000:00:01.0"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.model);
        SetKernelEntry("vorn_hw_version", std::string(row.model) + "\n");
        EXPECT_EQ(Of(row.slot1), (Loc{0, 0, 1}));
        EXPECT_EQ(Of(row.slot2), (Loc{0, 0, 2}));
        EXPECT_EQ(Of("0000:00:1d.0"), (Loc{-1, -9, -9}));
        const NVME_SLOT_INFO *info = VORNNVMeSlotInfoGet(disk_.at(row.slot2).c_str());
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(info->rootPortAddress, row.slot2);
        EXPECT_EQ(info->slotType, NVME_SLOT_M2);
        EXPECT_EQ(VORNNVMeDevPortGet(disk_.at(row.slot1).c_str()), 3);
        EXPECT_EQ(VORNNVMeDevIsU2Slot(disk_.at(row.slot1).c_str()), 0);
    }
    // A partition is in its disk's slot.
    SetKernelEntry("vorn_hw_version", "QA-100\n");
    Loc partition{0, -9, -9};
    partition.result = VORNNVMeDevLocGet("/dev/nvme0n1p1", &partition.index, &partition.slot);
    EXPECT_EQ(partition, (Loc{0, 0, 1}));
}

TEST_F(NvmeSlots, AnUnknownModelHasOneCardSlot) {
    SetKernelEntry("vorn_hw_version", "QA-999\n");
    SyslogCapture log;
    // The index is the expansion slot of the root port.
    EXPECT_EQ(Of("0000:00:13.2"), (Loc{0, 1, 1}));
    EXPECT_EQ(Of("0000:00:1d.0"), (Loc{0, 3, 1}));
    EXPECT_EQ(Of("0000:00:13.1"), (Loc{-1, -9, -9}));
    EXPECT_TRUE(log.Contains(R"(^nvme_dev_loc_get\.cpp:\d+ Can't get pci slot of nvme0n1$)"));
    const NVME_SLOT_INFO *info = VORNNVMeSlotInfoGet("nvme5n1");
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->rootPortAddress, ".");
    EXPECT_EQ(info->slotType, NVME_SLOT_CARD);
    RemoveTree("/etc.defaults/extensionPorts");
    EXPECT_EQ(Of("0000:00:13.2"), (Loc{-1, -9, -9}));
    EXPECT_TRUE(
        log.Contains(R"(fail to get all pci device Ids from /etc\.defaults/extensionPorts$)"));
}

TEST_F(NvmeSlots, SlotFailures) {
    SetKernelEntry("vorn_hw_version", "QA-200\n");
    SyslogCapture log;
    const NVME_MODEL_SPEC *model = nullptr;
    EXPECT_EQ(VORNNVMeModelSpecGet(&model, "sda"), -1);
    EXPECT_TRUE(log.Contains(R"(^nvme_model_spec_get\.cpp:\d+ Do not support this device$)"));
    EXPECT_EQ(VORNNVMeSlotInfoGet("sda"), nullptr);
    EXPECT_TRUE(log.Contains(R"(Failed to get model specification$)"));
    EXPECT_EQ(VORNNVMeSlotInfoGet("nvme9n1"), nullptr);
    EXPECT_TRUE(log.Contains(R"(Can't open file /sys/block/nvme9n1/uevent$)"));
    box_.Block("nvme2n1").File("uevent", "MAJOR=259\nMINOR=2\n");
    EXPECT_EQ(VORNNVMeSlotInfoGet("nvme2n1"), nullptr);
    EXPECT_TRUE(log.Contains(R"(Fail to read PHYSDEVPATH from /sys/block/nvme2n1/uevent$)"));
    box_.Block("nvme2n1").File("uevent", "PHYSDEVPATH=0000:00:03.2\n");
    EXPECT_EQ(VORNNVMeSlotInfoGet("nvme2n1"), nullptr);
    EXPECT_TRUE(log.Contains(R"(Fail to strip the address of device from )"));
    box_.Block("nvme2n1").File("uevent", "PHYSDEVPATH=0000:00:03.2/0000:01:00.0\n");
    EXPECT_EQ(VORNNVMeSlotInfoGet("nvme2n1"), nullptr);
    EXPECT_TRUE(log.Contains(R"(Fail to get the root port address of device from )"));
    EXPECT_EQ(VORNNVMeDevPortGet("nvme2n1"), 0);
    EXPECT_TRUE(log.Contains(R"(Failed to get slot informtion of nvme2n1$)"));
    SetKernelEntry("vorn_hw_version", "");
    EXPECT_EQ(VORNNVMeModelSpecGet(&model, "nvme0n1"), -1);
    EXPECT_EQ(VORNNVMeModelSpecGet(nullptr, "nvme0n1"), -1);
    EXPECT_TRUE(log.Contains(R"(Bad paramter$)"));
    int index, slot;
    EXPECT_EQ(VORNNVMeDevLocGet(nullptr, &index, &slot), -1);
}

// Cards in the expansion slots 0000:00:1c.0 (pci2) and 0000:00:1b.0 (pci4),
// with their sockets at the switch ports that the card's table names.
TEST(NvmeCards, SlotsOfTheCardsSockets) {
    SetKernelEntry("vorn_hw_version", "QA-100\n");
    HardwareBox box;
    PciNode root = box.PciRoot();
    const PciIds port{"0x1b21", "0x2824", "0x0000", "0x0000"};
    PciNode d = root.Child("0000:00:1c.0", kPciRootPort).Child(M2CardSwitchIds(M2C_MODEL_MC_D));
    box.NvmeDisk("nvme0n1", d.Child("0000:31:08.0", port).Child(kPciNvme));
    box.NvmeDisk("nvme1n1", d.Child("0000:31:04.0", port).Child(kPciNvme));
    box.NvmeDisk("nvme2n1", d.Child("0000:31:06.0", port).Child(kPciNvme));
    AdapterCard a = M2Card(box, root.Child("0000:00:1b.0", kPciRootPort), M2C_MODEL_MC_A);
    box.NvmeDisk("nvme3n1", a.switchPort.Child("0000:41:05.0", kPciRootPort).Child(kPciNvme));
    WriteFile("/etc.defaults/extensionPorts", "[pci]\npci2=0000:00:1c.0\npci4=0000:00:1b.0\n");

    const struct {
        const char *device;
        int result, index, slot;
    } cases[] = {
        {"nvme0n1", 0, 2, 1},
        {"/dev/nvme1n1", 0, 2, 2},
        {"nvme2n1", -1, -9, -9},
        {"nvme3n1", 0, 4, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.device);
        int index = -9, slot = -9;
        EXPECT_EQ(VORNNVMeDevLocGet(c.device, &index, &slot), c.result);
        EXPECT_EQ(index, c.index);
        EXPECT_EQ(slot, c.slot);
    }
    const NVME_MODEL_SPEC *model = nullptr;
    ASSERT_EQ(VORNNVMeModelSpecGet(&model, "nvme0n1"), 0);
    EXPECT_EQ(model->count, 2);
    EXPECT_STREQ(model->slots[0].rootPortAddress, "08.0");
    EXPECT_EQ(model->slots[0].slotType, NVME_SLOT_CARD);

    // Through the parsed path, with the card allowed.
    WriteFile("/etc.defaults/vorninfo.conf", "usbportcfg=0x1\nsupportnvme=yes\n");
    WriteFile("/usr/vorn/etc.defaults/adapter_cards.conf", "[MC-D_sup_nvme]\nQA-100=yes\n");
    DISK_PATH_INFO info{};
    ASSERT_EQ(DiskPathParse("/dev/nvme1n1", &info), 0);
    EXPECT_EQ(info.index, 2);
    EXPECT_EQ(info.slot, 2);
    EXPECT_EQ(info.container, 0x20);
    EXPECT_EQ(info.partition, 0);
    EXPECT_EQ(DiskPortTypeGet("nvme0n1"), 7);
    // No slot entry: no port type.
    EXPECT_EQ(DiskPortTypeGet("nvme2n1"), 0);
}

}  // namespace
