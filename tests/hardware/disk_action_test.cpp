#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vornhw/disk_action.h>
#include <vornhw/m2.h>

#include "appliance.h"
#include "fake_drive.h"
#include "hardware_box.h"
#include "log_match.h"
#include "m2_cards.h"
#include "syslog_capture.h"

using namespace vorn::test;

namespace {

constexpr char kMain[] = "/var/lib/diskaction/diskaction.xml";

std::string Description(const std::string &root, const std::string &body) {
    return "<?xml version=\"1.0\"?>\n<" + root + ">\n" + body + "</" + root + ">\n";
}

std::string Main(const std::string &body) {
    return Description("disk_control", body);
}

// The parsed entries of a table, the fields that matching reads.
struct Parsed {
    std::string model, firmware, serial, actionName, eunit;
    int internal;
    std::string version, vendor, adaptercard;
    int action;
    std::string extraInfo;
    bool operator==(const Parsed &) const = default;
};

std::vector<Parsed> Entries(const DISK_ACTION_TABLE &table) {
    std::vector<Parsed> out;
    for (int i = 0; i < table.count; ++i) {
        const DISK_ACTION_ENTRY &e = table.entries[i];
        out.push_back({e.model, e.firmware, e.serial, e.actionName, e.eunit, e.internal, e.version,
                       e.vendor, e.adaptercard, e.action, e.extraInfo});
    }
    return out;
}

std::ostream &operator<<(std::ostream &os, const Parsed &p) {
    return os << "{" << p.model << "|" << p.firmware << "|" << p.serial << "|" << p.actionName
              << "|" << p.eunit << "|" << p.internal << "|" << p.version << "|" << p.vendor << "|"
              << p.adaptercard << "|" << p.action << "|" << p.extraInfo << "}";
}

struct TableOwner {
    DISK_ACTION_TABLE table{};
    ~TableOwner() { DiskActionTableFree(&table); }
};

}  // namespace

TEST(DiskActionParse, WordsInAnyCaseGiveTheirCodeAndCanonicalName) {
    const struct {
        const char *word;
        int result, code;
        const char *name;
    } cases[] = {
        {"sct_off", 0, DISK_ACTION_SCT_OFF, "SCT_OFF"},
        {"SCT_OFF", 0, 14, "SCT_OFF"},
        {"Apm_255", 0, 0, "APM_255"},
        {"start_stop", 0, 21, "START_STOP"},
        {"wcache_off_disable", 0, 15, "WCACHE_OFF_DISABLE"},
        {"WCACHE_OFF", 0, 7, "WCACHE_OFF"},
        {"SCT_OFF ", -1, DISK_ACTION_UNKNOWN, ""},
        {"", -1, DISK_ACTION_UNKNOWN, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        int code = -5;
        char name[32] = {};
        EXPECT_EQ(DiskActionParse(c.word, &code, name, sizeof name), c.result);
        EXPECT_EQ(code, c.code);
        EXPECT_STREQ(name, c.name);
    }
}

TEST(DiskActionParse, AnUnknownWordIsADebugLineAndBadArgumentsFail) {
    SyslogCapture log;
    int code = 0;
    char name[4] = {};
    EXPECT_EQ(DiskActionParse("FLY", &code, name, sizeof name), -1);
    EXPECT_EQ(code, DISK_ACTION_UNKNOWN);
    // The canonical name is cut to the caller's buffer.
    EXPECT_EQ(DiskActionParse("dummy", &code, name, sizeof name), 0);
    EXPECT_STREQ(name, "DUM");
    EXPECT_EQ(DiskActionParse(nullptr, &code, name, sizeof name), -1);
    EXPECT_EQ(DiskActionParse("DUMMY", nullptr, name, sizeof name), -1);
    EXPECT_EQ(DiskActionParse("DUMMY", &code, nullptr, 4), -1);
    EXPECT_EQ(DiskActionParse("DUMMY", &code, name, 0), -1);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].priority & LOG_PRIMASK, LOG_DEBUG);
    EXPECT_TRUE(
        log.Contains(R"(^disk/disk_parse_action\.cpp:\d+ No such case in action\. \[FLY\]$)"));
}

