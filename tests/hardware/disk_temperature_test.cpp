#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vornhw/disk_cache.h>
#include <vornhw/disk_info.h>
#include <vornhw/disk_status.h>

#include "appliance.h"
#include "fake_drive.h"
#include "hardware_box.h"
#include "log_match.h"
#include "scsi_tools.h"
#include "syslog_capture.h"

using namespace vorn::test;

namespace {

// Platform settings, replaced as a whole by the tests; a key left out of the text is therefore
// unset for the next process that reads it.
constexpr char kDefaults[] = "/etc.defaults/vorninfo.conf";

// The expected sg_raw command, compared word for word. The sixteen hex words after the device are
// a SCSI ATA PASS-THROUGH command that carries READ LOG EXT (2f) for one sector (01) of log e0,
// and "-r 512" asks for that sector's length. The device is part of the list, so it fits only
// tests that ask about /dev/sda.
const std::vector<std::string> kSctArgv = {"/usr/vorn/bin/sg_raw",
                                           "-r",
                                           "512",
                                           "/dev/sda",
                                           "85",
                                           "08",
                                           "0e",
                                           "00",
                                           "00",
                                           "00",
                                           "01",
                                           "00",
                                           "e0",
                                           "00",
                                           "00",
                                           "00",
                                           "00",
                                           "00",
                                           "2f",
                                           "00"};

}  // namespace

