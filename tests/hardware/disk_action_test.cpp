#include <gtest/gtest.h>

#include <syslog.h>

#include <cstdint>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vornhw/disk_action.h>
#include <vornhw/m2.h>

#include "appliance.h"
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
    TableOwner t;
    ASSERT_EQ(DiskActionXmlParse(kMain, &t.table, SZF_DISK_ACTION_XPATH, 0), 0);
    ASSERT_EQ(t.table.count, 1);
    EXPECT_STREQ(t.table.entries[0].model, "C");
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
