#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vlibc/list.h>
#include <vornhw/disk.h>
#include <vornhw/m2.h>

#include "appliance.h"
#include "device_ioctl_fake.h"
#include "hardware_box.h"
#include "log_match.h"
#include "m2_cards.h"
#include "syslog_capture.h"

using namespace vorn::test;

namespace {

constexpr char kDefaults[] = "/etc.defaults/vorninfo.conf";

// The platform file with these lines (port masks, "supportnvme=yes", ...).
void Platform(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    WriteFile(kDefaults, text);
}

// A list owned by the test.
struct List {
    SZ_LIST *p = VLIBCSzListAlloc(0);
    List() = default;
    explicit List(const std::vector<std::string> &items) {
        for (const std::string &item : items)
            VLIBCSzListPush(&p, item.c_str());
    }
    List(const List &) = delete;
    List &operator=(const List &) = delete;
    ~List() { VLIBCSzListFree(p); }
    std::vector<std::string> Items() const {
        std::vector<std::string> items;
        for (int i = 0; i < p->nItem; ++i)
            items.push_back(VLIBCSzListGet(p, i));
        return items;
    }
};

// A board driver that reports expansion units, and one unit on its own
// SCSI host whose chip lists `disks` ("/dev/sdfa,/dev/sdfb").
class ExpansionUnits {
  public:
    ExpansionUnits()
        : ioctl_([](unsigned long, std::span<uint8_t> record) {
              const int32_t supported = 1;
              std::memcpy(record.data(), &supported, sizeof supported);
              return 0;
          }) {
        WriteFile("/dev/vornbios", "", 0600);
    }
    void Unit(HardwareBox &box, const PciNode &controller, int host, const std::string &disks) {
        box.Host(controller, host)
            .PmInfo({{"vendorid", "0x1095"},
                     {"deviceid", "0x3826"},
                     {"EMID", "0"},
                     {"Unique", "EU11"},
                     {"vorn_device_list", disks},
                     {"sata_host", "1"},
                     {"port_no", "1"},
                     {"error_handle", "no"}});
    }

