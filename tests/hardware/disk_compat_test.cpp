#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include <vornhw/disk_compat.h>
#include <vornhw/m2.h>

#include "appliance.h"
#include "ebox_board.h"
#include "fake_drive.h"
#include "hardware_box.h"
#include "log_match.h"
#include "m2_cards.h"
#include "syslog_capture.h"

using namespace vorn::test;

namespace {

constexpr char kDefaults[] = "/etc.defaults/vorninfo.conf";

struct JsonDoc {
    explicit JsonDoc(const std::string &text) : obj(json_tokener_parse(text.c_str())) {}
    ~JsonDoc() { json_object_put(obj); }
    json_object *obj;
};

struct TimelineCase {
    const char *label;
    const char *entry;
    const char *version;
    int result;
    int compat;
    std::vector<std::string> lines;  // in order
};

const std::string kThree = R"({"zem_ver": ["64551.0", "65000.0"], "compatibility_interval": [)"
                           R"({"compatibility": "support"}, {"compatibility": "unverified"},)"
                           R"( {"compatibility": "not_support"}]})";

const TimelineCase kTimeline[] = {
    {"below_first_tag", kThree.c_str(), "64550.9", 0, 1, {}},
    {"equal_is_not_greater", kThree.c_str(), "64551.0", 0, 2, {}},
    {"after_last_tag", kThree.c_str(), "70000.0", 0, 3, {}},
    {"single_interval_without_tags",
     R"({"compatibility_interval": [{"compatibility": "not_support"}]})",
     "1.0",
     0,
     3,
     {}},
    {"two_intervals_without_tags",
     R"({"compatibility_interval": [{"compatibility": "support"}, {"compatibility": "support"}]})",
     "1.0",
     -1,
     -7,
     {R"(length does not match: )"}},
    {"no_arrays", R"({})", "1.0", -1, -7, {}},
    {"empty_arrays", R"({"zem_ver": [], "compatibility_interval": []})", "1.0", -1, -7, {}},
    {"word_case_counts",
     R"({"compatibility_interval": [{"compatibility": "Support"}]})",
     "1.0",
     0,
     2,
     {}},
    {"unknown_word",
     R"({"compatibility_interval": [{"compatibility": "maybe"}]})",
     "1.0",
     0,
     2,
     {}},
    {"no_compatibility_key",
     R"({"compatibility_interval": [{"other": "support"}]})",
     "1.0",
     0,
     0,
     {R"(Failed to get compatibility From Node \[)"}},
    {"number_tags",
     R"({"zem_ver": [100, 200], "compatibility_interval": [)"
     R"({"compatibility": "support"}, {"compatibility": "unverified"},)"
     R"( {"compatibility": "not_support"}]})",
     "150.0",
     0,
     2,
     {}},
    {"bad_tag_skipped",
     R"({"zem_ver": ["x", "200"], "compatibility_interval": [)"
     R"({"compatibility": "support"}, {"compatibility": "unverified"},)"
     R"( {"compatibility": "not_support"}]})",
     "150.0",
     0,
     2,
     {"unexpected input string: x", "Failed to transform timetag: x from char to float"}},
    // Shapes that are no arrays count as absent, never as arrays.
    {"tags_not_an_array",
     R"({"zem_ver": "64551.0", "compatibility_interval": [{"compatibility": "support"}]})",
     "1.0",
     0,
     1,
     {}},
    {"null_intervals",
     R"({"zem_ver": ["1.0"], "compatibility_interval": null})",
     "1.0",
     -1,
     -7,
     {R"(length does not match: )"}},
    {"intervals_an_object",
     R"({"compatibility_interval": {"compatibility": "support"}})",
     "1.0",
     -1,
     -7,
     {}},
    {"version_not_a_number",
     R"({"zem_ver": ["1.0"], "compatibility_interval": [)"
     R"({"compatibility": "support"}, {"compatibility": "unverified"}]})",
     "abc",
     0,
     1,
     {"unexpected input string: abc", "Failed to transform timetag: abc from char to float"}},
};

void PrintTo(const TimelineCase &c, std::ostream *os) {
    *os << c.label;
}

class Timeline : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(Timeline, IntervalOfTheVersion) {
    const TimelineCase &c = GetParam();
    JsonDoc entry(c.entry);
    ASSERT_NE(entry.obj, nullptr);
    SyslogCapture log;
    int compat = -7;
    EXPECT_EQ(DiskCompatibilityTimelineGet(entry.obj, c.version, &compat), c.result);
    EXPECT_EQ(compat, c.compat);
    std::vector<std::string> patterns;
    for (const std::string &line : c.lines)
        patterns.push_back(R"(disk/disk_compatibility_get\.cpp:\d+ )" + line + ".*");
    ExpectInOrder(log.Messages(), patterns);
    if (c.lines.empty()) {
        EXPECT_EQ(CountMatching(log.Messages(), "disk/disk_compatibility_get.*"), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Entries, Timeline, ::testing::ValuesIn(kTimeline),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(Timeline, NullArguments) {
    JsonDoc entry(kThree);
    int compat = 0;
    SyslogCapture log;
    EXPECT_EQ(DiskCompatibilityTimelineGet(nullptr, "1.0", &compat), -1);
    EXPECT_EQ(DiskCompatibilityTimelineGet(entry.obj, nullptr, &compat), -1);
    EXPECT_EQ(DiskCompatibilityTimelineGet(entry.obj, "1.0", nullptr), -1);
    EXPECT_EQ(CountMatching(log.Messages(), R"(.* Invalid Input)"), 3u);
}

TEST(DiskJson, StringAndArray) {
    JsonDoc obj(R"({"s": "text", "n": 12, "a": [1, 2], "o": {"k": true}})");
    char buf[16] = "junk";
    EXPECT_EQ(DiskJsonStringGet(obj.obj, "s", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "text");
    EXPECT_EQ(DiskJsonStringGet(obj.obj, "n", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "12");
    EXPECT_EQ(DiskJsonStringGet(obj.obj, "s", buf, 3), 0);
    EXPECT_STREQ(buf, "te");
    EXPECT_EQ(DiskJsonStringGet(obj.obj, "absent", buf, sizeof buf), -1);
    EXPECT_EQ(DiskJsonStringGet(obj.obj, "s", buf, -1), -1);
    EXPECT_EQ(DiskJsonStringGet(nullptr, "s", buf, sizeof buf), -1);

    json_object *array = nullptr;
    EXPECT_EQ(DiskJsonArrayGet(obj.obj, "a", &array), 0);
    EXPECT_EQ(json_object_array_length(array), 2u);
    json_object *untouched = nullptr;
    EXPECT_EQ(DiskJsonArrayGet(obj.obj, "o", &untouched), -1);
    EXPECT_EQ(DiskJsonArrayGet(obj.obj, "absent", &untouched), -1);
    EXPECT_EQ(untouched, nullptr);
}

TEST(CompatibilityVersion, BaseAndNano) {
    struct Case {
        const char *text;
        int result;
        int base;
        int nano;
        const char *line;
    };
    const Case cases[] = {
        {"base=\"64570\"\nnano=\"3\"\n", 0, 64570, 3, nullptr},
        {"base=\"64570\"\n", -1, -7, -7, "Failed to get ZEM nano number$"},
        {"nano=\"3\"\n", -1, -7, -7, "Failed to get ZEM base number$"},
        {"base=\"12x\"\nnano=\"3\"\n", 0, 0, 3, "Fail to get build number from 12x$"},
        {"base=\"12\"\nnano=\"n\"\n", 0, 12, 0, "Fail to get nano from n$"},
    };
    for (const Case &c : cases) {
        WriteFile("/etc.defaults/VERSION", c.text);
        SyslogCapture log;
        int base = -7, nano = -7;
        EXPECT_EQ(DiskCompatibilityVersionGet(&base, &nano), c.result) << c.text;
        EXPECT_EQ(base, c.base) << c.text;
        EXPECT_EQ(nano, c.nano) << c.text;
        if (c.line) {
            EXPECT_TRUE(AnyMatch(log.Messages(), c.line)) << c.text;
        }
    }
    int base = 0;
    EXPECT_EQ(DiskCompatibilityVersionGet(&base, nullptr), -1);
}

TEST(CompatibilityUnitName, DigitEndingCut) {
    const std::pair<const char *, const char *> cases[] = {
        {"EU11-1", "EU11"}, {"X-", "X"}, {"X-1a", "X-1a"},         {"EU11", "EU11"},
        {"A-B-12", "A-B"},  {"-7", ""},  {"Unit-2-x", "Unit-2-x"},
    };
    for (const auto &[name, cut] : cases) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s", name);
        DiskCompatibilityUnitNameCut(buf);
        EXPECT_STREQ(buf, cut) << name;
    }
}

std::string Path(const char *disk, int *result = nullptr) {
    char path[4095] = "untouched";
    const int r = DiskCompatibilityDbPathGet(disk, path, sizeof path);
    if (result)
        *result = r;
    return path;
}

// The database file names of a host, a card and an expansion-unit disk.
class CompatibilityPath : public ::testing::Test {
  protected:
    CompatibilityPath() {
        const PciNode ahci = box_.PciRoot().Child("0000:00:17.0", kPciAhci);
        box_.SataDisk("sda", ahci, 1);
        const PciNode slot = box_.PciRoot().Child("0000:00:01.0", kPciRootPort);
        const AdapterCard card = M2Card(box_, slot, M2C_MODEL_MC_D);
        box_.NvmeDisk("nvme0n1", card.Socket(1).Child(kPciNvme));
        box_.Host(box_.PciRoot().Child("0000:00:1c.0", kPciAhci), 7)
            .PmInfo({{"vendorid", "0x1095"},
                     {"deviceid", "0x3826"},
                     {"EMID", "0"},
                     {"Unique", "EU11"},
                     {"vorn_device_list", "/dev/sdga"},
                     {"sata_host", "1"},
                     {"port_no", "1"},
                     {"error_handle", "no"}});
        WriteFile("/tmp/eunitseq", "eunitseq=sdg\n");
    }

    HardwareBox box_;
    SupportedEboxBoard board_{0666};
};

// The appliance's flags are read once per process: one ability per test.
struct PathCase {
    const char *disk;
    const char *path;
};

void ExpectPaths(const char *ability, const std::vector<PathCase> &cases) {
    for (const PathCase &c : cases) {
        WriteFile(kDefaults,
                  std::string("upnpmodelname=\" QA-1821+ "
                              "\"\ninternalportcfg=0x1\nesataportcfg=0x40\nusbportcfg=0x10000\n"
                              "support_vorndrive_ability=") +
                      ability + "\n");
        int r = -7;
        SyslogCapture log;
        EXPECT_EQ(Path(c.disk, &r), c.path) << c.disk << " " << ability << Joined(log.Messages());
        EXPECT_EQ(r, 0);
    }
}

TEST_F(CompatibilityPath, HostCardAndUnit) {
    ExpectPaths("no", {{"/dev/sda", "/var/lib/disk-compatibility/qa-1821+_host_v7.db"},
                       {"/dev/nvme0n1", "/var/lib/disk-compatibility/qa-1821+_mc-d_v7.db"},
                       {"/dev/sdga", "/var/lib/disk-compatibility/eu11_v7.db"}});
}

TEST_F(CompatibilityPath, UnitDiskWithDriveAbility) {
    ExpectPaths("yes", {{"/dev/sdga", "/var/lib/disk-compatibility/qa-1821+_host_v7.db"},
                        {"/dev/sda", "/var/lib/disk-compatibility/qa-1821+_host_v7.db"}});
}

TEST_F(CompatibilityPath, NoModelName) {
    WriteFile(kDefaults, "esataportcfg=0x40\n");
    SyslogCapture log;
    int r = 0;
    EXPECT_EQ(Path("/dev/sda", &r), "untouched");
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(log.Contains(R"(^disk/disk_compatibility_get\.cpp:\d+ Failed to get value of )"
                             R"(upnpmodelname in /etc\.defaults/vorninfo\.conf$)"));
    WriteFile(kDefaults, "upnpmodelname=QA\n");
    EXPECT_EQ(Path("/dev/md0", &r), "untouched");
    EXPECT_EQ(r, -1);
    EXPECT_TRUE(log.Contains(R"(Failed to get container name /dev/md0$)"));
}

// --- the lookup ----------------------------------------------------------------

constexpr char kHostDb[] = "/var/lib/disk-compatibility/qa-1821_host_v7.db";

std::string Intervals(const std::string &words) {
    return R"({"compatibility_interval": [)" + words + "]}";
}

std::string Word(const std::string &word) {
    return Intervals(R"({"compatibility": ")" + word + R"("})");
}

// A database whose model entries are given as JSON text, in file order.
std::string Models(const std::string &entries) {
    return R"({"disk_compatbility_info": {)" + entries + "}}";
}

struct LookupCase {
    const char *label;
    std::optional<std::string> db;  // nullopt: no file
    const char *vendor = "Vornatic";
    const char *model = "VD HDD 8T";
    const char *firmware = "FW02";
    int build = 64570;
    int nano = 0;
    int result = 0;
    std::vector<std::string> lines = {};  // in order
    bool firmwareFails = false;
};

const std::string kTimelineEntry =
    R"({"zem_ver": ["64551.0", "65000.0"], "compatibility_interval": [)"
    R"({"compatibility": "support"}, {"compatibility": "unverified"},)"
    R"( {"compatibility": "not_support"}]})";

const LookupCase kLookups[] = {
    {.label = "exact_model_and_firmware",
     .db = Models(R"("VD HDD 8T": {"FW02": )" + Word("support") + "}"),
     .result = 1},
    {.label = "expression_anywhere_any_case",
     .db = Models(R"("hdd [0-9]+t": {"default": )" + Word("support") + "}"),
     .result = 1},
    {.label = "exact_key_wins_over_an_earlier_expression",
     .db = Models(R"("VD.*": {"default": )" + Word("not_support") +
                  R"(}, "VD HDD 8T": {"default": )" + Word("support") + "}"),
     .result = 1},
    {.label = "first_matching_expression_in_file_order",
     .db = Models(R"("^nomatch": {"default": )" + Word("support") + R"(}, "8T$": {"default": )" +
                  Word("unverified") + R"(}, "HDD": {"default": )" + Word("support") + "}"),
     .result = 2},
    {.label = "model_not_listed",
     .db = Models(R"("OTHER": {"default": )" + Word("support") + "}"),
     .result = 2},
    {.label = "firmware_falls_back_to_default",
     .db = Models(R"("VD HDD 8T": {"FW01": )" + Word("not_support") + R"(, "default": )" +
                  Word("support") + "}"),
     .result = 1},
    {.label = "neither_firmware_nor_default",
     .db = Models(R"("VD HDD 8T": {"FW01": )" + Word("support") + "}"),
     .result = 0,
     .lines = {R"(There's no default firmware for disk model info \{.*\})",
               "Failed to get default time line for disk model VD HDD 8T firmware FW02",
               "Failed to get compatibility info"}},
    {.label = "timeline_below_first_tag",
     .db = Models(R"("VD HDD 8T": {"default": )" + kTimelineEntry + "}"),
     .build = 64550,
     .nano = 9,
     .result = 1},
    {.label = "timeline_equal_tag_is_not_greater",
     .db = Models(R"("VD HDD 8T": {"default": )" + kTimelineEntry + "}"),
     .build = 64551,
     .nano = 0,
     .result = 2},
    {.label = "timeline_after_last_tag_maker_branded",
     .db = Models(R"("VD HDD 8T": {"default": )" + kTimelineEntry + "}"),
     .build = 70000,
     .nano = 0,
     .result = 5},
    {.label = "not_support_other_vendor",
     .db = Models(R"("VD HDD 8T": {"default": )" + Word("not_support") + "}"),
     .vendor = "Seagate",
     .result = 3},
    {.label = "malformed_time_line",
     .db = Models(R"("VD HDD 8T": {"default": )" +
                  Intervals(R"({"compatibility": "support"}, {"compatibility": "support"})") + "}"),
     .result = 0,
     .lines = {"length does not match: .*", "Failed to get compatibility timeline from database"}},
    {.label = "no_database",
     .db = std::nullopt,
     .result = 0,
     .lines =
         {R"(Compatibility database /var/lib/disk-compatibility/qa-1821_host_v7\.db is not exist)"}},
    {.label = "not_json",
     .db = "{\"disk_compatbility_info\": ",
     .result = 0,
     .lines =
         {R"(Failed to load Compatibility database /var/lib/disk-compatibility/qa-1821_host_v7\.db)"}},
    {.label = "root_not_an_object",
     .db = "[1, 2]",
     .result = 0,
     .lines = {R"(Failed to load Compatibility database .*)"}},
    {.label = "no_models_key",
     .db = R"({"models": {}})",
     .result = 0,
     .lines = {R"(Failed to parse compatibility database .*)"}},
    {.label = "models_not_an_object",
     .db = R"({"disk_compatbility_info": ["VD HDD 8T"]})",
     .result = 0,
     .lines = {R"(Failed to parse compatibility database .*)"}},
    {.label = "entries_not_objects",
     .db = Models(R"("VD HDD 8T": ["FW02"])"),
     .result = 0,
     .lines = {R"(There's no default firmware for disk model info \[.*\])",
               "Failed to get default time line for disk model VD HDD 8T firmware FW02",
               "Failed to get compatibility info"}},
    {.label = "interval_not_an_object",
     .db = Models(R"("VD HDD 8T": {"default": {"compatibility_interval": ["support"]}})"),
     .result = 0,
     .lines = {R"(Failed to get compatibility From Node .*)"}},
    {.label = "null_models", .db = R"({"disk_compatbility_info": null})", .result = 0},
    {.label = "model_blank",
     .db = Models(R"("VD HDD 8T": {"default": )" + Word("support") + "}"),
     .model = "   ",
     .result = 0,
     .lines = {"Failed to trim space /dev/sda"}},
    {.label = "firmware_unreadable",
     .db = Models(R"("VD HDD 8T": {"default": )" + Word("support") + "}"),
     .result = 0,
     .lines = {"Failed to get firmware and SN of /dev/sda"},
     .firmwareFails = true},
};

void PrintTo(const LookupCase &c, std::ostream *os) {
    *os << c.label;
}

class Lookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Lookup, DatabaseAndDiskFacts) {
    const LookupCase &c = GetParam();
    WriteFile(kDefaults,
              "upnpmodelname=QA-1821\ninternalportcfg=0x1\nusbportcfg=0x10000\n"
              "esataportcfg=0x40\nsupport_disk_compatibility=yes\n");
    HardwareBox box;
    box.SataDisk("sda", box.PciRoot().Child("0000:00:17.0", kPciAhci), 1)
        .Vendor(c.vendor)
        .Model(std::string("  ") + c.model + " ");
    FakeDrives drives;
    drives.Add("/dev/sda", AtaDrive(AtaIdentity("SER1", c.firmware)));
    if (c.firmwareFails) {
        drives.Reject("/dev/sda", DriveOp::kIdentify);
        drives.Reject("/dev/sda", DriveOp::kIdentifyPacket);
    }
    if (c.db)
        WriteFile(kHostDb, *c.db);
    SyslogCapture log;
    EXPECT_EQ(DiskCompatibilityGet("/dev/sda", c.build, c.nano, 1), c.result);
    std::vector<std::string> patterns;
    for (const std::string &line : c.lines)
        patterns.push_back(R"(disk/disk_compatibility_get\.cpp:\d+ )" + line);
    ExpectInOrder(log.Messages(), patterns);
    if (c.lines.empty()) {
        EXPECT_EQ(CountMatching(log.Messages(), "disk/disk_compatibility_get.*"), 0u)
            << Joined(log.Messages());
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, Lookup, ::testing::ValuesIn(kLookups),
                         [](const auto &info) { return std::string(info.param.label); });

// The appliance's flag is read once per process: this test has it off.
TEST(LookupSwitchedOff, ForceDecidesWhetherTheDiskIsAsked) {
    WriteFile(kDefaults,
              "upnpmodelname=QA-1821\ninternalportcfg=0x1\nusbportcfg=0x10000\n"
              "support_disk_compatibility=no\n");
    HardwareBox box;
    box.SataDisk("sda", box.PciRoot().Child("0000:00:17.0", kPciAhci), 1)
        .Vendor("Vornatic")
        .Model("VD HDD 8T");
    FakeDrives drives;
    drives.Add("/dev/sda", AtaDrive(AtaIdentity("SER1", "FW02")));
    WriteFile(kHostDb, Models(R"("VD HDD 8T": {"FW02": )" + Word("not_support") + "}"));
    EXPECT_EQ(DiskCompatibilityGet("/dev/sda", 64570, 0, 0), 4);
    EXPECT_TRUE(drives.Requests().empty());
    EXPECT_EQ(DiskCompatibilityGet("/dev/sda", 64570, 0, 1), 5);
    EXPECT_FALSE(drives.Requests().empty());
    SyslogCapture log;
    EXPECT_EQ(DiskCompatibilityGet(nullptr, 1, 0, 1), 0);
    EXPECT_TRUE(AnyMatch(log.Messages(), ".* Invalid argument"));
}

TEST(LookupCurrent, RunningBaseAndNano) {
    WriteFile(kDefaults, "upnpmodelname=QA-1821\ninternalportcfg=0x1\nusbportcfg=0x10000\n");
    HardwareBox box;
    box.SataDisk("sda", box.PciRoot().Child("0000:00:17.0", kPciAhci), 1).Model("VD HDD 8T");
    FakeDrives drives;
    drives.Add("/dev/sda", AtaDrive(AtaIdentity("SER1", "FW02")));
    WriteFile(kHostDb, Models(R"("VD HDD 8T": {"default": )" + kTimelineEntry + "}"));
    WriteFile("/etc.defaults/VERSION", "base=\"64551\"\nnano=\"0\"\n");
    EXPECT_EQ(DiskCompatibilityCurrentGet("/dev/sda", 1), 2);
    WriteFile("/etc.defaults/VERSION", "base=\"64550\"\nnano=\"9\"\n");
    EXPECT_EQ(DiskCompatibilityCurrentGet("/dev/sda", 1), 1);
    WriteFile("/etc.defaults/VERSION", "nano=\"9\"\n");
    SyslogCapture log;
    EXPECT_EQ(DiskCompatibilityCurrentGet("/dev/sda", 1), 0);
    EXPECT_TRUE(AnyMatch(log.Messages(), ".* Fail to get zem version from /etc.defaults/VERSION"));
}

}  // namespace