TEST(DiskActionXmlParse, ElementsBecomeEntriesInDocumentOrder) {
    WriteFile(kMain,
              Main("  <disk model=\"WD40EFRX\" FirmWare=\"82.00A82\" serial=\"WD-1\" "
                   "eunit=\"RX1217\" INTERNAL=\"no\" version=\"25000-25999\" vendor=\"^WD\" "
                   "adaptercard=\"ON-BOARD\" extra_info=\"15\" colour=\"blue\">ncq_off</disk>\n"
                   // A word outside the table, and no word at all, use no entry.
                   "  <disk model=\"ALL\">FLY</disk>\n"
                   "  <disk model=\"ALL\"/>\n"
                   "  <disk model=\"ALL\"><b>SCT_OFF</b></disk>\n"
                   // Values are cut to 31 characters, then trimmed.
                   "  <disk MODEL=\"   0123456789012345678901234567890123\" "
                   "vendor=\"  Seagate  \" extra_info=\"\">SCT_OFF</disk>\n"
                   "  <disk>dummy</disk>\n"));
    TableOwner t;
    ASSERT_EQ(DiskActionXmlParse(kMain, &t.table, SZF_DISK_ACTION_XPATH, 0), 0);
    const std::vector<Parsed> want = {
        {"WD40EFRX", "82.00A82", "WD-1", "NCQ_OFF", "RX1217", 1, "25000-25999", "^WD", "ON-BOARD",
         DISK_ACTION_NCQ_OFF, "15"},
        {"0123456789012345678901234567", "", "", "SCT_OFF", "", 0, "", "Seagate", "",
         DISK_ACTION_SCT_OFF, ""},
        {"", "", "", "DUMMY", "", 0, "", "", "", DISK_ACTION_DUMMY, ""},
    };
    EXPECT_EQ(Entries(t.table), want);
}

TEST(DiskActionXmlParse, ASecondFileIsAppendedWithItsNewEntriesZeroed) {
    WriteFile(kMain, Main("<disk model=\"A\" extra_info=\"one\">APM_254</disk>\n"
                          "<disk model=\"B\">unknown</disk>\n"));
    WriteFile("/run/custom.xml", Description("disk_control_custom",
                                             "<disk model=\"C\">TRIM_OFF</disk>\n"
                                             "<disk model=\"D\" internal=\"\">DSL_OFF</disk>\n"));
    TableOwner t;
    ASSERT_EQ(DiskActionXmlParse(kMain, &t.table, SZF_DISK_ACTION_XPATH, 0), 0);
    ASSERT_EQ(t.table.count, 1);
    // The skipped element's slot was dirtied only by its own parse; the
    // next file writes over it from a clean entry.
    ASSERT_EQ(DiskActionXmlParse("/run/custom.xml", &t.table, SZF_DISK_ACTION_CUSTOM_XPATH, 1), 0);
    const std::vector<Parsed> want = {
        {"A", "", "", "APM_254", "", 0, "", "", "", 1, "one"},
        {"C", "", "", "TRIM_OFF", "", 0, "", "", "", 16, ""},
        {"D", "", "", "DSL_OFF", "", 1, "", "", "", 18, ""},
    };
    EXPECT_EQ(Entries(t.table), want);
}