// The cached support number is a gate: when it is 0 or absent the result is -1 and the tool is not
// started. Past the gate the byte is accepted from 0 to 100, so 0 is a real temperature and
// failure has to be -1. 101 is refused although the tool succeeded.
TEST(DiskSctTemperatureGet, ByteTwoHundredOfTheStatusLog) {
    const struct {
        const char *name;
        const char *support;  // the cached "sct_cmd_support"; null: none
        int temperature;      // byte 200
        int status;           // of the tool
        int result;
        // Whether the tool must have run. It tells a -1 from the gate apart from a -1 after a
        // failed or implausible answer.
        bool asked;
    } cases[] = {
        {"40 degrees", "1\n", 40, 0, 40, true},         {"0 degrees", "1", 0, 0, 0, true},
        {"100 degrees", "1", 100, 0, 100, true},        {"above 100", "1", 101, 0, -1, true},
        {"tool fails", "1", 40, 1, -1, true},           {"not supported", "0\n", 40, 0, -1, false},
        {"support unknown", nullptr, 40, 0, -1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The cache entry outlives a loop round, so a case without one has to remove what the case
        // before it wrote.
        if (c.support)
            HardwareBox::DiskAttr("sda", "sct_cmd_support", c.support);
        else
            HardwareBox::DiskAttrRemove("sda", "sct_cmd_support");
        // Made anew in each round, so the calls compared below belong to this case alone.
        StandIn tool = SgRawSctStatus(c.temperature, c.status);
        EXPECT_EQ(DiskSctTemperatureGet("/dev/sda"), c.result);
        if (c.asked)
            EXPECT_EQ(tool.Calls(), (std::vector<std::vector<std::string>>{kSctArgv}));
        else
            EXPECT_TRUE(tool.Calls().empty());
    }
}

// The reader works on the text of the hex dump. Byte 200 is 0xC8, which is the ninth byte of the
// line that starts at 0xC0, so both a missing line and a line with fewer than nine bytes must give
// -1.
TEST(DiskSctTemperatureGet, ADumpWithoutTheLineOrATool) {
    HardwareBox::DiskAttr("sda", "sct_cmd_support", "1");
    // 0xB0 bytes end with the dump line at 0xA0, so no line for 0xC0 is printed.
    const uint8_t shortLog[0xB0] = {};
    {
        StandIn tool("/usr/vorn/bin/sg_raw", SgRawDump(shortLog));
        EXPECT_EQ(DiskSctTemperatureGet("/dev/sda"), -1);
    }
    {
        // The line at 0xC0 ends before byte 200.
        StandIn tool("/usr/vorn/bin/sg_raw", " b0  00 00\n c0  01 02 03 04 05 06 07 08\n");
        EXPECT_EQ(DiskSctTemperatureGet("/dev/sda"), -1);
    }
    {
        // Nine bytes are enough: the last one, 2a, is 42. The lines before 0xC0 and the rest of
        // this one are not required.
        StandIn tool("/usr/vorn/bin/sg_raw", " c0  01 02 03 04 05 06 07 08 2a\n");
        EXPECT_EQ(DiskSctTemperatureGet("/dev/sda"), 42);
    }
    RemoveTree("/usr/vorn/bin/sg_raw");
    EXPECT_EQ(DiskSctTemperatureGet("/dev/sda"), -1);  // the child cannot run it
    // Clears the code left by the failures above, so the one read below can come only from the
    // null device.
    VLIBCErrSet(ERR_NONE, "", 0);
    EXPECT_EQ(DiskSctTemperatureGet(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

// The number in the cache is returned as it stands (7 stays 7, it is not reduced to 1). A result
// of 0 has several meanings, and the error code separates them: none for a cached 0, ERR_READ for
// text that is no number or is empty, ERR_OPEN for no entry or a device name without "/dev/".
TEST(DiskSctCmdSupportGet, TheCachedNumber) {
    const struct {
        const char *device;
        const char *content;  // null: no file
        int result;
        uint32_t error;  // ERR_NONE: none recorded
    } cases[] = {
        {"/dev/sda", "1\n", 1, ERR_NONE}, {"/dev/sda", "7", 7, ERR_NONE},
        {"/dev/sda", "0\n", 0, ERR_NONE}, {"/dev/sda", "yes\n", 0, ERR_READ},
        {"/dev/sda", "", 0, ERR_READ},    {"/dev/sda", nullptr, 0, ERR_OPEN},
        {"sda", "1\n", 0, ERR_OPEN},  // no "/dev/": no name
    };
    for (const auto &c : cases) {
        // A std::string cannot be built from a null pointer, so the case without a file gets a
        // printable word.
        SCOPED_TRACE(std::string(c.device) + " " + (c.content ? c.content : "(none)"));
        if (c.content)
            HardwareBox::DiskAttr("sda", "sct_cmd_support", c.content);
        else
            HardwareBox::DiskAttrRemove("sda", "sct_cmd_support");
        // A successful call is expected to record nothing, which can be seen only if the code is
        // cleared before each case.
        VLIBCErrSet(ERR_NONE, "", 0);
        EXPECT_EQ(DiskSctCmdSupportGet(c.device), c.result);
        EXPECT_EQ(VLIBCErrGet(), c.error);
    }
    EXPECT_EQ(DiskSctCmdSupportGet(nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

// The same disk sda gives 1 or 0 depending on the platform: a model that supports SAS, or the
// virtual platform, makes the answer 0 although the disk sits on an AHCI controller.
TEST(DiskIsSataDisk, ByProtocolAndSasSupport) {
    HardwareBox box;
    const PciNode root = box.PciRoot();
    box.SataDisk("sda", root.Child("0000:00:17.0", kPciAhci), 1);
    box.NvmeDisk("nvme0n1", root.Child("0000:00:1d.0", kPciNvme));
    const struct {
        const char *name;
        std::string platform;
        const char *device;
        int result;
    } cases[] = {
        {"ATA disk", "supportnvme=yes\n", "/dev/sda", 1},
        {"ATA disk on a SAS model", "supportnvme=yes\nsupportsas=yes\n", "/dev/sda", 0},
        {"NVMe disk", "supportnvme=yes\n", "/dev/nvme0n1", 0},
        {"virtual platform", "vornbios=vgx64\n", "/dev/sda", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The platform flags are read once per process.
        WriteFile(kDefaults, c.platform);
        // The settings are written before the child starts, so it reads this case's flags. The
        // answer comes back as the child's result.
        ChildProcess child([&](ChildProcess &) { return DiskIsSataDisk(c.device); });
        EXPECT_EQ(child.Wait(), c.result);
    }
    EXPECT_EQ(DiskIsSataDisk(nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

// --- the temperature's sources ------------------------------------------------

namespace {

// Selects how the fixture presents the disk. The SAS kind is no separate hardware entry: it is sda
// again, on a platform whose disks are asked through SCSI.
enum class Disk { kAta, kSas, kNvme };

// One disk and what reading its temperature must lead to. The defaults describe a running ATA disk
// with no SCT support, no attributes and the debug feature off, so a case names just what differs.
// Designated initialisers must follow the declaration order, so moving a field here breaks the
// table below.
struct TemperatureCase {
    const char *label;
    Disk disk = Disk::kAta;
    bool running = true;
    bool erasing = false;
    const char *debugTemp = nullptr;    // the status-debug "temp"; null: feature off
    int sct = -1;                       // byte 200 of the SCT status log; -1: no SCT support
    int sctStatus = 0;                  // sg_raw's exit status
    std::vector<SmartAttr> smart = {};  // the ATA drive's attributes
    Bytes sasPage = {};                 // the SAS drive's LOG SENSE page 0x0D
    int nvmeCelsius = 0;
    // Has no default. A case that omits it would expect 0, which is also a genuine outcome, so
    // every case should state it.
    int result;
    std::vector<std::string> asked;  // the sources, in the order asked
    const char *line = nullptr;      // a line logged
};

// Builds a LOG SENSE reply of 16 bytes: a 4-byte header, whose byte 3 holds the remaining length
// of 12, and then the first parameter, whose temperature is at byte 9. SasPage(0x0D, 37) reads as
// 37 degrees; another page code in byte 0 must be refused even though the rest is well formed.
Bytes SasPage(uint8_t code, uint8_t byte9) {
    Bytes page(16, 0);
    page[0] = code;
    page[3] = 12;
    page[9] = byte9;
    return page;
}

// The cases show the order of precedence. A stopped or erasing disk gives -1 without a request.
// The debug value comes next: 45 is returned though SCT would say 40 and attribute 194 says 30.
// After that an ATA disk tries SCT and falls back to SMART, so an SCT byte of 101 ends in 30.
// SMART prefers 194 to 190 and takes just the first raw byte: {0x28, 0, 0x14, 0, 0x32, 0} is 40. A
// debug value of 250 becomes 0, not -1, and so does a SMART value of 201, while 200 passes.
const TemperatureCase kTemperatureCases[] = {
    {.label = "not_running", .running = false, .debugTemp = "45", .result = -1, .asked = {}},
    {.label = "being_erased", .erasing = true, .debugTemp = "45", .result = -1, .asked = {}},
    {.label = "debug_temp",
     .debugTemp = "45",
     .sct = 40,
     .smart = {{194, {30, 0, 0, 0, 0, 0}}},
     .result = 45,
     .asked = {"identity"}},
    {.label = "debug_temp_too_high", .debugTemp = "250", .result = 0, .asked = {"identity"}},
    {.label = "debug_temp_not_a_number",
     .debugTemp = "hot",
     .smart = {{194, {30, 0, 0, 0, 0, 0}}},
     .result = 0,  // no digits: found, 0
     .asked = {"identity"}},
    {.label = "sct",
     .sct = 40,
     .smart = {{194, {30, 0, 0, 0, 0, 0}}},
     .result = 40,
     .asked = {"sct"}},
    {.label = "sct_above_100",
     .sct = 101,
     .smart = {{194, {30, 0, 0, 0, 0, 0}}},
     .result = 30,
     .asked = {"sct", "smart"}},
    {.label = "sct_tool_fails",
     .sct = 40,
     .sctStatus = 1,
     .smart = {{194, {30, 0, 0, 0, 0, 0}}},
     .result = 30,
     .asked = {"sct", "smart"}},
    {.label = "sas_cold",
     .disk = Disk::kSas,
     .sasPage = SasPage(0x0D, 0),
     .result = 0,
     .asked = {"sas"}},
    {.label = "sas_warm",
     .disk = Disk::kSas,
     .sasPage = SasPage(0x0D, 37),
     .result = 37,
     .asked = {"sas"}},
    {.label = "sas_other_page",
     .disk = Disk::kSas,
     .sasPage = SasPage(0x2F, 0),
     .result = -1,
     .asked = {"sas"},
     .line = R"(^disk/disk_temperature_get\.cpp:\d+ Invaild SMART log page: 2f$)"},
    {.label = "nvme", .disk = Disk::kNvme, .nvmeCelsius = 44, .result = 44, .asked = {"nvme"}},
    {.label = "smart_194",
     .smart = {{190, {50, 0, 0, 0, 0, 0}}, {194, {0x28, 0, 0x14, 0, 0x32, 0}}},
     .result = 40,
     .asked = {"smart"}},
    {.label = "smart_190_without_194",
     .smart = {{190, {50, 0, 0, 0, 0, 0}}},
     .result = 50,
     .asked = {"smart"}},
    {.label = "smart_without_either",
     .smart = {{9, {1, 2, 0, 0, 0, 0}}},
     .result = -1,
     .asked = {"smart"}},
    {.label = "smart_201", .smart = {{194, {201, 0, 0, 0, 0, 0}}}, .result = 0, .asked = {"smart"}},
    {.label = "smart_200",
     .smart = {{194, {200, 0, 0, 0, 0, 0}}},
     .result = 200,
     .asked = {"smart"}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TemperatureCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const TemperatureCase &c, std::ostream *os) {
    *os << c.label;
}

// What a request of the library asked the drive.
std::string SourceOf(const std::string &text) {
    // ATA command b0 with feature d0 is SMART READ DATA.
    if (text.starts_with("HDIO_DRIVE_CMD b0 00 d0"))
        return "smart";
    // The serial can be fetched by the identity ioctl, by IDENTIFY DEVICE (ec) or by a SCSI
    // INQUIRY (12). All three count as one source, so a case need not know which path the library
    // took.
    if (text.starts_with("HDIO_GET_IDENTITY") || text.starts_with("HDIO_DRIVE_CMD ec") ||
        text.starts_with("SG_IO S cdb 12"))
        return "identity";
    // SCSI operation 4d is LOG SENSE.
    if (text.starts_with("SG_IO S cdb 4d"))
        return "sas";
    // An unknown request keeps its own text. It then appears in the list of sources and fails the
    // comparison instead of going unnoticed.
    return text;
}

class Temperature : public ::testing::TestWithParam<TemperatureCase> {
  protected:
    // Everything the library reads has to exist before the test body calls it, and the platform
    // text is put together first because the disk kind and the debug feature both add keys to it.
    void SetUp() override {
        const TemperatureCase &c = GetParam();
        std::string platform = "supportnvme=yes\n";
        if (c.disk == Disk::kSas)
            platform += "vornbios=vgx64\n";  // every disk of the virtual edition speaks SCSI
        // The key is written only for cases with a debug value; the others check the path with the
        // feature off, where the serial is not requested.
        if (c.debugTemp)
            platform += "support_disk_status_debug=yes\n";
        WriteFile(kDefaults, platform);
        const PciNode root = box_.PciRoot();
        if (c.disk == Disk::kNvme) {
            device_ = "/dev/nvme0n1";
            box_.NvmeDisk("nvme0n1", root.Child("0000:00:1d.0", kPciNvme));
        } else {
            device_ = "/dev/sda";
            box_.SataDisk("sda", root.Child("0000:00:17.0", kPciAhci), 1)
                .State(c.running ? "running" : "offline");
        }
        // The serial "WD-WX12" given to the ATA drive is the section name used in the debug file
        // below; change both together or the override is no longer found.
        Drive drive = c.disk == Disk::kSas ? SasDrive("SAS-0001", "0001")
                                           : AtaDrive(AtaIdentity("WD-WX12", "82.00A82"));
        drive.values = SmartSector(c.smart);
        // Stored under 0x0D whatever the page says of itself. In "sas_other_page" the drive thus
        // answers a request for 0x0D with a page marked 0x2F.
        if (c.disk == Disk::kSas)
            drive.logPages[0x0D] = c.sasPage;
        // An NVMe disk gets no fake drive, since its temperature comes from the nvme tool.
        if (c.disk != Disk::kNvme)
            drives_.Add(device_, drive);
        // The entry names this test's own process, which is certain to be alive while the
        // temperature is read.
        if (c.erasing)
            WriteFile(SZF_DISK_ERASING_PID, device_ + "=" + std::to_string(getpid()) + "\n");
        // The first section holds a wrong temperature. A reader that ignored section names would
        // return 12 instead of the value of the drive's own section.
        if (c.debugTemp)
            WriteFile(SZF_DISK_STATUS_DEBUG,
                      std::string("[OTHER]\ntemp=12\n[WD-WX12]\ntemp=") + c.debugTemp + "\n");
        // With -1 no cache entry is written, so the support check fails and sg_raw must stay
        // unused.
        if (c.sct >= 0)
            HardwareBox::DiskAttr("sda", "sct_cmd_support", "1\n");
        Bytes log(512, 0);
        // The NVMe SMART log holds the temperature in kelvin, low byte first, at bytes 1 and 2. 44
        // degrees become 317, or 0x013d, stored as 3d 01; the library has to subtract 273 again.
        const int kelvin = c.nvmeCelsius + 273;
        log[1] = static_cast<uint8_t>(kelvin & 0xff);
        log[2] = static_cast<uint8_t>(kelvin >> 8);
        WriteFile("/run/nvme-fixture/smart-log", std::string(log.begin(), log.end()));
    }

    // The sources asked, in the order the reader asks them.
    std::vector<std::string> Asked() const {
        // A set, because the drive may be asked the same thing more than once and the cases list a
        // source once.
        std::set<std::string> drive;
        for (const std::string &text : drives_.Texts())
            drive.insert(SourceOf(text));
        std::vector<std::string> asked;
        // The result follows this fixed list, so the "asked" lists of the cases must be written in
        // the same order. It shows which sources were used, not the moment of each request.
        for (const char *source : {"identity", "sct", "sas", "nvme", "smart"}) {
            const bool tool = (std::string(source) == "sct" && !sgRaw_.Calls().empty()) ||
                              (std::string(source) == "nvme" && !nvme_.Calls().empty());
            // erase returns 1 when the source was present and also takes it out, so whatever
            // remains in the set after the loop was not expected.
            if (tool || drive.erase(source))
                asked.push_back(source);
        }
        asked.insert(asked.end(), drive.begin(), drive.end());  // anything else
        return asked;
    }

    HardwareBox box_;
    FakeDrives drives_;
    std::string device_;
    // Installed for every case, including those without SCT, so that an unwanted run is recorded.
    // GetParam() already works here because GoogleTest sets the parameter before it constructs the
    // fixture.
    StandIn sgRaw_ = SgRawSctStatus(GetParam().sct, GetParam().sctStatus);
    // Answers only the "smart-log" subcommand, with the file that SetUp wrote; for another
    // subcommand it prints nothing.
    StandIn nvme_{"/usr/sbin/nvme", "", 0,
                  "case \"$1\" in smart-log) cat /run/nvme-fixture/smart-log ;; esac"};
};

}  // namespace

// Checks the value together with the sources. The value alone could not show that a later source
// was left alone once an earlier one had answered.
TEST_P(Temperature, TheFirstSourceThatAnswers) {
    const TemperatureCase &c = GetParam();
    SyslogCapture log;
    EXPECT_EQ(DiskTemperatureGet(device_.c_str()), c.result);
    EXPECT_EQ(Asked(), c.asked) << Joined(drives_.Texts());
    if (!sgRaw_.Calls().empty()) {
        std::vector<std::string> argv = kSctArgv;
        EXPECT_EQ(sgRaw_.Calls(), (std::vector<std::vector<std::string>>{argv}));
    }
    if (c.line) {
        EXPECT_TRUE(log.Contains(c.line)) << Joined(log.Messages());
    }
}

// The label becomes part of the test name, so labels must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Sources, Temperature, ::testing::ValuesIn(kTemperatureCases),
                         [](const auto &info) { return std::string(info.param.label); });

// A node that does not answer, a missing node and a null device all give -1, so a caller cannot
// mistake a failure for 0 degrees.
TEST(DiskTemperatureGet, FailuresOfTheDriveAreNoTemperature) {
    WriteFile(kDefaults, "supportnvme=yes\n");
    HardwareBox box;
    box.SataDisk("sda", box.PciRoot().Child("0000:00:17.0", kPciAhci), 1);
    SyslogCapture log;
    {
        // No drive answers at the node.
        FakeDrives drives;
        // An ordinary empty file can be opened but answers no drive request, so the failure comes
        // from the read and not from the open.
        WriteFile("/dev/sda", "");
        EXPECT_EQ(DiskTemperatureGet("/dev/sda"), -1);
        EXPECT_TRUE(
            log.Contains(R"(^disk/disk_temperature_get\.cpp:\d+ read value /dev/sda fail$)"))
            << Joined(log.Messages());
    }
    RemoveTree("/dev/sda");
    EXPECT_EQ(DiskTemperatureGet("/dev/sda"), -1);
    EXPECT_EQ(DiskTemperatureGet(nullptr), -1);
}

// Two failures with the same result are told apart by their log lines: a request that fails on an
// open device, and a device that cannot be opened.
TEST(DiskTemperatureGet, TheSasPageThatCannotBeRead) {
    WriteFile(kDefaults, "vornbios=vgx64\n");
    HardwareBox box;
    box.SataDisk("sda", box.PciRoot().Child("0000:00:17.0", kPciAhci), 1);
    FakeDrives drives;
    drives.Add("/dev/sda", SasDrive("SAS-0001", "0001"));
    // 0x2285 is the Linux SG_IO ioctl, the one that carries SCSI commands.
    drives.FailRequest("/dev/sda", 0x2285, EIO);
    SyslogCapture log;
    EXPECT_EQ(DiskTemperatureGet("/dev/sda"), -1);
    EXPECT_TRUE(log.Contains(
        R"(^disk/disk_temperature_get\.cpp:\d+ sas_command_interface get temp failed\.$)"));
    RemoveTree("/dev/sda");
    EXPECT_EQ(DiskTemperatureGet("/dev/sda"), -1);
    EXPECT_TRUE(log.Contains(R"(^disk/disk_temperature_get\.cpp:\d+ open /dev/sda failed\.$)"));
}

// --- SCT support ----------------------------------------------------------------

namespace {

// sda: an ATA disk whose model the action description may name.
class SctSupport : public ::testing::Test {
  protected:
    // Sets up a disk that nothing disables. The platform text lacks "support_sct_cmd", so a test
    // that wants detection has to write the settings again.
    void SetUp() override {
        box_.SataDisk("sda", box_.PciRoot().Child("0000:00:17.0", kPciAhci), 1)
            .Model("WDC WD40EFRX-68N32N0");
        drives_.Add("/dev/sda", AtaDrive(AtaIdentity("WD-WX12", "82.00A82")));
        WriteFile("/etc.defaults/VERSION", "buildnumber=\"25556\"\n");
        WriteFile(kDefaults, "internalportcfg=0x1\nusbportcfg=0x10\n");
        Description(kOtherModels);
    }

    // The pattern "^ST" does not match the model "WDC WD40EFRX-68N32N0", so this SCT_OFF must have
    // no effect on sda.
    static constexpr char kOtherModels[] = "<disk model=\"^ST\">SCT_OFF</disk>";

    static void Description(const std::string &body) {
        WriteFile("/var/lib/diskaction/diskaction.xml",
                  "<disk_control>" + body + "</disk_control>\n");
    }

    HardwareBox box_;
    FakeDrives drives_;
};

}  // namespace

// Support is bit 0 of the word: 0x003d has it set and 0x003c does not. The settings, the SAS flag
// and the action description are consulted first, and a refusal by any of them means the identify
// tool is not run. The refused cases carry 0x0001, so their 0 cannot come from the word itself.
// "sct_off" in lower case counts, and "WD40EFRX" matches inside the model name.
TEST_F(SctSupport, Word206OfTheIdentifyBlock) {
    const struct {
        const char *name;
        std::string platform;
        const char *description;  // null: the fixture's
        uint16_t word206;
        int result;
        bool asked;
    } cases[] = {
        {"bit 0 set", "support_sct_cmd=yes\n", nullptr, 0x003d, 1, true},
        {"bit 0 clear", "support_sct_cmd=yes\n", nullptr, 0x003c, 0, true},
        {"key not yes", "support_sct_cmd=no\n", nullptr, 0x0001, 0, false},
        {"no key", "", nullptr, 0x0001, 0, false},
        {"SCT_OFF for the model", "support_sct_cmd=yes\n",
         "<disk model=\"WD40EFRX\">sct_off</disk>", 0x0001, 0, false},
        {"other actions for the model", "support_sct_cmd=yes\n",
         "<disk model=\"WD40EFRX\">TRIM_OFF</disk>", 0x0001, 1, true},
        {"a SAS model", "support_sct_cmd=yes\nsupportsas=yes\n", nullptr, 0x0001, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Description(c.description ? c.description : kOtherModels);
        // The write replaces the whole file, so the port keys of the fixture are repeated here.
        WriteFile(kDefaults, "internalportcfg=0x1\nusbportcfg=0x10\n" + c.platform);
        StandIn tool = SgSatIdentify(c.word206);
        // The SAS flag is read once per process.
        ChildProcess child([&](ChildProcess &) { return DiskSctCmdSupportDetect("/dev/sda"); });
        EXPECT_EQ(child.Wait(), c.result);
        if (c.asked)
            EXPECT_EQ(tool.Calls(), (std::vector<std::vector<std::string>>{
                                        {"/usr/vorn/bin/sg_sat_identify", "/dev/sda"}}));
        else
            EXPECT_TRUE(tool.Calls().empty());
    }
    EXPECT_EQ(DiskSctCmdSupportDetect(nullptr), 0);
}

// The SCT_OFF of the matching model counts although the "ALL" entry lists another action, and
// NCQ_OFF alone does not disable SCT.
TEST_F(SctSupport, ActionDisabledByTheDescription) {
    Description("<disk model=\"WD40\">SCT_OFF</disk><disk model=\"ALL\">NCQ_OFF</disk>");
    EXPECT_EQ(DiskSctCmdActionDisabled("/dev/sda"), 1);
    Description("<disk model=\"ALL\">NCQ_OFF</disk>");
    EXPECT_EQ(DiskSctCmdActionDisabled("/dev/sda"), 0);
    SyslogCapture log;
    RemoveTree("/var/lib/diskaction/diskaction.xml");
    // Without a description nothing is disabled: the answer is 0, and the log line is the only
    // sign of the failure.
    EXPECT_EQ(DiskSctCmdActionDisabled("/dev/sda"), 0);
    EXPECT_TRUE(log.Contains(
        R"(^disk/disk_sct_cmd_support\.cpp:\d+ Failed to get disk configure action\.$)"));
    EXPECT_EQ(DiskSctCmdActionDisabled(nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

// --- status debug ------------------------------------------------------------------

namespace {

// sda reports the serial "WD-WX12 3456", which the sections name as
// "WD-WX12_3456".
class StatusDebug : public ::testing::Test {
  protected:
    // The serial is padded with blanks on both sides. The library has to trim those and turn the
    // inner blank into an underscore to reach the section name.
    void SetUp() override {
        WriteFile(kDefaults, "support_disk_status_debug=yes\n");
        box_.SataDisk("sda", box_.PciRoot().Child("0000:00:17.0", kPciAhci), 1);
        drives_.Add("/dev/sda", AtaDrive(AtaIdentity("  WD-WX12 3456  ", "82.00A82")));
    }

    // Puts the lines between two decoys: one section is the serial cut at its blank, the other has
    // one more digit. A lookup by part of the name would pick up their values. The lines must end
    // with a newline, because the next section header follows directly.
    static void Section(const std::string &lines) {
        WriteFile(SZF_DISK_STATUS_DEBUG,
                  "[WD-WX12]\nsmart_test=aborted\ncrit=0x2\nunc=3\n"
                  "[WD-WX12_3456]\n" +
                      lines + "[WD-WX12_34567]\nsmart_test=none\nunc=9\n");
    }

    HardwareBox box_;
    FakeDrives drives_;
};

}  // namespace

TEST_F(StatusDebug, TheSectionOfTheDrivesSerial) {
    Section("adv_code=ADV 17\nunc=12\n");
    char buf[128] = {};
    EXPECT_EQ(DiskStatusDebugGet("/dev/sda", "adv_code", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "ADV 17");
    // Room for three characters and the terminator: a longer value is cut to "ADV" and still
    // counts as found.
    char small[4] = {};
    EXPECT_EQ(DiskStatusDebugAdvCodeGet("/dev/sda", small, sizeof small), 1);
    EXPECT_STREQ(small, "ADV");
    // "crit" exists only in the shorter decoy section, so finding it would mean the wrong section
    // was read.
    EXPECT_EQ(DiskStatusDebugGet("/dev/sda", "crit", buf, sizeof buf), 0);
    int value = -7;
    EXPECT_EQ(DiskStatusDebugUncGet("/dev/sda", &value), 1);
    EXPECT_EQ(value, 12);
    // A serial without a section.
    drives_.At("/dev/sda").identify = AtaIdentity("NOSECTION", "82.00A82");
    // The serial is asked again on each call. A remembered one would still find 12 here.
    EXPECT_EQ(DiskStatusDebugUncGet("/dev/sda", &value), 0);
}

// The number readers leave the output alone when they return 0, for an absent key or a value out
// of range, but store 0 and return 1 for text without digits. The smart_test reader differs: an
// unknown word returns 0 and also stores 0, and its words are case-sensitive. "crit" is
// hexadecimal with or without "0x", so 1f is 31. 4294967296 is 2^32, which would turn into 0 if it
// were cut to 32 bits.
TEST_F(StatusDebug, TypedValues) {
    const struct {
        const char *line;
        int (*reader)(const char *, int *);
        int result, value;
    } cases[] = {
        {"smart_test=completed", DiskStatusDebugSmartTestGet, 1, 1},
        {"smart_test=aborted", DiskStatusDebugSmartTestGet, 1, 2},
        {"smart_test=interrupted", DiskStatusDebugSmartTestGet, 1, 3},
        {"smart_test=damage", DiskStatusDebugSmartTestGet, 1, 4},
        {"smart_test=none", DiskStatusDebugSmartTestGet, 1, 6},
        {"smart_test=Completed", DiskStatusDebugSmartTestGet, 0, 0},
        {"smart_test=passed", DiskStatusDebugSmartTestGet, 0, 0},
        {"crit=0x1f", DiskStatusDebugCritGet, 1, 31},
        {"crit=1f", DiskStatusDebugCritGet, 1, 31},
        {"crit=zz", DiskStatusDebugCritGet, 1, 0},  // no digits: found, 0
        {"unc=42", DiskStatusDebugUncGet, 1, 42},
        {"unc=-3", DiskStatusDebugUncGet, 1, -3},
        {"life=7 days", DiskStatusDebugLifeGet, 1, 7},
        {"life=many", DiskStatusDebugLifeGet, 1, 0},
        {"temp=41", DiskStatusDebugTempGet, 1, 41},
        {"temp=99999999999999999999", DiskStatusDebugTempGet, 0, -5},  // out of range
        {"temp=4294967296", DiskStatusDebugTempGet, 0, -5},            // beyond an int
        {"perc_used=80", DiskStatusDebugPercUsedGet, 1, 80},
        {"unc_other=1", DiskStatusDebugUncGet, 0, -5},  // the key is absent
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        Section(std::string(c.line) + "\n");
        // No case expects -5 to be written, so finding it afterwards proves the output was not
        // touched.
        int value = -5;
        EXPECT_EQ(c.reader("/dev/sda", &value), c.result);
        EXPECT_EQ(value, c.value);
    }
}

// Records are separated by semicolons and their fields by commas, and the leading "#" is not part
// of the first field. In the 40-digit case the first 31 digits are kept and the rest dropped
// without disturbing the name that follows.
TEST_F(StatusDebug, SmartInfoRecords) {
    using Record = std::vector<std::string>;
    const struct {
        const char *value;
        std::vector<Record> records;
    } cases[] = {
        {"#1, Raw_Read_Error_Rate, 100, 0;#194, Temperature_Celsius, 60, 40",
         {{"1", "Raw_Read_Error_Rate", "100", "0"}, {"194", "Temperature_Celsius", "60", "40"}}},
        {";", {}},
        {";;;", {}},
        // Separators before, between and after pieces are skipped.
        {";#5, Reallocated, 1, 2;;#9, Hours, 3, 4;",
         {{"5", "Reallocated", "1", "2"}, {"9", "Hours", "3", "4"}}},
        // A piece with fewer fields repeats the earlier piece's values.
        {"#5, Reallocated, 1, 2;#9, Hours",
         {{"5", "Reallocated", "1", "2"}, {"9", "Hours", "1", "2"}}},
        {"#5, Reallocated, 1, 2;no hash",
         {{"5", "Reallocated", "1", "2"}, {"5", "Reallocated", "1", "2"}}},
        // Fields are bounded to 31 characters.
        {"#1234567890123456789012345678901234567890, name, 1, 2",
         {{"1234567890123456789012345678901", "name", "1", "2"}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        Section(std::string("smart_info=") + c.value + "\n");
        // An invalid pointer on purpose: for ";" the call succeeds with no records and must set
        // the list to null itself.
        DISK_STATUS_DEBUG_SMART_INFO *list = reinterpret_cast<DISK_STATUS_DEBUG_SMART_INFO *>(1);
        // Must be an ASSERT: after a failed call the loop below could follow the invalid pointer.
        ASSERT_EQ(DiskStatusDebugSmartInfoGet("/dev/sda", &list), 1);
        std::vector<Record> got;
        for (const DISK_STATUS_DEBUG_SMART_INFO *r = list; r; r = r->next) {
            EXPECT_EQ(r->unused0, nullptr);
            EXPECT_EQ(r->unused4, nullptr);
            got.push_back({r->fieldA, r->fieldB, r->fieldC, r->fieldD});
        }
        EXPECT_EQ(got, c.records);
        // The caller owns the list. The fields were copied into strings above, so the comparison
        // does not depend on it, and an empty list is released the same way.
        DiskStatusDebugSmartInfoFree(list);
    }
    Section("unc=1\n");
    DISK_STATUS_DEBUG_SMART_INFO *list = nullptr;
    EXPECT_EQ(DiskStatusDebugSmartInfoGet("/dev/sda", &list), 0);
    EXPECT_EQ(list, nullptr);
    DiskStatusDebugSmartInfoFree(nullptr);
}

// Off, the file is not read and the drive is not asked for its serial; a
// file that is not root's own overrides nothing.
TEST_F(StatusDebug, TheFeatureOffOrAFileOfAnotherUser) {
    Section("temp=45\n");
    WriteFile(kDefaults, "support_disk_status_debug=no\n");
    // Asked in a child, so that a flag the library keeps in memory stays there and cannot hide the
    // "yes" written below.
    ChildProcess off([](ChildProcess &) {
        int value = -5;
        return DiskStatusDebugTempGet("/dev/sda", &value) == 0 && value == -5 ? 0 : 1;
    });
    EXPECT_EQ(off.Wait(), 0);
    WriteFile(kDefaults, "support_disk_status_debug=yes\n");
    int value = -5;
    // The same file works while root owns it, so the 0 after the chown is due to the owner alone.
    ASSERT_EQ(DiskStatusDebugTempGet("/dev/sda", &value), 1);
    EXPECT_EQ(value, 45);
    drives_.Clear();
    ASSERT_EQ(chown(SZF_DISK_STATUS_DEBUG, 1000, 1000), 0);
    value = -5;
    EXPECT_EQ(DiskStatusDebugTempGet("/dev/sda", &value), 0);
    EXPECT_EQ(value, -5);
    // The file's owner is examined before the drive is asked for its serial, so a refused file
    // causes no request.
    EXPECT_TRUE(drives_.Texts().empty());
}

// -1 means the question could not be answered, unlike 0, which means there is no override. The
// calls run while the table is built, before the loop compares their results.
TEST_F(StatusDebug, Errors) {
    Section("temp=45\n");
    char buf[8];
    int value = 0;
    const struct {
        const char *name;
        int result;
    } cases[] = {
        {"device", DiskStatusDebugGet(nullptr, "temp", buf, sizeof buf)},
        {"key", DiskStatusDebugGet("/dev/sda", nullptr, buf, sizeof buf)},
        {"buffer", DiskStatusDebugGet("/dev/sda", "temp", nullptr, 8)},
        {"size", DiskStatusDebugGet("/dev/sda", "temp", buf, 0)},
        {"typed output", DiskStatusDebugTempGet("/dev/sda", nullptr)},
        {"typed device", DiskStatusDebugCritGet(nullptr, &value)},
        {"text size", DiskStatusDebugAdvCodeGet("/dev/sda", buf, -1)},
        {"smart_test output", DiskStatusDebugSmartTestGet("/dev/sda", nullptr)},
        {"smart_info output", DiskStatusDebugSmartInfoGet("/dev/sda", nullptr)},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.result, -1) << c.name;
    }
    // Sees the code of the last call in the table; the earlier ones are checked by their result
    // alone.
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    // The drive does not give its serial.
    drives_.Reject("/dev/sda", DriveOp::kIdentify);
    // Both forms of the identify command are refused, so the serial cannot be had by the second
    // when the first fails.
    drives_.Reject("/dev/sda", DriveOp::kIdentifyPacket);
    EXPECT_EQ(DiskStatusDebugTempGet("/dev/sda", &value), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_EXEC);
}