  private:
    FakeDeviceIoctl ioctl_;
};

// --- port types, containers and parsed paths ---------------------------------------

struct Expected {
    const char *device;
    int type;
    int container;  // DiskContainerGet: -1 for a type without one
    int parse;      // DiskPathParse's result; the fields below only when 0
    DISK_PATH_INFO info;
};

struct MaskCase {
    const char *label;
    std::vector<std::string> platform;
    std::string unitDisks;  // listed by an expansion unit; empty: no unit
    std::vector<Expected> rows;
};

constexpr int kNone = -1;
const char *const kOverlong = "sdzzzzzzz";  // more letters than an int can index
// Names without a kind of their own are numbered by their letters.
constexpr int kMmcblkIndex = 160452978 + 1;

const MaskCase kMaskCases[] = {
    {"usb_and_internal",
     {"usbportcfg=\"0x30000\"", "internalportcfg=0xff"},
     "",
     {
         {"sda", 1, 0x1, 0, {1, 0x1, 0, 0, -1}},
         {"/dev/sdh", 1, 0x1, 0, {8, 0x1, 0, 0, -1}},
         {"sdi", 8, 0x4, 0, {9, 0x4, 0, 0, -1}},
         {"sdq", 4, 0x4, 0, {17, 0x4, 0, 0, -1}},
         {"/dev/sdr", 4, 0x4, 0, {18, 0x4, 0, 0, -1}},
         {"/dev/sdb3", 1, 0x1, 0, {2, 0x1, 0, 3, -1}},
         {"sdaa", 8, 0x4, 0, {27, 0x4, 0, 0, -1}},
         {"isda", 6, kNone, 0, {171133, 0x1, 0, 0, -1}},
         {"mmcblk0p1", 9, 0x4, 0, {kMmcblkIndex, 0x4, 0, 1, -1}},
         {"sysd2p1", 11, 0x80, 0, {2, 0x80, 0, 1, -1}},
         {"/dev/vornboot", 5, kNone, 0, {0, 0x1, 0, 0, -1}},
         {kOverlong, 0, kNone, -1, {}},
         {"hda", 0, kNone, -1, {}},
     }},
    {"esata_without_unit",
     {"usbportcfg=0x1", "esataportcfg=0x20"},
     "",
     {
         {"sdf", 2, 0x8, 0, {6, 0x8, 0, 0, -1}},
         {"/dev/sdf1", 2, 0x8, 0, {6, 0x8, 0, 1, -1}},
         {"sdfa", 3, 0x2, 0, {0, 0x2, 6, 0, -1}},
         {"sda", 4, 0x4, 0, {1, 0x4, 0, 0, -1}},
         {"sdg", 8, 0x4, 0, {7, 0x4, 0, 0, -1}},
     }},
    {"esata_with_unit",
     {"usbportcfg=0x1", "esataportcfg=0x20"},
     "/dev/sdfa,/dev/sdfb",
     {
         {"sdf", 3, 0x2, 0, {6, 0x2, 6, 0, -1}},
         {"sdfa", 3, 0x2, 0, {1, 0x2, 6, 0, -1}},
         {"/dev/sdfb", 3, 0x2, 0, {2, 0x2, 6, 0, -1}},
         {"sdfc", 3, 0x2, 0, {0, 0x2, 6, 0, -1}},
         {"sdga", 8, 0x4, 0, {1 + (6 + 1) * 26, 0x4, 0, 0, -1}},
     }},
    {"no_usb_mask",
     {"internalportcfg=0xff", "esataportcfg=0x20"},
     "",
     {
         {"sda", 0, kNone, -1, {}},
         {"/dev/sdb3", 0, kNone, -1, {}},
         {"isda", 0, kNone, -1, {}},
         {"mmcblk0p1", 9, 0x4, 0, {kMmcblkIndex, 0x4, 0, 1, -1}},
     }},
};

class PortTypes : public ::testing::TestWithParam<MaskCase> {};

TEST_P(PortTypes, TypeContainerAndParsedPath) {
    const MaskCase &c = GetParam();
    Platform(c.platform);
    HardwareBox box;
    ExpansionUnits units;
    if (!c.unitDisks.empty())
        units.Unit(box, box.PciRoot().Child("0000:00:1c.0", kPciAhci), 7, c.unitDisks);

    for (const Expected &row : c.rows) {
        SCOPED_TRACE(row.device);
        EXPECT_EQ(DiskPortTypeGet(row.device), row.type);
        int container = 0x55;
        EXPECT_EQ(DiskContainerGet(row.device, &container), row.container == kNone ? -1 : 0);
        EXPECT_EQ(container, row.container == kNone ? 0x55 : row.container);
        DISK_PATH_INFO info{-9, -9, -9, -9, -9};
        ASSERT_EQ(DiskPathParse(row.device, &info), row.parse);
        if (row.parse != 0)
            continue;
        EXPECT_EQ(info.index, row.info.index);
        EXPECT_EQ(info.container, row.info.container);
        EXPECT_EQ(info.subIndex, row.info.subIndex);
        EXPECT_EQ(info.partition, row.info.partition);
        EXPECT_EQ(info.slot, row.info.slot);
    }
}

void PrintTo(const MaskCase &c, std::ostream *os) {
    *os << c.label;
}

INSTANTIATE_TEST_SUITE_P(Masks, PortTypes, ::testing::ValuesIn(kMaskCases),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(PortTypes, MissingUsbMaskAndUnknownNamesAreLogged) {
    Platform({"internalportcfg=0xff"});
    SyslogCapture log;
    EXPECT_EQ(DiskPortTypeGet("sda"), 0);
    EXPECT_TRUE(log.Contains(R"(^external/external_disk_port_check\.cpp:\d+ Get usbportcfg key )"
                             R"(from /etc\.defaults/vorninfo\.conf Error$)"));
    DISK_PATH_INFO info;
    EXPECT_EQ(DiskPathParse("sda", &info), -1);
    EXPECT_TRUE(log.Contains(R"(^disk/disk_path_parse\.cpp:\d+ bad paramters: unknown device, )"
                             R"(disk path: sda$)"));

    // The mask comes later: it is read again while it is missing.
    Platform({"usbportcfg=0x2", "internalportcfg=0x1"});
    EXPECT_EQ(DiskPortTypeGet("sda"), 1);
    EXPECT_EQ(DiskPortTypeGet("sdb"), 4);
    EXPECT_EQ(DiskPortTypeGet("hda"), 0);
    EXPECT_EQ(DiskPortTypeGet(kOverlong), 0);
    EXPECT_TRUE(log.Contains(R"(not sdzzzzzzz|error or not supported disk path sdzzzzzzz\.$)"));
    // Once read, the masks are kept.
    Platform({"usbportcfg=0x1"});
    EXPECT_EQ(DiskPortTypeGet("sda"), 1);

    const std::vector<SyslogCapture::Line> lines = log.Lines();
    bool debugLine = false;
    for (const SyslogCapture::Line &line : lines) {
        if (line.message.find("expected sdx or /dev/sdx, not hda, not match any port type") !=
            std::string::npos)
            debugLine = (line.priority & 7) == LOG_DEBUG;
    }
    EXPECT_TRUE(debugLine);
    EXPECT_EQ(DiskPortTypeGet(nullptr), 0);
    EXPECT_EQ(DiskPathParse(nullptr, &info), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(DiskPathParse("sda", nullptr), -1);
    int container = 0;
    EXPECT_EQ(DiskContainerGet(nullptr, &container), -1);
    EXPECT_EQ(DiskContainerGet("sda", nullptr), -1);
}

TEST(PortTypes, ContainersOfEveryType) {
    const int containers[] = {-1, 0x1, 0x8, 0x2, 0x4, -1, -1, 0x20, 0x4, 0x4, -1, 0x80, -1};
    for (int type = 0; type < static_cast<int>(std::size(containers)); ++type) {
        int container = 0x55;
        EXPECT_EQ(DiskPortToContainer(type, &container), containers[type] < 0 ? -1 : 0) << type;
        EXPECT_EQ(container, containers[type] < 0 ? 0x55 : containers[type]) << type;
    }
}

TEST(DiskNames, LetterIndexes) {
    const std::pair<const char *, int> cases[] = {
        {"sda", 0},        {"/dev/sdz", 25}, {"sdaa", 26}, {"sdaz1", 51},
        {"/dev/sdba", 52}, {"sd", -1},       {"sd1", -1},  {"sdzzzzzz", 321272405},
        {kOverlong, -1},   {"/dev/", -1},    {"a", 0},
    };
    for (const auto &[device, index] : cases)
        EXPECT_EQ(DiskLetterIndexGet(device), index) << device;
    EXPECT_STREQ(DiskDevPrefixSkip("/dev/sda1"), "sda1");
    EXPECT_STREQ(DiskDevPrefixSkip("/devsda"), "/devsda");
    EXPECT_EQ(DiskDevPrefixSkip(nullptr), nullptr);
}

// --- partition numbers ---------------------------------------------------------------

TEST(DiskNames, PartitionNumbers) {
    const struct {
        const char *name;
        int cb;
        int number;  // DiskPartitionNumGet
        const char *disk;
        int removed;  // DiskPartitionNumRemove
        const char *whole;
    } cases[] = {
        {"sda3", 32, 3, "sda", 0, "sda"},
        {"sda", 32, 0, "sda", 0, "sda"},
        {"sda0", 32, 0, "sda0", 0, "sda"},
        {"sdc10", 32, 10, "sdc", 0, "sdc"},
        {"/dev/sdb3", 32, 3, "/dev/sdb", 0, "/dev/sdb"},
        {"nvme0n1p2", 32, 2, "nvme0n1", 0, "nvme0n1"},
        {"nvme0n1p12", 32, 12, "nvme0n1", 0, "nvme0n1"},
        {"nvme0n1p", 32, -1, "nvme0n1", 0, "nvme0n1p"},
        {"mmcblk0", 32, 0, "mmcblk0", 0, "mmcblk0"},
        {"mmcblk0p1", 32, 1, "mmcblk0", 0, "mmcblk0"},
        {"sysd2p1", 32, 1, "sysd2", 0, "sysd2"},
        {"nvc1p2", 32, 2, "nvc1", 0, "nvc1"},
        {"sdabcdefgh3", 8, -1, "sdabcde", -1, ""},
        {"sdabcdef3", 8, -1, "sdabcde", -1, ""},
        {"sdabcde3", 8, 3, "sdabcde", -1, ""},
        {"sdabcd3", 8, 3, "sdabcd", 0, "sdabcd"},
        {"", 8, -1, "", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> disk(static_cast<size_t>(c.cb), 'x');
        EXPECT_EQ(DiskPartitionNumGet(c.name, disk.data(), c.cb), c.number);
        EXPECT_STREQ(disk.data(), c.disk);
        std::vector<char> whole(static_cast<size_t>(c.cb), 'x');
        EXPECT_EQ(DiskPartitionNumRemove(c.name, whole.data(), c.cb), c.removed);
        if (c.removed == 0) {
            EXPECT_STREQ(whole.data(), c.whole);
        }
    }
    char buf[8];
    EXPECT_EQ(DiskPartitionNumGet(nullptr, buf, 8), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(DiskPartitionNumGet("sda1", buf, 0), -1);
    EXPECT_EQ(DiskPartitionNumRemove("sda1", buf, 0), -1);
    EXPECT_EQ(DiskPartitionNumRemove(nullptr, buf, 8), -1);
}

TEST(DiskNames, PartitionRemoveLogsAPathThatDoesNotFit) {
    SyslogCapture log;
    char buf[4];
    EXPECT_EQ(DiskPartitionNumRemove("sdb3", buf, sizeof buf), -1);
    EXPECT_TRUE(
        log.Contains(R"(^disk/disk_partition_num_remove\.cpp:\d+ buffer size of szDiskPath )"
                     R"(should be longer than string length of szPartPath$)"));
}

// --- expansion-unit disks ------------------------------------------------------------

class EunitDisks : public ::testing::Test {
  protected:
    void Host(int number, const std::string &disks) {
        box_.Host(controller_, number).PmInfo({{"vorn_device_list", disks}});
    }
    HardwareBox box_;
    PciNode controller_ = box_.PciRoot().Child("0000:00:1c.0", kPciAhci);
};

TEST_F(EunitDisks, NamesOfEveryHostInOrder) {
    Host(2, "/dev/sdia");
    Host(10, "/dev/sdha,sdhb,/dev/sdhc");
    Host(0, "/dev/sdfa,/dev/sdfb");
    Host(1, "/dev/sdga1,/dev/sdgb");
    Host(3, "/dev/sdabcdefghijklmnop,/dev/sdja");
    box_.Host(controller_, 4).PmInfo({{"Unique", "EU11"}});
    MakeDirs("/sys/class/scsi_host/target9");
    WriteFile("/sys/class/scsi_host/target9/vorn_pm_info", "vorn_device_list=/dev/sdza\n");

    char buf[1024];
    ASSERT_EQ(EunitDiskEnum(0, buf, sizeof buf), 0);
    // host0, host1, host10, host2: the names as the directory sorts.
    EXPECT_STREQ(buf, "sdfa sdfb sdga sdha sdia ");

    // Only devices that open read-write.
    WriteFile("/dev/sdfb", "");
    MakeDirs("/dev/sdha");
    WriteFile("/dev/sdia", "");
    ASSERT_EQ(EunitDiskEnum(1, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "sdfb sdia ");
}

TEST_F(EunitDisks, NothingListed) {
    char buf[64] = "old";
    EXPECT_EQ(EunitDiskEnum(0, buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "");
    Host(0, "/dev/sdfa");
    EXPECT_EQ(EunitDiskEnum(1, buf, sizeof buf), -1);
    EXPECT_EQ(EunitDiskEnum(0, nullptr, 64), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    RemoveTree("/sys/class/scsi_host");
    EXPECT_EQ(EunitDiskEnum(0, buf, sizeof buf), -1);
}

TEST_F(EunitDisks, BufferMustHoldNamesBlanksAndTerminator) {
    Host(0, "/dev/sdfa,/dev/sdfb");
    // "sdfa sdfb " and its terminator: 11 bytes. The sizes of 9 and 10
    // would let the text run past the end.
    for (int size : {4, 5, 6, 9, 10, 11}) {
        SCOPED_TRACE(size);
        auto buf = std::make_unique<char[]>(static_cast<size_t>(size));
        const int expected = size >= 11 ? 0 : -1;
        EXPECT_EQ(EunitDiskEnum(0, buf.get(), size), expected);
        if (expected == 0) {
            EXPECT_STREQ(buf.get(), "sdfa sdfb ");
        } else {
            EXPECT_EQ(VLIBCErrGet(), ERR_EUNIT_ENUM);
        }
    }
    // Refused before anything is written.
    char untouched[8] = "keep";
    for (int size : {0, -1}) {
        EXPECT_EQ(EunitDiskEnum(0, untouched, size), -1);
        EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
        EXPECT_STREQ(untouched, "keep");
    }
}

// --- M.2 SATA slots ------------------------------------------------------------------

// M.2 SATA devices on the board's controller (ATA ports 5 to 7) and on
// adapter cards in the PCIe slots 0000:00:01.0 and 0000:00:02.0.
class M2Sata : public ::testing::Test {
  protected:
    void SetUp() override {
        PciNode root = box_.PciRoot();
        PciNode ahci = root.Child("0000:00:12.0", kPciAhci);
        box_.SataDisk("nvc1", ahci, 5).Partition("nvc1p1");
        box_.SataDisk("nvc2", ahci, 6);
        box_.SataDisk("nvc3", ahci, 7);
        AdapterCard a = M2Card(box_, root.Child("0000:00:01.0", kPciRootPort), M2C_MODEL_MC_A);
        box_.SataDisk("nvc4", a.Socket(1).Child(kPciAhci), 3);
        AdapterCard c = M2Card(box_, root.Child("0000:00:02.0", kPciRootPort), M2C_MODEL_MC_C);
        box_.SataDisk("nvc5", c.Socket(2).Child(kPciAhci), 9);
        AdapterCard b = M2Card(box_, root.Child("0000:00:03.0", kPciRootPort), M2C_MODEL_MC_B);
        box_.SataDisk("nvc6", b.Socket(1).Child(kPciAhci), 4);
        WriteFile(
            "/etc.defaults/extensionPorts",
            "[pci]\npci1=0000:00:01.0\npci2=0000:00:02.0\npci3=\n[other]\npci4=0000:00:03.0\n");
    }

    struct Slot {
        int result, index, slot;
        bool operator==(const Slot &) const = default;
    };
    static Slot Get(const char *device) {
        Slot s{0, -9, -9};
        s.result = DiskIndexAndSlotGet(device, &s.index, &s.slot);
        return s;
    }

    HardwareBox box_;
};

TEST_F(M2Sata, BoardSlotsOfQa200) {
    SetKernelEntry("vorn_hw_version", "QA-200-j7\n");
    SyslogCapture log;
    EXPECT_EQ(Get("nvc1"), (Slot{0, 1, 0}));
    EXPECT_EQ(Get("/dev/nvc1p1"), (Slot{0, 1, 0}));
    EXPECT_EQ(Get("/dev/nvc2"), (Slot{0, 2, 0}));
    EXPECT_EQ(Get("nvc3"), (Slot{-1, -9, -9}));
    ExpectInOrder(log.Messages(),
                  {R"(disk/disk_index_and_slot_get\.cpp:\d+ DiskInexAndSlotRemap: QA-200 port no )"
                   R"(7 out of expection)",
                   R"(disk/disk_index_and_slot_get\.cpp:\d+ disk index and slot remap failed)"});
    // Cards number their disks by ATA port and slot, whatever the model.
    EXPECT_EQ(Get("nvc4"), (Slot{0, 3, 1}));
    EXPECT_EQ(Get("nvc5"), (Slot{0, 9, 2}));
}

TEST_F(M2Sata, OtherModelsHaveNoBoardSlots) {
    SetKernelEntry("vorn_hw_version", "QA-300\n");
    SyslogCapture log;
    EXPECT_EQ(Get("nvc1"), (Slot{-1, -9, -9}));
    EXPECT_TRUE(log.Contains(R"(disk index and slot remap failed$)"));
    EXPECT_FALSE(log.Contains("out of expection"));
    EXPECT_EQ(Get("nvc4"), (Slot{0, 3, 1}));
}

TEST_F(M2Sata, FailuresOfThePortAndSlotLookups) {
    SetKernelEntry("vorn_hw_version", "QA-200\n");
    SyslogCapture log;
    // The card's slot is in another section only.
    EXPECT_EQ(Get("nvc6"), (Slot{-1, -9, -9}));
    EXPECT_TRUE(log.Contains(R"(^disk/disk_index_and_slot_get\.cpp:\d+ Fail to get disk PCI )"
                             R"(slot: nvc6$)"));
    EXPECT_EQ(Get("nvc9"), (Slot{-1, -9, -9}));
    EXPECT_TRUE(log.Contains(R"(glob found nothing: /sys/block/nvc9/\.\./\.\./\.\./\.\./\.\./)"
                             R"(ata_port/ata\*/port_no$)"));
    EXPECT_TRUE(log.Contains(R"(Fail to get disk host port: nvc9$)"));
    box_.Block("nvc2").Remove("../../../../../ata_port/ata6/port_no");
    WriteFile("/sys/devices/pci0000:00/0000:00:12.0/ata6/ata_port/ata6/port_no", "x\n");
    EXPECT_EQ(Get("nvc2"), (Slot{-1, -9, -9}));
    EXPECT_TRUE(log.Contains(R"(Fail to read ata port_no of /sys/block/nvc2/)"));
    RemoveTree("/etc.defaults/extensionPorts");
    EXPECT_EQ(Get("nvc4"), (Slot{-1, -9, -9}));
    EXPECT_TRUE(
        log.Contains(R"(fail to get all pci device Ids from /etc\.defaults/extensionPorts$)"));
    int index;
    EXPECT_EQ(DiskIndexAndSlotGet(nullptr, &index, &index), -1);
    EXPECT_EQ(DiskIndexAndSlotGet("nvc1", nullptr, &index), -1);
}

TEST_F(M2Sata, ParsedPathOfAnM2SataDisk) {
    SetKernelEntry("vorn_hw_version", "QA-200\n");
    Platform({"usbportcfg=0x1"});
    WriteFile("/usr/vorn/etc.defaults/adapter_cards.conf",
              "[MC-A_sup_sata]\nQA-200=yes\n[MC-C_sup_sata]\nQA-200=no\n");
    DISK_PATH_INFO info{};
    ASSERT_EQ(DiskPathParse("/dev/nvc4", &info), 0);
    EXPECT_EQ(info.index, 3);
    EXPECT_EQ(info.slot, 1);
    EXPECT_EQ(info.container, 0x20);
    ASSERT_EQ(DiskPathParse("nvc1p1", &info), 0);
    EXPECT_EQ(info.index, 1);
    EXPECT_EQ(info.slot, 0);
    EXPECT_EQ(info.partition, 1);
    EXPECT_EQ(DiskPortTypeGet("nvc5"), 10);
    ASSERT_EQ(DiskPathParse("nvc3", &info), -1);
}

// --- adapter cards -------------------------------------------------------------------

constexpr char kCardDefaults[] = "/usr/vorn/etc.defaults/adapter_cards.conf";
constexpr char kCardRun[] = "/run/adapter_cards.conf";

std::set<std::string> Lines(const std::string &text) {
    std::set<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.insert(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

TEST(AdapterCards, SupportListIsGeneratedOnceForTheModel) {
    SetKernelEntry("vorn_hw_version", " QA-200\t\n");
    WriteFile(kCardDefaults,
              "[MC-A_sup_sata]\nQA-200=yes\nQA-300=no\n"
              "[MC-A_sup_nvme]\nQA-300=yes\nQA-200=YES\n"
              "[MC-D_sup_nvme]\nQA-300=yes\n"
              "[MC-C_sup_sata]\nQA-200=maybe\n");
    SyslogCapture log;
    EXPECT_EQ(AdapterCardSupportGet("MC-A", "sup_sata"), 1);
    EXPECT_EQ(Lines(ReadFile(kCardRun)),
              (std::set<std::string>{"MC-A_sup_sata=yes", "MC-A_sup_nvme=YES", "MC-D_sup_nvme=no",
                                     "MC-C_sup_sata=maybe"}));
    for (const std::string &entry : ListDir("/run"))
        EXPECT_EQ(entry.rfind("adapter_cards.conf.", 0), std::string::npos) << entry;
    EXPECT_EQ(AdapterCardSupportGet("MC-A", "sup_nvme"), 1);
    EXPECT_EQ(AdapterCardSupportGet("MC-D", "sup_nvme"), 0);
    EXPECT_EQ(AdapterCardSupportGet("MC-C", "sup_sata"), 0);
    EXPECT_EQ(AdapterCardSupportGet("MC-B", "sup_sata"), -1);
    EXPECT_TRUE(log.Contains(R"(^external/external_adapter_card_conf\.cpp:\d+ failed to get )"
                             R"(sup_sata value of MC-B in /run/adapter_cards\.conf$)"));

    // Written once: a changed defaults file or model does not change it.
    WriteFile(kCardDefaults, "[MC-D_sup_nvme]\nQA-200=yes\n");
    SetKernelEntry("vorn_hw_version", "QA-300\n");
    EXPECT_EQ(AdapterCardSupportGet("MC-D", "sup_nvme"), 0);
    EXPECT_EQ(AdapterCardSupportGet(nullptr, "sup_nvme"), -1);
}

TEST(AdapterCards, NoDefaultsNoList) {
    SetKernelEntry("vorn_hw_version", "QA-200\n");
    SyslogCapture log;
    EXPECT_EQ(AdapterCardSupportGet("MC-A", "sup_sata"), -1);
    ExpectInOrder(log.Messages(),
                  {R"(.*/usr/vorn/etc\.defaults/adapter_cards\.conf does not exist!)",
                   R"(.* failed to generate supported list conf)"});
    EXPECT_FALSE(Exists(kCardRun));
    WriteFile(kCardDefaults, "no sections here\n");
    EXPECT_EQ(AdapterCardSupportGet("MC-A", "sup_sata"), -1);
    EXPECT_TRUE(log.Contains(R"(did not get any section, \[0x)"));
    EXPECT_FALSE(Exists(kCardRun));
}

// An NVMe disk on a card whose section has no key for the model.
TEST(AdapterCards, NVMeOnAnUnsupportedCardIsBlocked) {
    SetKernelEntry("vorn_hw_version", "QA-200\n");
    Platform({"usbportcfg=0x1", "supportnvme=yes"});
    WriteFile(kCardDefaults, "[MC-D_sup_nvme]\nQA-300=yes\n[MC-A_sup_nvme]\nQA-200=yes\n");
    HardwareBox box;
    PciNode root = box.PciRoot();
    AdapterCard d = M2Card(box, root.Child("0000:00:01.0", kPciRootPort), M2C_MODEL_MC_D);
    box.NvmeDisk("nvme0n1", d.Socket(1).Child(kPciNvme));
    AdapterCard a = M2Card(box, root.Child("0000:00:02.0", kPciRootPort), M2C_MODEL_MC_A);
    box.NvmeDisk("nvme1n1", a.Socket(1).Child(kPciNvme));
    SyslogCapture log;

    EXPECT_EQ(DiskCheckValid("nvme0n1"), 0);
    EXPECT_EQ(DiskPortTypeGet("/dev/nvme0n1"), 10);
    bool informational = false;
    for (const SyslogCapture::Line &line : log.Lines()) {
        if (line.message.find("The device /dev/nvme0n1 is blocked") != std::string::npos)
            informational = (line.priority & 7) == LOG_INFO;
    }
    EXPECT_TRUE(informational);
    EXPECT_EQ(DiskCheckValid("nvme1n1"), 1);

    List unfiltered;
    List patterns({"/sys/block/nvme*n*"});
    ASSERT_EQ(VORNDiskPathGlobAndPortCheck(patterns.p, nullptr, 0, &unfiltered.p), 0);
    EXPECT_EQ(unfiltered.Items(), (std::vector<std::string>{"nvme1n1"}));
    List m2;
    ASSERT_EQ(DiskM2DevEnum(&m2.p), 0);
    EXPECT_EQ(m2.Items(), (std::vector<std::string>{"nvme1n1"}));
    List blocked;
    const int types[] = {10};
    ASSERT_EQ(VORNDiskPathGlobAndPortCheck(patterns.p, types, 1, &blocked.p), 0);
    EXPECT_EQ(blocked.Items(), (std::vector<std::string>{"nvme0n1"}));
}

TEST(AdapterCards, DeviceOnNoKnownCard) {
    SyslogCapture log;
    EXPECT_EQ(DiskCheckValid("sda"), 1);
    EXPECT_EQ(DiskCheckValid(nullptr), -1);
    // A SATA device of the row whose card carries no SATA: on the board.
    Platform({"usbportcfg=0x1", "supportnvme=yes"});
    HardwareBox box;
    box.SataDisk("nvc1", box.PciRoot().Child("0000:00:17.0", kPciAhci), 1);
    EXPECT_EQ(DiskCheckValid("nvc1"), 1);
}

// --- enumerations --------------------------------------------------------------------

// One box with a disk of every port type.
class Enumerations : public ::testing::Test {
  protected:
    void SetUp() override {
        SetKernelEntry("vorn_hw_version", "QA-300\n");
        // No key for the model: NVMe disks on MC-D cards are blocked.
        WriteFile(kCardDefaults, "[MC-A_sup_sata]\nQA-300=yes\n[MC-D_sup_nvme]\nQA-200=yes\n");
        PciNode root = box_.PciRoot();
        PciNode ahci = root.Child("0000:00:17.0", kPciAhci);
        int port = 1;
        for (const char *name :
             {"sdc", "sda", "sdb", "sdq", "sdf", "sdg", "sdi", "sdfb", "sdfa", "sdga", "sdgb"})
            box_.SataDisk(name, ahci, port++);
        box_.Block("sda").Partitions({"sda1", "sda2"});
        AdapterCard a = M2Card(box_, root.Child("0000:00:01.0", kPciRootPort), M2C_MODEL_MC_A);
        box_.SataDisk("nvc1", a.Socket(1).Child(kPciAhci), 1);
        box_.NvmeDisk("nvme0n1", root.Child("0000:00:13.1", kPciRootPort).Child(kPciNvme));
        AdapterCard d = M2Card(box_, root.Child("0000:00:02.0", kPciRootPort), M2C_MODEL_MC_D);
        box_.NvmeDisk("nvme1n1", d.Socket(1).Child(kPciNvme));
        box_.VirtualDisk("isda", "8:200");
        box_.VirtualDisk("sysd1", "8:210");
        box_.VirtualDisk("vornboot", "8:220");
        units_.Unit(box_, root.Child("0000:00:1c.0", kPciAhci), 20, "/dev/sdfa,/dev/sdfb");
        WriteFile("/etc.defaults/extensionPorts", "[pci]\npci1=0000:00:01.0\n");
    }

    static std::vector<std::string> Enum(int type) {
        List list;
        EXPECT_EQ(DiskPortEnum(type, &list.p), 0) << type;
        return list.Items();
    }

    HardwareBox box_;
    ExpansionUnits units_;
};

using Names = std::vector<std::string>;

const std::vector<std::string> kMixedPlatform = {"usbportcfg=0x30000", "internalportcfg=0x7",
                                                 "esataportcfg=0x60", "cacheportcfg=0x100",
                                                 "supportnvme=yes"};

TEST_F(Enumerations, EachPortTypeSorted) {
    Platform(kMixedPlatform);
    EXPECT_EQ(Enum(1), (Names{"sda", "sdb", "sdc"}));
    EXPECT_EQ(Enum(2), (Names{"sdg"}));
    EXPECT_EQ(Enum(3), (Names{"sdf", "sdfa", "sdfb", "sdga", "sdgb"}));
    EXPECT_EQ(Enum(4), (Names{"sdq"}));
    EXPECT_EQ(Enum(5), (Names{"vornboot"}));
    EXPECT_EQ(Enum(6), (Names{"isda"}));
    EXPECT_EQ(Enum(7), (Names{"nvc1", "nvme0n1", "sdi"}));
    EXPECT_EQ(Enum(11), (Names{"sysd1"}));

    SyslogCapture log;
    List list({"kept"});
    EXPECT_EQ(DiskPortEnum(8, &list.p), -1);
    EXPECT_TRUE(log.Contains(R"(disk port type doesn't exist$)"));
    EXPECT_EQ(DiskPortEnum(0, &list.p), -1);
    EXPECT_EQ(DiskPortEnum(1, nullptr), -1);
    EXPECT_TRUE(log.Contains(R"(device name list can not be NULL$)"));
    EXPECT_EQ(list.Items(), (Names{"kept"}));

    // Earlier items stay, and the list comes back sorted.
    ASSERT_EQ(DiskPortEnum(4, &list.p), 0);
    EXPECT_EQ(list.Items(), (Names{"kept", "sdq"}));
    ASSERT_EQ(DiskPortEnum(1, &list.p), 0);
    EXPECT_EQ(list.Items(), (Names{"kept", "sda", "sdb", "sdc", "sdq"}));
}

TEST_F(Enumerations, DeviceKinds) {
    Platform(kMixedPlatform);
    List m2, u2, sata;
    ASSERT_EQ(DiskM2DevEnum(&m2.p), 0);
    EXPECT_EQ(m2.Items(), (Names{"nvc1", "nvme0n1"}));
    ASSERT_EQ(DiskU2NVMeEnum(&u2.p), 0);
    EXPECT_EQ(u2.Items(), Names{});
    ASSERT_EQ(DiskInternalSataEnum(&sata.p), 0);
    EXPECT_EQ(sata.Items(), (Names{"sda", "sdb", "sdc"}));
    List installable;
    ASSERT_EQ(DiskSystemInstallableEnum(&installable.p), 0);
    EXPECT_EQ(installable.Items(), (Names{"sda", "sdb", "sdc"}));
}

TEST_F(Enumerations, WithoutNVMeOrM2Sata) {
    Platform(
        {"usbportcfg=0x30000", "internalportcfg=0x7", "cacheportcfg=0x100", "blockm2sata=yes"});
    List m2, u2;
    ASSERT_EQ(DiskM2DevEnum(&m2.p), 0);
    EXPECT_EQ(m2.Items(), Names{});
    EXPECT_EQ(DiskU2NVMeEnum(&u2.p), -1);
    EXPECT_EQ(Enum(7), (Names{"sdi"}));
}

TEST_F(Enumerations, SystemDisksOfADualHeadBoxByUnitAndIndex) {
    Platform({"usbportcfg=0x30000", "internalportcfg=0x7", "esataportcfg=0x60",
              "support_dual_head=yes"});
    SyslogCapture log;
    List list;
    ASSERT_EQ(DiskSystemInstallableEnum(&list.p), 0);
    // sdfa and sdfb are the unit's first and second disk, sdf its port's
    // letter (6); sdga and sdgb are in no unit's list (index 0), and tie.
    EXPECT_EQ(list.Items(), (Names{"sdfa", "sdfb", "sdf", "sdga", "sdgb"}));
    EXPECT_TRUE(log.Contains(R"(Failed to compare system disks\.$)"));
    EXPECT_EQ(DiskSystemInstallableEnum(nullptr), -1);
    ExpectInOrder(log.Messages(),
                  {R"(.* device name list can not be NULL\.)", R"(.* Fail to sort system disks)"});
}

TEST_F(Enumerations, GlobAndPortCheck) {
    Platform(kMixedPlatform);
    List list({"kept"});
    List nothing({"/sys/block/zz*", "/sys/block/hd*"});
    ASSERT_EQ(VORNDiskPathGlobAndPortCheck(nothing.p, nullptr, 0, &list.p), 0);
    EXPECT_EQ(list.Items(), (Names{"kept"}));

    List patterns({"/sys/block/sd[ab]*", "/sys/block/vorn*", "/sys/block/nvme*n*"});
    const int types[] = {1, 5};
    ASSERT_EQ(VORNDiskPathGlobAndPortCheck(patterns.p, types, 2, &list.p), 0);
    EXPECT_EQ(list.Items(), (Names{"kept", "sda", "sdb", "vornboot"}));

    SyslogCapture log;
    EXPECT_EQ(VORNDiskPathGlobAndPortCheck(patterns.p, types, 0, &list.p), -1);
    EXPECT_EQ(VORNDiskPathGlobAndPortCheck(patterns.p, nullptr, 1, &list.p), -1);
    EXPECT_EQ(VORNDiskPathGlobAndPortCheck(nullptr, nullptr, 0, &list.p), -1);
    SZ_LIST *none = nullptr;
    EXPECT_EQ(VORNDiskPathGlobAndPortCheck(patterns.p, nullptr, 0, &none), -1);
    EXPECT_EQ(CountMatching(log.Messages(), R"(.* Bad parameter)"), 4u);
}

}  // namespace