TEST(DiskActionXmlParse, MissingMalformedAndEmptyFiles) {
    const struct {
        const char *name;
        const char *content;  // null: no file
        const char *line;     // logged when not optional
    } cases[] = {
        {"missing", nullptr,
         R"(Error: unable to parse file \[/var/lib/diskaction/diskaction\.xml\])"},
        {"malformed", "<disk_control><disk>SCT_OFF</disk>",
         R"(Error: unable to parse file \[/var/lib/diskaction/diskaction\.xml\])"},
        {"no disk element", "<disk_control><drive>SCT_OFF</drive></disk_control>",
         R"(Error: \[/disk_control/disk\] result nodes is 0)"},
        {"other root", "<disk_control_custom><disk>SCT_OFF</disk></disk_control_custom>",
         R"(Error: \[/disk_control/disk\] result nodes is 0)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree(kMain);
        if (c.content)
            WriteFile(kMain, c.content);
        // A table that holds entries of an earlier file.
        WriteFile("/run/first.xml", Main("<disk>TRIM_OFF</disk>"));
        {
            TableOwner t;
            ASSERT_EQ(DiskActionXmlParse("/run/first.xml", &t.table, SZF_DISK_ACTION_XPATH, 0), 0);
            SyslogCapture log;
            EXPECT_EQ(DiskActionXmlParse(kMain, &t.table, SZF_DISK_ACTION_XPATH, 1), 0);
            EXPECT_EQ(t.table.count, 1);
            EXPECT_TRUE(log.Messages().empty()) << Joined(log.Messages());
        }
        TableOwner t;
        ASSERT_EQ(DiskActionXmlParse("/run/first.xml", &t.table, SZF_DISK_ACTION_XPATH, 0), 0);
        SyslogCapture log;
        EXPECT_EQ(DiskActionXmlParse(kMain, &t.table, SZF_DISK_ACTION_XPATH, 0), -1);
        EXPECT_EQ(t.table.entries, nullptr);
        EXPECT_EQ(t.table.count, 0);
        EXPECT_TRUE(log.Contains(std::string(R"(^disk/disk_parse_enum\.cpp:\d+ )") + c.line + "$"))
            << Joined(log.Messages());
    }
}

// Entities stay references: nothing is read from another file or the
// network, so an element whose word would come from one has no word.
TEST(DiskActionXmlParse, EntitiesAreNeitherLoadedNorSubstituted) {
    WriteFile("/run/word.txt", "SCT_OFF");
    WriteFile(kMain,
              "<?xml version=\"1.0\"?>\n"
              "<!DOCTYPE disk_control [\n"
              "  <!ENTITY word SYSTEM \"file:///run/word.txt\">\n"
              "  <!ENTITY remote SYSTEM \"http://192.0.2.1/word\">\n"
              "]>\n"
              "<disk_control>\n"
              "  <disk model=\"A\">&word;</disk>\n"
              "  <disk model=\"B\">&remote;</disk>\n"
              "  <disk model=\"C\">TRIM_OFF</disk>\n"
              "</disk_control>\n");
    // An access time older than the change: a read of the file moves it.
    const timespec times[2] = {{1000, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, "/run/word.txt", times, 0), 0);
    TableOwner t;
    ASSERT_EQ(DiskActionXmlParse(kMain, &t.table, SZF_DISK_ACTION_XPATH, 0), 0);
    ASSERT_EQ(t.table.count, 1);
    EXPECT_STREQ(t.table.entries[0].model, "C");
    struct stat st {};
    ASSERT_EQ(stat("/run/word.txt", &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1000);
}

TEST(DiskActionXmlParse, BadArguments) {
    WriteFile(kMain, Main("<disk>TRIM_OFF</disk>"));
    EXPECT_EQ(DiskActionXmlParse(kMain, nullptr, SZF_DISK_ACTION_XPATH, 0), -1);
    TableOwner t;
    ASSERT_EQ(DiskActionXmlParse(kMain, &t.table, SZF_DISK_ACTION_XPATH, 0), 0);
    EXPECT_EQ(DiskActionXmlParse(nullptr, &t.table, SZF_DISK_ACTION_XPATH, 1), -1);
    EXPECT_EQ(t.table.entries, nullptr);
}

TEST(DiskActionFree, TablesAndLists) {
    SyslogCapture log;
    EXPECT_EQ(DiskActionTableFree(nullptr), -1);
    DiskActionListFree(nullptr);
    DISK_ACTION_TABLE table{};
    WriteFile(kMain, Main("<disk>TRIM_OFF</disk><disk>DSL_OFF</disk>"));
    ASSERT_EQ(DiskActionXmlParse(kMain, &table, SZF_DISK_ACTION_XPATH, 0), 0);
    EXPECT_EQ(DiskActionTableFree(&table), 0);
    EXPECT_EQ(table.entries, nullptr);
    EXPECT_EQ(table.count, 2);
    auto *second = static_cast<DISK_ACTION_LIST *>(calloc(1, sizeof(DISK_ACTION_LIST)));
    auto *head = static_cast<DISK_ACTION_LIST *>(calloc(1, sizeof(DISK_ACTION_LIST)));
    head->next = second;
    DiskActionListFree(&head);
    EXPECT_EQ(head, nullptr);
    EXPECT_TRUE(log.Contains(R"(^disk/disk_parse_enum_free\.cpp:\d+ argument fail$)"));
    EXPECT_TRUE(log.Contains(R"(^disk/disk_parse_enum_free\.cpp:\d+ ERROR: Invalid argument$)"));
}

TEST(DiskAdapterCardMatch, TheCardNameOfTheDisk) {
    HardwareBox box;
    PciNode root = box.PciRoot();
    AdapterCard d = M2Card(box, root.Child("0000:00:01.0", kPciRootPort), M2C_MODEL_MC_D);
    box.NvmeDisk("nvme0n1", d.Socket(1).Child(kPciNvme));
    box.NvmeDisk("nvme1n1", root.Child("0000:00:1d.0", kPciNvme));
    box.SataDisk("sda", root.Child("0000:00:17.0", kPciAhci), 1);
    const struct {
        const char *device, *pattern;
        int result;
    } cases[] = {
        {"/dev/nvme0n1", "MC-D", 1},
        {"/dev/nvme0n1", "^MC-[CD]", 1},
        {"/dev/nvme0n1", "MC-D$", 0},  // the name's end is no line's end
        {"/dev/nvme0n1", "ON-BOARD", 0},
        {"/dev/nvme1n1", "ON-BOARD", 1},
        {"/dev/nvme1n1", "MC-", 0},
        {"/dev/sda", "ON-BOARD", 0},  // no card-capable device
        {"/dev/sda", "", 1},
        {"/dev/nvme0n1", "", 1},
        {"/dev/nvme0n1", "(", 0},  // does not compile
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + c.pattern);
        EXPECT_EQ(DiskAdapterCardMatch(c.device, c.pattern), c.result);
    }
    SyslogCapture log;
    EXPECT_EQ(DiskAdapterCardMatch(nullptr, "MC-D"), 0);
    EXPECT_EQ(DiskAdapterCardMatch("/dev/nvme0n1", nullptr), 0);
    EXPECT_EQ(CountMatching(log.Messages(),
                            R"(disk/disk_config_disk_action_get\.cpp:\d+ Invalid arguments)"),
              2u);
}

// --- the lookup ----------------------------------------------------------------

namespace {

constexpr char kDefaults[] = "/etc.defaults/vorninfo.conf";
constexpr char kCustom[] = "/var/lib/diskaction/qa-1821_diskaction_custom.xml";

struct Action {
    int code;
    std::string extra;
    bool operator==(const Action &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Action &a) {
    return os << "{" << a.code << ", " << a.extra << "}";
}

struct LookupCase {
    const char *label;
    std::string main;    // the main description's elements
    const char *custom;  // the custom description's; null: no such file
    const char *device;  // "/dev/sda" internal, "/dev/sdfa" in an expansion unit
    int result;
    uint32_t mask;
    std::vector<Action> actions;
    std::string build = "25556";
};

const LookupCase kLookups[] = {
    {"all_without_other_attributes",
     "<disk model=\"ALL\">NCQ_OFF</disk>",
     nullptr,
     "/dev/sda",
     0,
     1u << 2,
     {{2, ""}}},
    {"all_in_any_case",
     "<disk model=\"aLl\" extra_info=\"x\">NCQ_OFF</disk>",
     nullptr,
     "/dev/sdfa",
     0,
     1u << 2,
     {{2, "x"}}},
    {"no_model_attribute", "<disk>TRIM_OFF</disk>", nullptr, "/dev/sda", 0, 1u << 16, {{16, ""}}},
    {"nothing_matches", "<disk model=\"^ST\">TRIM_OFF</disk>", nullptr, "/dev/sda", 0, 0, {}},
    {"same_code_twice",
     "<disk model=\"WD40\" extra_info=\"one\">NCQ_OFF</disk>"
     "<disk model=\"^ST\">APM_255</disk>"
     "<disk model=\"EFRX\" extra_info=\"two\">ncq_off</disk>",
     nullptr,
     "/dev/sda",
     0,
     1u << 2,
     {{2, "one"}, {2, "two"}}},
    {"model_is_a_partial_pattern_of_the_trimmed_model",
     "<disk model=\"^WDC WD[0-9]+EFRX-68N32N0\">DUMMY</disk><disk model=\"68N32N0 "
     "\">APM_254</disk>",
     nullptr,
     "/dev/sda",
     0,
     1u << 20 | 1u << 1,
     {{20, ""}, {1, ""}}},
    {"version_in_range",
     "<disk model=\"ALL\" version=\"25000-25999\">EPC_OFF</disk>",
     nullptr,
     "/dev/sda",
     0,
     1u << 13,
     {{13, ""}}},
    {"version_out_of_range",
     "<disk model=\"ALL\" version=\"25000-25999\">EPC_OFF</disk>",
     nullptr,
     "/dev/sda",
     0,
     0,
     {},
     "26000"},
    {"version_open_range_before",
     "<disk model=\"ALL\" version=\"42000-$\">EPC_OFF</disk>",
     nullptr,
     "/dev/sda",
     0,
     0,
     {},
     "41999"},
    {"version_open_range_from",
     "<disk model=\"ALL\" version=\"1-2,42000-$\">EPC_OFF</disk>",
     nullptr,
     "/dev/sda",
     0,
     1u << 13,
     {{13, ""}},
     "42000"},
    {"firmware_in_any_case",
     "<disk model=\"ALL\" firmware=\"00a8\">WCACHE_OFF</disk>"
     "<disk model=\"ALL\" firmware=\"SC60\">HIBERNATION_OFF</disk>",
     nullptr,
     "/dev/sda",
     0,
     1u << 7,
     {{7, ""}}},
    {"vendor",
     "<disk model=\"ALL\" vendor=\"^WD\">DSLEEP_OFF</disk>"
     "<disk model=\"ALL\" vendor=\"^Seagate\">TIMEOUT_15</disk>",
     nullptr,
     "/dev/sda",
     0,
     1u << 9,
     {{9, ""}}},
    {"adapter_card_on_board_on_an_sd_disk",
     "<disk model=\"ALL\" adaptercard=\"ON-BOARD\">TIMEOUT_23</disk>",
     nullptr,
     "/dev/sda",
     0,
     0,
     {}},
    {"internal_on_an_internal_disk",
     "<disk model=\"ALL\" internal=\"\">SECERA_OFF</disk>",
     nullptr,
     "/dev/sda",
     0,
     1u << 12,
     {{12, ""}}},
    {"internal_on_an_expansion_unit_disk",
     "<disk model=\"ALL\" internal=\"\">SECERA_OFF</disk>",
     nullptr,
     "/dev/sdfa",
     0,
     0,
     {}},
    {"internal_and_eunit_on_an_internal_disk",
     "<disk model=\"ALL\" internal=\"1\" eunit=\"ALL\">SECERA_OFF</disk>",
     nullptr,
     "/dev/sda",
     0,
     0,
     {}},
    {"internal_and_eunit_on_an_expansion_unit_disk",
     "<disk model=\"ALL\" internal=\"1\" eunit=\"Enclosure\">SECERA_OFF</disk>",
     nullptr,
     "/dev/sdfa",
     0,
     0,
     {}},
    {"eunit_all_on_an_internal_disk",
     "<disk model=\"ALL\" eunit=\"ALL\">DZAT_OFF</disk>",
     nullptr,
     "/dev/sda",
     0,
     0,
     {}},
    {"eunit_all_on_an_expansion_unit_disk",
     "<disk model=\"ALL\" eunit=\"ALL\">DZAT_OFF</disk>",
     nullptr,
     "/dev/sdfa",
     0,
     1u << 17,
     {{17, ""}}},
    {"eunit_name_in_any_case",
     "<disk model=\"ALL\" eunit=\"closure-6\">DZAT_OFF</disk>"
     "<disk model=\"ALL\" eunit=\"RX1217\">NCQ_ADJUST</disk>",
     nullptr,
     "/dev/sdfa",
     0,
     1u << 17,
     {{17, ""}}},
    {"custom_after_main",
     "<disk model=\"ALL\" extra_info=\"main\">START_STOP</disk>",
     "<disk model=\"ALL\" extra_info=\"custom\">NCQ_ON</disk>"
     "<disk model=\"^ST\">DSL_OFF</disk>"
     "<disk model=\"WD40\" extra_info=\"custom 2\">START_STOP</disk>",
     "/dev/sda",
     0,
     1u << 21 | 1u << 3,
     {{21, "main"}, {3, "custom"}, {21, "custom 2"}}},
    {"custom_malformed_adds_nothing",
     "<disk model=\"ALL\">START_STOP</disk>",
     "<disk model=\"ALL\">NCQ_ON</disk",
     "/dev/sda",
     0,
     1u << 21,
     {{21, ""}}},
    {"main_malformed", "<disk model=\"ALL\">START_STOP</disk", nullptr, "/dev/sda", -1, 0, {}},
    {"main_without_disk_elements",
     "<drive model=\"ALL\">START_STOP</drive>",
     "<disk model=\"ALL\">NCQ_ON</disk>",
     "/dev/sda",
     -1,
     0,
     {}},
    {"unknown_words_only", "<disk model=\"ALL\">FLY</disk>", nullptr, "/dev/sda", 0, 0, {}},
};

void PrintTo(const LookupCase &c, std::ostream *os) {
    *os << c.label;
}

// sda: an internal bay disk; sdfa: a disk of an expansion unit that cannot
// be found, so named "Enclosure-6" by its letter.
class Lookup : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(kDefaults,
                  "internalportcfg=0x3\nesataportcfg=0x20\nusbportcfg=0x10000\nupnpmodelname= "
                  "QA-1821 \n");
        WriteFile("/etc.defaults/VERSION", "majorversion=\"6\"\nbuildnumber=\"25556\"\n");
        const PciNode ahci = box_.PciRoot().Child("0000:00:17.0", kPciAhci);
        box_.SataDisk("sda", ahci, 1).Model("  WDC WD40EFRX-68N32N0  ").Vendor("WDC");
        box_.SataDisk("sdfa", ahci, 2).Model("ST4000VN008-2DR166").Vendor("Seagate");
        drives_.Add("/dev/sda", AtaDrive(AtaIdentity("WD-WX12", "82.00A82")));
        drives_.Add("/dev/sdfa", AtaDrive(AtaIdentity("ZDH1", "SC60")));
    }

    static std::vector<Action> Taken(DISK_ACTION_LIST *&list) {
        std::vector<Action> out;
        for (const DISK_ACTION_LIST *node = list; node; node = node->next)
            out.push_back({node->action, node->extraInfo});
        DiskActionListFree(&list);
        return out;
    }

    HardwareBox box_;
    FakeDrives drives_;
};

class LookupTable : public Lookup, public ::testing::WithParamInterface<LookupCase> {};

}  // namespace

TEST_P(LookupTable, MaskAndActions) {
    const LookupCase &c = GetParam();
    WriteFile("/etc.defaults/VERSION", "buildnumber=\"" + c.build + "\"\n");
    WriteFile(kMain, Main(c.main));
    if (c.custom)
        WriteFile(kCustom, Description("disk_control_custom", c.custom));
    uint32_t mask = 0xdead;
    DISK_ACTION_LIST *list = nullptr;
    VLIBCErrSet(ERR_NONE, "", 0);
    SyslogCapture log;
    EXPECT_EQ(DiskConfigDiskActionGet(c.device, &mask, &list), c.result) << Joined(log.Messages());
    if (c.result == 0)
        EXPECT_EQ(mask, c.mask);
    else
        EXPECT_EQ(VLIBCErrGet(), ERR_DISK_ACTION);
    EXPECT_EQ(Taken(list), c.actions);
}

INSTANTIATE_TEST_SUITE_P(Descriptions, LookupTable, ::testing::ValuesIn(kLookups),
                         [](const auto &info) { return std::string(info.param.label); });

// The disk's facts are gathered once, whatever the number of entries.
TEST_F(Lookup, FactsAreGatheredOnce) {
    std::string body;
    for (int i = 0; i < 6; ++i)
        body += "<disk model=\"ALL\" vendor=\"^Sea\" eunit=\"ENCLOSURE-" + std::to_string(i) +
                "\">DUMMY</disk>";
    body += "<disk model=\"ALL\" vendor=\"^Sea\" eunit=\"enclosure-6\">NCQ_ADJUST</disk>";
    WriteFile(kMain, Main(body));
    SyslogCapture log;
    uint32_t mask = 0;
    DISK_ACTION_LIST *list = nullptr;
    ASSERT_EQ(DiskConfigDiskActionGet("/dev/sdfa", &mask, &list), 0);
    EXPECT_EQ(mask, 1u << DISK_ACTION_NCQ_ADJUST);
    EXPECT_EQ(Taken(list), (std::vector<Action>{{DISK_ACTION_NCQ_ADJUST, ""}}));
    // One identity read, and one search for the unit (which names it by its
    // letter when it finds none).
    size_t identities = 0;
    for (const std::string &text : drives_.Texts())
        identities += text.starts_with("HDIO_DRIVE_CMD ec") ? 1 : 0;
    EXPECT_EQ(identities, 1u) << Joined(drives_.Texts());
    EXPECT_EQ(CountMatching(log.Messages(), R"(.* Failed to get ebox name of disk: /dev/sdfa)"), 1u)
        << Joined(log.Messages());
}

// No model named: the custom description's name is not filled in, and no
// file of that pattern is read.
TEST_F(Lookup, WithoutAModelNoCustomDescription) {
    WriteFile(kDefaults, "internalportcfg=0x3\nesataportcfg=0x20\nusbportcfg=0x10000\n");
    WriteFile(kMain, Main("<disk model=\"ALL\">NCQ_OFF</disk>"));
    WriteFile("/var/lib/diskaction/_diskaction_custom.xml",
              Description("disk_control_custom", "<disk model=\"ALL\">NCQ_ON</disk>"));
    WriteFile("/var/lib/diskaction/%s_diskaction_custom.xml",
              Description("disk_control_custom", "<disk model=\"ALL\">NCQ_ON</disk>"));
    uint32_t mask = 0;
    DISK_ACTION_LIST *list = nullptr;
    ASSERT_EQ(DiskConfigDiskActionGet("/dev/sda", &mask, &list), 0);
    EXPECT_EQ(mask, 1u << DISK_ACTION_NCQ_OFF);
    DiskActionListFree(&list);
}

TEST_F(Lookup, ArgumentsAndMissingFacts) {
    WriteFile(kMain, Main("<disk model=\"ALL\">NCQ_OFF</disk>"));
    SyslogCapture log;
    uint32_t mask = 0;
    DISK_ACTION_LIST *list = nullptr;
    EXPECT_EQ(DiskConfigDiskActionGet(nullptr, &mask, &list), -1);
    EXPECT_EQ(DiskConfigDiskActionGet("/dev/sda", nullptr, &list), -1);
    EXPECT_EQ(DiskConfigDiskActionGet("/dev/sda", &mask, nullptr), -1);
    // A list on entry is freed and refused.
    list = static_cast<DISK_ACTION_LIST *>(calloc(1, sizeof(DISK_ACTION_LIST)));
    EXPECT_EQ(DiskConfigDiskActionGet("/dev/sda", &mask, &list), -1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(CountMatching(log.Messages(),
                            R"(disk/disk_config_disk_action_get\.cpp:\d+ Invalid parameter\.)"),
              4u);

    // Each fact in turn goes missing; the drive's identity last, for good.
    const struct {
        const char *name;
        std::function<void()> break_;
        const char *line;
    } cases[] = {
        {"blank model", [] { WriteFile("/sys/block/sda/device/model", "   \n"); },
         "Trim space error /dev/sda"},
        {"no build", [] { WriteFile("/etc.defaults/VERSION", "majorversion=\"6\"\n"); },
         "Failed to get value of buildnumber in /etc.defaults/VERSION"},
        {"build not a number", [] { WriteFile("/etc.defaults/VERSION", "buildnumber=abc\n"); },
         "Failed to get ZEM Version abc"},
        {"no identity",
         [this] {
             drives_.Reject("/dev/sda", DriveOp::kIdentify);
             drives_.Reject("/dev/sda", DriveOp::kIdentifyPacket);
         },
         "SmartFirmAndSerialRead error /dev/sda"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("/sys/block/sda/device/model", "WDC WD40EFRX-68N32N0\n");
        WriteFile("/etc.defaults/VERSION", "buildnumber=\"25556\"\n");
        list = nullptr;
        ASSERT_EQ(DiskConfigDiskActionGet("/dev/sda", &mask, &list), 0);
        DiskActionListFree(&list);
        c.break_();
        EXPECT_EQ(DiskConfigDiskActionGet("/dev/sda", &mask, &list), -1);
        EXPECT_EQ(list, nullptr);
        EXPECT_TRUE(log.Contains(std::string(R"(^disk/disk_config_disk_action_get\.cpp:\d+ )") +
                                 c.line + "$"))
            << Joined(log.Messages());
    }
}
