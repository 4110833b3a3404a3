/*
 * Checks the ebox library against a simulated machine: the tests write chip description files
 * under /sys/class/scsi_host, fake the driver's answer to the support request, then call the
 * library and compare what comes back. `Chips` turns `Chip` values into key files through
 * `InfoKeys`, and `UnitsOf` flattens the returned linked list into comparable values. The slot
 * helpers build the expected operation table of a chip handle by layering common, family and head
 * entries. Later tests use real System V semaphores keyed by host number, some of them with child
 * processes. Files must be in place before the library call that reads them, and a positive
 * support answer is remembered, so the support tests need a process that has not seen one yet.
 */
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/sem.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <vornhw/ebox.h>
#include <vornhw/ebox_3xxx.h>
#include <vornhw/ebox_9705.h>
#include <vornhw/ebox_unit.h>

#include "appliance.h"
#include "device_ioctl_fake.h"
#include "ebox_board.h"
#include "ebox_slots.h"
#include "hardware_box.h"
#include "syslog_capture.h"

using namespace vorn::test;

namespace {

// The board driver's node; the fake answers the support request.
void MakeBoardDevice(mode_t mode = 0600) {
    // An empty file will do as the node, because FakeDeviceIoctl answers the request and nothing
    // is read from the file.
    WriteFile("/dev/vornbios", "", mode);
}

// Answers the support request with `answers` in turn (nullopt: the ioctl
// fails); a request beyond them fails the test.
FakeDeviceIoctl::Handler SupportAnswers(std::deque<std::optional<int32_t>> answers) {
    // The lambda owns the queue and is mutable because each request uses up one answer, so
    // successive library calls see successive answers.
    return [answers = std::move(answers)](unsigned long request,
                                          std::span<uint8_t> record) mutable -> int {
        EXPECT_EQ(request, 0x80044b29ul);
        EXPECT_EQ(record.size(), sizeof(int32_t));
        // This must come before front(), which is undefined on an empty deque. ADD_FAILURE does
        // not leave the function, so the handler still has to return an error.
        if (answers.empty()) {
            ADD_FAILURE() << "support asked once too often";
            errno = EIO;
            return -1;
        }
        // Copied out first, since pop_front destroys the element.
        const std::optional<int32_t> answer = answers.front();
        answers.pop_front();
        // Tests whether an answer is present, not its value: an answer of 0 is a successful ioctl
        // that reports 0, while nullopt is a failed one.
        if (!answer) {
            errno = ENOTTY;
            return -1;
        }
        // The record is a plain byte span, so the integer is copied in bytewise and no alignment
        // is assumed.
        std::memcpy(record.data(), &*answer, sizeof *answer);
        return 0;
    };
}

// One chip as the driver describes it; an empty value leaves the key out.
struct Chip {
    // Chooses the hostN directory, and with it the unit number and semaphore key of the chip's
    // handle.
    int host = 0;
    // Exactly "0" makes the chip the head of a unit; other text makes it a further chip of some
    // head.
    std::string emid = "0";
    std::string unique = "EU11";
    // Comma separated. The default is empty, so a chip given only a host number has no
    // "vorn_device_list" and yields no unit.
    std::string disks = "";
    // A further chip finds its head through this value first, and through `portNo` when no head
    // has the same one.
    std::string sataHost = "1";
    std::string portNo = "1";
    std::string deviceId = "0x3826";
    std::string errorHandle = "no";
};

// Builds the key and value pairs for one "vorn_pm_info" file. "vendorid" is fixed and therefore
// stays even when the other fields are empty.
std::vector<std::pair<std::string, std::string>> InfoKeys(const Chip &chip) {
    const std::pair<std::string, std::string> all[] = {
        {"vendorid", "0x1095"},   {"deviceid", chip.deviceId},        {"EMID", chip.emid},
        {"Unique", chip.unique},  {"vorn_device_list", chip.disks},   {"sata_host", chip.sataHost},
        {"port_no", chip.portNo}, {"error_handle", chip.errorHandle},
    };
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto &key : all) {
        // Leaving the key out tests an absent key, which is a different input from a key with an
        // empty value.
        if (!key.second.empty())
            keys.push_back(key);
    }
    return keys;
}

// The trailing slash is part of the result: file names are appended straight to it, and the
// library's `hostDir` is expected to end the same way.
std::string HostDir(int host) {
    return "/sys/class/scsi_host/host" + std::to_string(host) + "/";
}

// A box with the chips on one controller, the driver node and a driver that
// reports expansion units.
class EboxTest : public ::testing::Test {
  protected:
    // May be called again within a test to add hosts to the same box; hosts written earlier stay
    // in place.
    void Chips(const std::vector<Chip> &chips) {
        for (const Chip &chip : chips)
            box_.Host(controller_, chip.host).PmInfo(InfoKeys(chip));
    }

    // Must be declared before `controller_`, whose initializer uses it; members are built in
    // declaration order.
    HardwareBox box_;
    PciNode controller_ = box_.PciRoot().Child("0000:00:1c.0", kPciAhci);
    // Makes the driver report support for the whole test, so tests on this fixture need no
    // prepared answers.
    SupportedEboxBoard board_{0666};
};

// The units as plain values.
struct Unit {
    // Host number of the head chip, which stands for the whole unit.
    uint32_t host;
    int unitIndex;
    std::vector<std::string> disks;
    std::vector<uint32_t> chain;  // unitNumber of every chip from the head
    // Compares the members in turn, which also lets whole vectors of units be compared in one
    // expectation.
    bool operator==(const Unit &) const = default;
};

// Lets a failed comparison print readable units. The quotes keep an empty disk name visible, which
// a list beginning with a comma produces.
std::ostream &operator<<(std::ostream &os, const Unit &unit) {
    os << "{host" << unit.host << " index " << unit.unitIndex << " disks";
    for (const std::string &disk : unit.disks)
        os << " '" << disk << "'";
    os << " chain";
    for (uint32_t chip : unit.chain)
        os << " " << chip;
    return os << "}";
}

// Copies the library's list into plain values, so the result stays usable after the list is freed.
// A null list gives an empty vector.
std::vector<Unit> UnitsOf(EBOX_HOST_INFO *list) {
    std::vector<Unit> units;
    for (EBOX_HOST_INFO *record = list; record; record = record->next) {
        Unit unit{record->hostNumber, record->unitIndex, {}, {}};
        // A record may have no device list, so the pointer is tested on each turn before the count
        // is read.
        for (int i = 0; record->deviceList && i < record->deviceList->nItem; ++i)
            unit.disks.push_back(VLIBCSzListGet(record->deviceList, i));
        // Starts at `next` because the record's own handle stands for the unit, while the chips
        // hang behind it with the head first.
        for (EBOX_HANDLE *chip = record->handle.next; chip; chip = chip->next)
            unit.chain.push_back(chip->unitNumber);
        units.push_back(unit);
    }
    return units;
}

// `position` is the zero-based place of the disk in its unit's merged list: "/dev/sdc" in
// two_chip_unit is 2, after the head's two disks. `name` is compared only when the disk is found.
struct NameCheck {
    std::string disk;
    std::string name;  // expected unit name, when found
    int position;      // -1: not found
};

// One simulated set of hosts together with what enumeration and the name lookup must make of it.
struct DiscoveryCase {
    const char *label;
    std::vector<Chip> chips;
    // A unit's index is the 1-based position of the first item that begins the name of its first
    // disk, a leading "/dev/" aside. With "sdg,sdh", "/dev/sdha" gives 2 and "/dev/sdz" gives 0
    // because nothing matches; without the file the index is 1. Only a real "/dev/" is skipped:
    // "sdgxyz" against "z,sdg" gives 2, whereas cutting five characters blindly would leave "z"
    // and give 1.
    std::string sequence;  // "/tmp/eunitseq" value; empty: no file
    // In the text order of the directory names, so host10 comes before host2. Within a unit, disks
    // and chain run from the head through the further chips by EMID, not by host number: EMID 2 on
    // host 1 and EMID 1 on host 2 give the chain 0, 2, 1. Equal EMIDs keep their host order.
    std::vector<Unit> units;
    // Lookup compares the full path, so "sdb" is not found where "/dev/sdb" is listed. If two
    // units list the same disk, the first unit gives the name.
    std::vector<NameCheck> names;
};

// The attach cases pin down the order of the matching rules. In attach_by_sata_host both heads
// have port "p", yet host 2 joins host 1 because both have "b"; in attach_by_port_no "z" fits no
// head, so "p1" decides. A further chip is dropped if no head fits, if it has no "sata_host" of
// its own, or if its model has no operations for further chips. EMID "00" counts as further but
// sorts as 0, hence the chain 2, 1, 0 in that case.
const DiscoveryCase kDiscovery[] = {
    {"no_device_list", {{.host = 0}}, "", {}, {{"/dev/sda", "", -1}}},
    {"one_unit",
     {{.host = 0, .disks = "/dev/sda,/dev/sdb"}},
     "",
     {{0, 1, {"/dev/sda", "/dev/sdb"}, {0}}},
     {{"/dev/sdb", "EU11-1", 1}, {"/dev/sda", "EU11-1", 0}, {"sdb", "", -1}, {"/dev/sdc", "", -1}}},
    {"missing_unique_skipped",
     {{.host = 0, .unique = "", .disks = "/dev/sda"}, {.host = 1, .disks = "/dev/sdb"}},
     "",
     {{1, 1, {"/dev/sdb"}, {1}}},
     {{"/dev/sda", "", -1}, {"/dev/sdb", "EU11-1", 0}}},
    {"family_by_substring",
     {{.host = 0, .disks = "/dev/sda", .deviceId = "rev3826b"},
      {.host = 1, .unique = "EU05", .disks = "/dev/sdb", .deviceId = "x9705"},
      {.host = 2, .disks = "/dev/sdc", .deviceId = "0x3825"}},
     "",
     {{0, 1, {"/dev/sda"}, {0}}, {1, 1, {"/dev/sdb"}, {1}}},
     {{"/dev/sdb", "EU05-1", 0}, {"/dev/sdc", "", -1}}},
    {"unknown_model_named_unknown",
     {{.host = 0, .unique = "EU99", .disks = "/dev/sda"}},
     "",
     {{0, 1, {"/dev/sda"}, {0}}},
     {{"/dev/sda", "Unknown-1", 0}}},
    {"two_chip_unit",
     {{.host = 0, .unique = "EU01", .disks = "/dev/sda,/dev/sdb"},
      {.host = 1, .emid = "1", .unique = "EU01", .disks = "/dev/sdc"}},
     "",
     {{0, 1, {"/dev/sda", "/dev/sdb", "/dev/sdc"}, {0, 1}}},
     {{"/dev/sdc", "EU01-1", 2}}},
    {"emids_2_then_1",
     {{.host = 0, .unique = "EU05", .disks = "/dev/sda", .deviceId = "9705"},
      {.host = 1, .emid = "2", .unique = "EU05", .disks = "/dev/sdd", .deviceId = "9705"},
      {.host = 2, .emid = "1", .unique = "EU05", .disks = "/dev/sdc", .deviceId = "9705"}},
     "",
     {{0, 1, {"/dev/sda", "/dev/sdc", "/dev/sdd"}, {0, 2, 1}}},
     {{"/dev/sdd", "EU05-1", 2}}},
    {"equal_emids_keep_their_order",
     {{.host = 0, .unique = "EU06", .disks = "/dev/sda", .deviceId = "9705"},
      {.host = 1, .emid = "1", .unique = "EU06", .disks = "/dev/sdb", .deviceId = "9705"},
      {.host = 2, .emid = "1", .unique = "EU06", .disks = "/dev/sdc", .deviceId = "9705"}},
     "",
     {{0, 1, {"/dev/sda", "/dev/sdb", "/dev/sdc"}, {0, 1, 2}}},
     {}},
    {"emid_00_is_further_and_sorts_as_0",
     {{.host = 0, .emid = "1", .unique = "EU02", .disks = "/dev/sdc"},
      {.host = 1, .emid = "00", .unique = "EU02", .disks = "/dev/sdb"},
      {.host = 2, .unique = "EU02", .disks = "/dev/sda"}},
     "",
     {{2, 1, {"/dev/sda", "/dev/sdb", "/dev/sdc"}, {2, 1, 0}}},
     {{"/dev/sdb", "EU02-1", 1}}},
    {"further_chip_alone_no_unit",
     {{.host = 0, .emid = "00", .unique = "EU02", .disks = "/dev/sdb"}},
     "",
     {},
     {{"/dev/sdb", "", -1}}},
    {"attach_by_sata_host",
     {{.host = 0, .unique = "EU03", .disks = "/dev/sda", .sataHost = "a", .portNo = "p"},
      {.host = 1, .unique = "EU03", .disks = "/dev/sdb", .sataHost = "b", .portNo = "p"},
      {.host = 2,
       .emid = "1",
       .unique = "EU03",
       .disks = "/dev/sdc",
       .sataHost = "b",
       .portNo = "p"}},
     "",
     {{0, 1, {"/dev/sda"}, {0}}, {1, 1, {"/dev/sdb", "/dev/sdc"}, {1, 2}}},
     {{"/dev/sdc", "EU03-1", 1}}},
    {"attach_by_port_no",
     {{.host = 0, .unique = "EU03", .disks = "/dev/sda", .sataHost = "a", .portNo = "p0"},
      {.host = 1, .unique = "EU03", .disks = "/dev/sdb", .sataHost = "b", .portNo = "p1"},
      {.host = 2,
       .emid = "1",
       .unique = "EU03",
       .disks = "/dev/sdc",
       .sataHost = "z",
       .portNo = "p1"}},
     "",
     {{0, 1, {"/dev/sda"}, {0}}, {1, 1, {"/dev/sdb", "/dev/sdc"}, {1, 2}}},
     {}},
    {"unmatched_dropped",
     {{.host = 0, .unique = "EU03", .disks = "/dev/sda", .sataHost = "a", .portNo = "p0"},
      {.host = 1,
       .emid = "1",
       .unique = "EU03",
       .disks = "/dev/sdb",
       .sataHost = "z",
       .portNo = "q"},
      // Without its own "sata_host" a chip is dropped, whatever its port.
      {.host = 2,
       .emid = "1",
       .unique = "EU03",
       .disks = "/dev/sdc",
       .sataHost = "",
       .portNo = "p0"}},
     "",
     {{0, 1, {"/dev/sda"}, {0}}},
     {{"/dev/sdb", "", -1}, {"/dev/sdc", "", -1}}},
    {"further_chip_without_operations_left_out",
     {{.host = 0, .disks = "/dev/sda"}, {.host = 1, .emid = "1", .disks = "/dev/sdb"}},
     "",
     {{0, 1, {"/dev/sda"}, {0}}},
     {{"/dev/sdb", "", -1}}},
    {"alphasort_order",
     {{.host = 2, .disks = "/dev/sda"}, {.host = 10, .unique = "EU07", .disks = "/dev/sdb"}},
     "",
     {{10, 1, {"/dev/sdb"}, {10}}, {2, 1, {"/dev/sda"}, {2}}},
     {{"/dev/sdb", "EU07-1", 0}}},
    {"sequence_numbers_units",
     {{.host = 0, .disks = "/dev/sdha", .sataHost = "a"},
      {.host = 1, .disks = "/dev/sdz", .sataHost = "b"},
      {.host = 2, .disks = "/dev/sdga", .sataHost = "c"}},
     "sdg,sdh",
     {{0, 2, {"/dev/sdha"}, {0}}, {1, 0, {"/dev/sdz"}, {1}}, {2, 1, {"/dev/sdga"}, {2}}},
     {{"/dev/sdha", "EU11-2", 0}, {"/dev/sdz", "EU11-0", 0}, {"/dev/sdga", "EU11-1", 0}}},
    {"disk_listed_by_two_units",
     {{.host = 0, .disks = "/dev/sdq"}, {.host = 1, .unique = "EU07", .disks = "/dev/sdq"}},
     "",
     {{0, 1, {"/dev/sdq"}, {0}}, {1, 1, {"/dev/sdq"}, {1}}},
     {{"/dev/sdq", "EU11-1", 0}}},
    {"list_beginning_with_comma",
     {{.host = 0, .disks = ",/dev/sdg"}},
     "sdg",
     {{0, 0, {"", "/dev/sdg"}, {0}}},
     {{"/dev/sdg", "EU11-0", 1}}},
    {"name_shorter_than_dev",
     {{.host = 0, .disks = "sd,/dev/sdh"}},
     "sdg,sd",
     {{0, 2, {"sd", "/dev/sdh"}, {0}}},
     {{"/dev/sdh", "EU11-2", 1}}},
    {"name_without_dev_prefix",
     {{.host = 0, .disks = "sdgxyz"}},
     "z,sdg",
     {{0, 2, {"sdgxyz"}, {0}}},
     {{"sdgxyz", "EU11-2", 0}}},
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of the raw bytes
// of the struct.
void PrintTo(const DiscoveryCase &c, std::ostream *os) {
    *os << c.label;
}

// Runs one table row per test, so each row starts with a new fixture and its own hosts.
class Discovery : public EboxTest, public ::testing::WithParamInterface<DiscoveryCase> {};

TEST_P(Discovery, UnitsAndNames) {
    const DiscoveryCase &c = GetParam();
    Chips(c.chips);
    // An empty sequence writes no file at all, which is not the same input as a file with an empty
    // value.
    if (!c.sequence.empty())
        WriteFile("/tmp/eunitseq", "eunitseq=" + c.sequence + "\n");

    EBOX_HOST_INFO *list = nullptr;
    const int count = VORNEBoxHostInfoEnum(&list);
    EXPECT_EQ(count, static_cast<int>(c.units.size()));
    // A count of 0 may still come with a list, because hosts that found no head stay in it. The
    // contents are therefore compared only when units were counted.
    if (count > 0) {
        EXPECT_EQ(UnitsOf(list), c.units);
    }
    // The list can go before the name checks, since the lookup takes no list and enumerates by
    // itself.
    VORNEBoxHostInfoFree(list);

    for (const NameCheck &check : c.names) {
        // Set anew for each check, so a name left by the previous lookup cannot satisfy this one.
        char name[32] = "untouched";
        EXPECT_EQ(VORNEBoxDiskUnitNameGet(check.disk.c_str(), name, sizeof name), check.position)
            << check.disk;
        if (check.position >= 0) {
            EXPECT_STREQ(name, check.name.c_str()) << check.disk;
        }
    }
}

// Uses the label as test name suffix, so labels must be unique and consist of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Hosts, Discovery, ::testing::ValuesIn(kDiscovery),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(EboxTest, NoHostEntriesMeanNoUnits) {
    // Only entries that are not hosts, one of them with a complete chip's files.
    MakeDirs("/sys/class/scsi_host/target0");
    // The contents alone would make a valid head chip, so only the directory's name can keep it
    // out of the result.
    WriteFile("/sys/class/scsi_host/target0/vorn_pm_info",
              "deviceid=3826\nEMID=0\nUnique=EU11\nvorn_device_list=/dev/sda\n");
    EBOX_HOST_INFO *list = nullptr;
    EXPECT_EQ(VORNEBoxHostInfoEnum(&list), 0);
    // An empty result is reported as 0 with a null list, as opposed to -1 for a directory that
    // cannot be read.
    EXPECT_EQ(list, nullptr);
    char name[32];
    EXPECT_EQ(VORNEBoxDiskUnitNameGet("/dev/sda", name, sizeof name), -1);
    // With no place to store the list the call fails, although 0 units would be the result
    // otherwise.
    EXPECT_EQ(VORNEBoxHostInfoEnum(nullptr), -1);
}

TEST_F(EboxTest, UnlistableHostDirectory) {
    // Removes the directory itself. An existing directory without hosts gives 0 in the test above,
    // a missing one gives -1.
    RemoveTree("/sys/class/scsi_host");
    EBOX_HOST_INFO *list = nullptr;
    EXPECT_EQ(VORNEBoxHostInfoEnum(&list), -1);
    char name[32];
    EXPECT_EQ(VORNEBoxDiskUnitNameGetNoCheck("/dev/sda", name, sizeof name), -1);
}

TEST_F(EboxTest, HostsWithoutHeadStayInTheList) {
    Chips({{.host = 3, .emid = "1", .unique = "EU01", .disks = "/dev/sdb"}});
    EBOX_HOST_INFO *list = nullptr;
    // The return value counts units, not records. A caller therefore has to free the list even
    // after a result of 0.
    EXPECT_EQ(VORNEBoxHostInfoEnum(&list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->hostNumber, 3u);
    // This is the index used when there is no sequence file; the record has it although it never
    // became a unit.
    EXPECT_EQ(list->unitIndex, 1);
    EXPECT_STREQ(list->hostDir, "/sys/class/scsi_host/host3/");
    EXPECT_STREQ(list->vendorId, "0x1095");
    EXPECT_STREQ(list->deviceId, "0x3826");
    EXPECT_EQ(list->next, nullptr);
    VORNEBoxHostInfoFree(list);
}

TEST_F(EboxTest, DeepSleepOnlyForExactYes) {
    // A trailing blank is ignored, so "yes " still counts, but further letters are not: "yess"
    // gives 0.
    const std::pair<const char *, int> cases[] = {{"yes", 1}, {"yes ", 1}, {"no", 0}, {"yess", 0}};
    int host = 0;
    // Hosts 0 to 3 are single digits, so directory order equals the order of the cases and the
    // results can be compared by position. The letter derived from `host` gives them the disks sda
    // to sdd.
    for (const auto &[value, expected] : cases) {
        box_.Host(controller_, host)
            .PmInfo({{"vendorid", "v"},
                     {"deviceid", "3726"},
                     {"EMID", "0"},
                     {"Unique", "EU08"},
                     {"vorn_device_list", "/dev/sd" + std::string(1, char('a' + host))},
                     {"deepsleep_support", value}});
        ++host;
    }
    EBOX_HOST_INFO *list = nullptr;
    // Must stop the test on a mismatch, because the loop below indexes `cases` with the number of
    // records.
    ASSERT_EQ(VORNEBoxHostInfoEnum(&list), 4);
    int i = 0;
    for (EBOX_HOST_INFO *unit = list; unit; unit = unit->next, ++i)
        EXPECT_EQ(unit->deepSleep, cases[i].second) << cases[i].first;
    VORNEBoxHostInfoFree(list);
}

TEST_F(EboxTest, SequenceFileProblems) {
    Chips({{.host = 0, .disks = "/dev/sdh"}});
    // A sequence key without value is no sequence.
    WriteFile("/tmp/eunitseq", "eunitseq=\n");
    char name[32];
    // The index falls back to 1 as if the file were missing; a sequence that was present but did
    // not match would give 0.
    EXPECT_EQ(VORNEBoxDiskUnitNameGet("/dev/sdh", name, sizeof name), 0);
    EXPECT_STREQ(name, "EU11-1");
    // An empty item matches every disk.
    WriteFile("/tmp/eunitseq", "eunitseq=sdg,,sdh\n");
    EXPECT_EQ(VORNEBoxDiskUnitNameGet("/dev/sdh", name, sizeof name), 0);
    // For "sdg,,sdh" the first item does not match and the empty second one does, so the index is
    // 2 and the later "sdh" with position 3 is never reached.
    EXPECT_STREQ(name, "EU11-2");
}

TEST_F(EboxTest, NameIsCutToTheCallersBuffer) {
    Chips({{.host = 0, .disks = "/dev/sda,/dev/sdb"}});
    // Room for four characters and the terminator: "EU11-1" becomes "EU11". Cutting is not an
    // error, and the disk's position is still returned.
    char name[5];
    EXPECT_EQ(VORNEBoxDiskUnitNameGet("/dev/sdb", name, sizeof name), 1);
    EXPECT_STREQ(name, "EU11");
    // A negative size is refused before anything is written, as are a missing disk name and a
    // missing buffer.
    EXPECT_EQ(VORNEBoxDiskUnitNameGet("/dev/sdb", name, -1), -1);
    EXPECT_EQ(VORNEBoxDiskUnitNameGet(nullptr, name, sizeof name), -1);
    EXPECT_EQ(VORNEBoxDiskUnitNameGet("/dev/sdb", nullptr, 5), -1);
}

// Only a positive verdict is remembered. The answers 0 and 3 and a failed ioctl all give 0, and
// the next call asks the driver again.
TEST(EboxSupport, AnswersOfTheDriver) {
    MakeBoardDevice();
    FakeDeviceIoctl ioctl(SupportAnswers({0, 3, std::nullopt, 1}));
    EXPECT_EQ(VORNEBoxIsSupported(), 0);
    EXPECT_EQ(VORNEBoxIsSupported(), 0);
    EXPECT_EQ(VORNEBoxIsSupported(), 0);
    // Three calls made three requests, which shows that a negative result is not kept.
    ASSERT_EQ(ioctl.Calls().size(), 3u);
    EXPECT_EQ(ioctl.Calls()[0].path, "/dev/vornbios");
    EXPECT_EQ(VORNEBoxIsSupported(), 1);
    // Remembered: the driver is not asked again.
    EXPECT_EQ(VORNEBoxIsSupported(), 1);
    EXPECT_EQ(VORNEBoxIsSupported(), 1);
    // Six calls in total, but only four requests; a fifth would also have found the queue empty
    // and failed the test.
    EXPECT_EQ(ioctl.Calls().size(), 4u);
}

// An answer of 2 means supported just as 1 does, whereas 3 does not.
TEST(EboxSupport, OtherPositiveAnswersAndNoDevice) {
    FakeDeviceIoctl ioctl(SupportAnswers({2}));
    // Without the node no ioctl is sent, so the single answer is still unused when the node
    // appears. The negative result is not remembered either.
    EXPECT_EQ(VORNEBoxIsSupported(), 0);  // no "/dev/vornbios"
    EXPECT_TRUE(ioctl.Calls().empty());
    MakeBoardDevice();
    EXPECT_EQ(VORNEBoxIsSupported(), 1);
}

// Uses HardwareBox directly rather than the EboxTest fixture, whose board would report support.
TEST(EboxSupport, WithoutSupportNoUnits) {
    MakeBoardDevice();
    HardwareBox box;
    const PciNode controller = box.PciRoot().Child("0000:00:1c.0", kPciAhci);
    box.Host(controller, 0).PmInfo(InfoKeys({.host = 0, .disks = "/dev/sda"}));
    // Four answers cover the four library calls below that ask; one request more would fail the
    // test.
    FakeDeviceIoctl ioctl(SupportAnswers({3, 3, 3, 3}));
    char name[32];
    EXPECT_EQ(VORNEBoxDiskUnitNameGet("/dev/sda", name, sizeof name), -1);
    EBOX_HANDLE handle;
    // The host has a complete info file, so only the missing support can make this and the next
    // call return 0.
    EXPECT_EQ(VORNEBoxHandleGet(HostDir(0).c_str(), &handle, 0), 0);
    EXPECT_EQ(VORNEBoxHostIsEunit(HostDir(0).c_str()), 0);
    // NoCheck skips the question, but every chip needs support all the same.
    EXPECT_EQ(VORNEBoxDiskUnitNameGetNoCheck("/dev/sda", name, sizeof name), -1);
}

// Expected slots, by name and function address, that both families share. `unique` is passed in
// because it differs by family, and `fans` is true for head chips only. Wait and Signal are the
// 3xxx functions for 9705 chips too, so both families lock the same way.
std::map<std::string, const void *> CommonSlots(const void *unique, bool fans) {
    std::map<std::string, const void *> slots = {
        {"UniqueGet", unique},
        {"VendorIdGet", Addr(VORNEBoxVendorIdGet)},
        {"DeviceIdGet", Addr(VORNEBoxDeviceIdGet)},
        {"DiskPathGet", Addr(VORNEBoxDiskPathGet)},
        {"ErrorProcessGet", Addr(VORNEBoxErrorProcessGet)},
        {"DeviceListGet", Addr(VORNEBoxDeviceListGet)},
        {"MaxDiskGet", Addr(VORNEBoxMaxDiskGet)},
        {"Wait", Addr(VORNEBox3xxxWait)},
        {"Signal", Addr(VORNEBox3xxxSignal)},
    };
    if (fans)
        slots["FanNumGet"] = Addr(VORNEBoxFanNumGet);
    return slots;
}

// The 3xxx operations that every 3xxx chip gets, and those of a head.
std::map<std::string, const void *> Chip3xxxSlots(std::map<std::string, const void *> slots) {
    // merge moves over only keys that are not there yet. An entry already in `slots` therefore
    // wins, and a layer can add slots but not replace them.
    slots.merge(std::map<std::string, const void *>{
        {"GpioTransform", Addr(VORNEBox3xxxGpioTransform)},
        {"ReadGpio", Addr(VORNEBox3xxxReadGpio)},
        {"WriteGpio", Addr(VORNEBox3xxxWriteGpio)},
        {"IsPowerOn", Addr(VORNEBox3xxxIsPowerOn)},
        {"LedDiskStatusControl", Addr(VORNEBox3xxxLedDiskStatusControl)},
        {"LedDiskStatusAllControl", Addr(VORNEBox3xxxLedDiskStatusAllControl)},
    });
    return slots;
}

// Adds what only a head may do on top of the chip layer. `whichFanErr` is a parameter because the
// models differ: EU08 gets the single-pin variant, while EU11 and EU02 get the other one.
std::map<std::string, const void *> Head3xxxSlots(std::map<std::string, const void *> slots,
                                                  const void *whichFanErr) {
    slots = Chip3xxxSlots(std::move(slots));
    slots.merge(std::map<std::string, const void *>{
        {"WhichFanErr", whichFanErr},
        {"FanSpeedGet", Addr(VORNEBox3xxxFanSpeedGet)},
        {"PowerControl", Addr(VORNEBox3xxxPowerControl)},
        {"LedRaidReadyControl", Addr(VORNEBox3xxxLedRaidReadyControl)},
        {"FanControl", Addr(VORNEBox3xxxFanControl)},
    });
    return slots;
}

// The 9705 operations of every listed chip, and those of a head.
std::map<std::string, const void *> Chip9705Slots(std::map<std::string, const void *> slots) {
    // Unlike the 3xxx layer this one has LedDiskLight, and it is present on further chips as well
    // as heads.
    slots.merge(std::map<std::string, const void *>{
        {"GpioTransform", Addr(VORNEBox9705GpioTransform)},
        {"ReadGpio", Addr(VORNEBox9705ReadGpio)},
        {"WriteGpio", Addr(VORNEBox9705WriteGpio)},
        {"IsPowerOn", Addr(VORNEBox9705IsPowerOn)},
        {"LedDiskStatusControl", Addr(VORNEBox9705LedDiskStatusControl)},
        {"LedDiskStatusAllControl", Addr(VORNEBox9705LedDiskStatusAllControl)},
        {"LedDiskLight", Addr(VORNEBox9705LedDiskLight)},
    });
    return slots;
}

// Here the power button, switch mode and deep sleep slots belong to each listed head. On the 3xxx
// side the test adds the first two groups for EU11 alone.
std::map<std::string, const void *> Head9705Slots(std::map<std::string, const void *> slots) {
    slots = Chip9705Slots(std::move(slots));
    slots.merge(std::map<std::string, const void *>{
        {"WhichFanErr", Addr(VORNEBox9705WhichFanErr)},
        {"FanSpeedGet", Addr(VORNEBox9705FanSpeedGet)},
        {"PowerControl", Addr(VORNEBox9705PowerControl)},
        {"LedRaidReadyControl", Addr(VORNEBox9705LedRaidReadyControl)},
        {"FanControl", Addr(VORNEBox9705FanControl)},
        {"PowerBtnDisableSet", Addr(VORNEBox9705PowerBtnDisableSet)},
        {"IsPowerBtnDisabled", Addr(VORNEBox9705IsPowerBtnDisabled)},
        {"SwitchModeGet", Addr(VORNEBox9705SwitchModeGet)},
        {"DeepSleepLedCtl", Addr(VORNEBox9705DeepSleepLedCtl)},
    });
    return slots;
}

// Adds model-specific slots to a family table. As with the other layers, an entry already present
// is kept.
std::map<std::string, const void *> With(std::map<std::string, const void *> slots,
                                         std::map<std::string, const void *> more) {
    slots.merge(std::move(more));
    return slots;
}

// Compares the complete set of filled slots, so an operation too many fails just as a missing one
// does.
TEST_F(EboxTest, ChipHandlesFromTheFillTable) {
    struct Case {
        Chip chip;
        std::map<std::string, const void *> slots;
    };
    const void *u3 = Addr(VORNEBox3xxxUniqueGet);
    const void *u9 = Addr(VORNEBox9705UniqueGet);
    const void *sampled = Addr(VORNEBox3xxxWhichFanErr);
    const void *singlePin = Addr(VORNEBox3xxxWhichFanErrSinglePin);
    // A row depends on model, family and whether the chip is a head. EU01 and EU16 further chips
    // get operations but no fan slots, while those of EU11 and EU14 get an empty table.
    const Case cases[] = {
        {{.host = 0, .unique = "EU11", .disks = "/dev/sda"},
         With(Head3xxxSlots(CommonSlots(u3, true), sampled),
              {{"PowerBtnDisableSet", Addr(VORNEBox3826PowerBtnDisableSet)},
               {"IsPowerBtnDisabled", Addr(VORNEBox3826IsPowerBtnDisabled)},
               {"SwitchModeGet", Addr(VORNEBox3826SwitchModeGet)}})},
        {{.host = 1, .unique = "EU02", .disks = "/dev/sdb", .deviceId = "3726"},
         With(Head3xxxSlots(CommonSlots(u3, true), sampled),
              {{"RedundantPowerStatGet", Addr(VORNEBox3xxxRedundantPowerStatGet)},
               {"PsuBuzzerMute", Addr(VORNEBox3xxxPsuBuzzerMute)}})},
        {{.host = 2, .emid = "1", .unique = "EU01", .disks = "/dev/sdc"},
         Chip3xxxSlots(CommonSlots(u3, false))},
        {{.host = 7, .unique = "EU08", .disks = "/dev/sdh", .deviceId = "3726"},
         Head3xxxSlots(CommonSlots(u3, true), singlePin)},
        {{.host = 3, .unique = "EU19", .disks = "/dev/sdd", .deviceId = "9705"},
         With(Head9705Slots(CommonSlots(u9, true)),
              {{"RedundantPowerStatGet", Addr(VORNEBox9705RedundantPowerStatGet)},
               {"PsuBuzzerMute", Addr(VORNEBox9705PsuBuzzerMute)}})},
        {{.host = 4, .emid = "3", .unique = "EU16", .disks = "/dev/sde", .deviceId = "9705"},
         Chip9705Slots(CommonSlots(u9, false))},
        // Further chips of the other models get no operation at all.
        {{.host = 5, .emid = "1", .unique = "EU11", .disks = "/dev/sdf"}, {}},
        {{.host = 6, .emid = "1", .unique = "EU14", .disks = "/dev/sdg", .deviceId = "9705"}, {}},
    };
    for (const Case &c : cases) {
        // Hosts accumulate from row to row; each row reads only the directory of its own host
        // number.
        Chips({c.chip});
        const std::string dir = HostDir(c.chip.host);
        EBOX_HANDLE handle;
        // Fills the handle with junk, so a slot or pointer the library fails to set shows up
        // instead of passing as null.
        std::memset(&handle, 0xa5, sizeof handle);
        // The result is 1 even for chips without any operation: having no slots is not a refusal.
        ASSERT_EQ(VORNEBoxHandleGet(dir.c_str(), &handle, c.chip.host), 1) << c.chip.host;
        EXPECT_EQ(FilledSlots(handle), c.slots) << c.chip.host;
        EXPECT_EQ(handle.gpioPath, dir + "vorn_pm_gpio");
        EXPECT_EQ(handle.infoPath, dir + "vorn_pm_info");
        EXPECT_EQ(handle.unitNumber, static_cast<uint32_t>(c.chip.host));
        EXPECT_EQ(handle.next, nullptr);
        // semget with flags 0 only looks a set up and never creates one, so the set must already
        // exist from building the handle.
        EXPECT_EQ(handle.Semid, semget(EBOX_SEM_KEY_BASE + c.chip.host, 1, 0));
    }
}

TEST_F(EboxTest, ChipHandleRefusals) {
    // Each host has a single defect: no "Unique", no "EMID", no "deviceid", an id of neither
    // family, and no disk list.
    Chips({{.host = 0, .unique = "", .disks = "/dev/sda"},
           {.host = 1, .emid = "", .disks = "/dev/sdb"},
           {.host = 2, .disks = "/dev/sdc", .deviceId = ""},
           {.host = 3, .disks = "/dev/sdd", .deviceId = "0x9706"},
           {.host = 4}});
    EBOX_HANDLE handle;
    for (int host = 0; host <= 4; ++host)
        EXPECT_EQ(VORNEBoxHandleGet(HostDir(host).c_str(), &handle, host), 0) << host;
    EXPECT_EQ(VORNEBoxHandleGet(nullptr, &handle, 0), 0);
    EXPECT_EQ(VORNEBoxHandleGet(HostDir(0).c_str(), nullptr, 0), 0);
}

// A unit handle is a front for a chain of chips: its slots forward to the chip behind `next`,
// which the caller has to fill with VORNEBoxHandleGet.
TEST_F(EboxTest, UnitHandle) {
    Chips({{.host = 4, .unique = "EU05", .disks = "/dev/sda,/dev/sdb", .deviceId = "9705"},
           {.host = 5, .disks = "", .deviceId = "3726"},
           {.host = 6, .deviceId = "1234"}});
    EBOX_HANDLE unit;
    ASSERT_EQ(VORNEBoxUnitHandleGet(HostDir(4).c_str(), &unit, 4), 1);
    // Every slot but GpioValueTransform; the forwarders to the head chip
    // have no names of their own (the unit dispatch tests call them).
    std::map<std::string, const void *> filled = FilledSlots(unit);
    EXPECT_EQ(filled.size(), 29u);
    EXPECT_EQ(filled.count("GpioValueTransform"), 0u);
    EXPECT_EQ(filled["UniqueGet"], Addr(VORNEBoxUnitUniqueGet));
    EXPECT_EQ(filled["VendorIdGet"], Addr(VORNEBoxVendorIdGet));
    EXPECT_EQ(filled["DeviceIdGet"], Addr(VORNEBoxDeviceIdGet));
    EXPECT_EQ(filled["DeviceListGet"], Addr(VORNEBoxDeviceListGet));
    EXPECT_EQ(filled["MaxDiskGet"], Addr(VORNEBoxUnitMaxDiskGet));
    EXPECT_EQ(unit.infoPath, HostDir(4) + "vorn_pm_info");
    EXPECT_EQ(unit.unitNumber, 4u);
    // The room for the head chip is allocated along with the unit handle but left entirely zero,
    // so the unit is not complete yet.
    ASSERT_NE(unit.next, nullptr);
    const EBOX_HANDLE zero{};
    EXPECT_EQ(std::memcmp(unit.next, &zero, sizeof zero), 0);
    // No head chip yet: the default.
    EXPECT_STREQ(unit.UniqueGet(&unit), "Unknown");

    // Fills the zeroed chip in place. From here on the forwarding slots have a head to ask, and
    // the default name gives way to the model's.
    ASSERT_EQ(VORNEBoxHandleGet(HostDir(4).c_str(), unit.next, 4), 1);
    // Both handles were built for host 4, so they refer to the same semaphore set.
    EXPECT_EQ(unit.Semid, unit.next->Semid);
    // The slot returns a longer product name around the model, not the bare "EU05" that the
    // "Unique" key holds.
    EXPECT_STREQ(unit.UniqueGet(&unit), "Vornatic-EU05");
    char text[32];
    EXPECT_EQ(unit.VendorIdGet(&unit, text, sizeof text), 1);
    EXPECT_STREQ(text, "0x1095");
    EXPECT_EQ(unit.DeviceIdGet(&unit, text, sizeof text), 1);
    EXPECT_STREQ(text, "9705");
    EXPECT_EQ(unit.DeviceListGet(&unit), 1);
    // Frees the chip behind the unit. `unit` is a local variable and is not part of what is freed,
    // and the chain must go before the handle is filled again, as that overwrites `next`.
    VORNEBoxHandleChainFree(unit.next);

    // Only the family is tested: no device list is still a unit handle.
    ASSERT_EQ(VORNEBoxUnitHandleGet(HostDir(5).c_str(), &unit, 5), 1);
    // The handle itself is granted; only the query for a device list reports that host 5 has none.
    EXPECT_EQ(unit.DeviceListGet(&unit), 0);
    VORNEBoxHandleChainFree(unit.next);
    // Host 6 has an id of neither family, and host 7 has no files at all.
    EXPECT_EQ(VORNEBoxUnitHandleGet(HostDir(6).c_str(), &unit, 6), 0);
    EXPECT_EQ(VORNEBoxUnitHandleGet(HostDir(7).c_str(), &unit, 7), 0);
    EXPECT_STREQ(VORNEBoxUnitUniqueGet(nullptr), "Unknown");
}

TEST_F(EboxTest, CountsFromTheModelTable) {
    struct Case {
        Chip chip;
        int disks;
        int fans;
    };
    // The numbers come from a lookup by model within the chip's family, so EU04 gives 4 disks and
    // 3 fans with id 9705 but -1 with the default 3826 id. EU11 also gives -1 while "error_handle"
    // is "yes" or missing, so the counts are known only when the chip is readably not in error
    // handling.
    const Case cases[] = {
        {{.host = 0, .unique = "EU11", .disks = "/dev/sda"}, 5, 2},
        {{.host = 1, .unique = "EU04", .disks = "/dev/sdb", .deviceId = "9705"}, 4, 3},
        {{.host = 2, .unique = "EU13", .disks = "/dev/sdc"}, 2, 1},
        // A 3xxx chip does not know the 9705 models.
        {{.host = 3, .unique = "EU04", .disks = "/dev/sdd"}, -1, -1},
        {{.host = 4, .unique = "EU99", .disks = "/dev/sde"}, -1, -1},
        {{.host = 5, .disks = "/dev/sdf", .errorHandle = "yes"}, -1, -1},
        {{.host = 6, .disks = "/dev/sdg", .errorHandle = ""}, -1, -1},
    };
    for (const Case &c : cases) {
        Chips({c.chip});
        EBOX_HANDLE handle;
        // A model that the count table does not know still gets a handle; the -1 comes only from
        // the count functions.
        ASSERT_EQ(VORNEBoxHandleGet(HostDir(c.chip.host).c_str(), &handle, c.chip.host), 1);
        EXPECT_EQ(VORNEBoxMaxDiskGet(&handle), c.disks) << c.chip.host;
        EXPECT_EQ(VORNEBoxFanNumGet(&handle), c.fans) << c.chip.host;
    }
    // A handle without UniqueGet cannot be looked up.
    Chips({{.host = 7, .emid = "1", .disks = "/dev/sdh"}});
    EBOX_HANDLE further;
    // A further EU11 chip has an empty slot table, so there is no UniqueGet to ask for the model.
    ASSERT_EQ(VORNEBoxHandleGet(HostDir(7).c_str(), &further, 7), 1);
    EXPECT_EQ(VORNEBoxMaxDiskGet(&further), -1);
    EXPECT_EQ(VORNEBoxMaxDiskGet(nullptr), -1);
    EXPECT_EQ(VORNEBoxFanNumGet(nullptr), -1);
}

TEST_F(EboxTest, ErrorHandlingValues) {
    SyslogCapture log;
    struct Case {
        const char *value;  // "": no key
        int result;
        uint32_t inErrorHandling;
    };
    // Only the beginning of the value is compared: "nothing" counts as "no" and "yesterday" as
    // "yes". "ye" is too short for either and fails like "maybe".
    const Case cases[] = {
        {"no", 1, 0}, {"nothing", 1, 0}, {"yes", 1, 1}, {"yesterday", 1, 1},
        {"ye", 0, 0}, {"maybe", 0, 0},   {"", 0, 0},
    };
    int host = 0;
    for (const Case &c : cases) {
        Chips({{.host = host, .disks = "/dev/sda", .errorHandle = c.value}});
        EBOX_HANDLE handle;
        ASSERT_EQ(VORNEBoxHandleGet(HostDir(host).c_str(), &handle, host), 1);
        // Starts at a value no case expects, which proves that the function writes the flag even
        // when it returns 0.
        uint32_t inErrorHandling = 7;
        EXPECT_EQ(VORNEBoxErrorProcessGet(&handle, &inErrorHandling), c.result) << c.value;
        EXPECT_EQ(inErrorHandling, c.inErrorHandling) << c.value;
        ++host;
    }
    // An unusable value is logged together with its text; one accepted by its prefix is not.
    EXPECT_TRUE(log.Contains(R"(^ebox/ebox_host_info_error_process_get\.cpp:\d+ value of )"
                             R"(\[error_handle\] is \[maybe\]\. Not right$)"));
    EXPECT_FALSE(log.Contains(R"(is \[yesterday\])"));
    uint32_t flag = 0;
    EXPECT_EQ(VORNEBoxErrorProcessGet(nullptr, &flag), 0);
}

// The readers share one contract: 1 and the value on success, 0 for a null argument, a missing key
// or a buffer below the reader's minimum size.
TEST_F(EboxTest, InfoKeyReaders) {
    SyslogCapture log;
    Chips({{.host = 0,
            .unique = "EU11",
            .disks = "/dev/sda,/dev/sdb",
            .sataHost = "s1",
            .portNo = "p1"},
           {.host = 1, .disks = "/dev/sdc"}});
    EBOX_HANDLE handle;
    ASSERT_EQ(VORNEBoxHandleGet(HostDir(0).c_str(), &handle, 0), 1);
    char buf[512];
    struct Case {
        const char *label;
        int (*get)(EBOX_HANDLE *, char *, int);
        // The smallest size the reader accepts, whatever the length of the value: the model reader
        // refuses 31 bytes although "EU11" needs only 5.
        int minimum;
        const char *value;
    };
    const Case cases[] = {
        {"Unique", VORNEBoxHostInfoDeviceUniqueGet, 32, "EU11"},
        {"EMID", VORNEBoxHostInfoDeviceEmidGet, 32, "0"},
        {"port_no", VORNEBoxPortNoGet, 32, "p1"},
        {"sata_host", VORNEBoxSataHostGet, 32, "s1"},
        {"device list", VORNEBoxChipDeviceListGet, 512, "/dev/sda,/dev/sdb"},
        {"DiskPathGet", VORNEBoxDiskPathGet, 512, "/dev/sda,/dev/sdb"},
        {"DeviceIdGet", VORNEBoxDeviceIdGet, 32, "0x3826"},
        {"VendorIdGet", VORNEBoxVendorIdGet, 7, "0x1095"},
    };
    for (const Case &c : cases) {
        // Cleared each time, so a value left by the previous reader cannot pass for this one's.
        std::strcpy(buf, "");
        EXPECT_EQ(c.get(&handle, buf, c.minimum), 1) << c.label;
        EXPECT_STREQ(buf, c.value) << c.label;
        // One byte below the limit is refused outright; the value is not cut to fit.
        EXPECT_EQ(c.get(&handle, buf, c.minimum - 1), 0) << c.label;
        EXPECT_EQ(c.get(nullptr, buf, c.minimum), 0) << c.label;
        EXPECT_EQ(c.get(&handle, nullptr, c.minimum), 0) << c.label;
    }
    // The generic reader has no such fixed minimum tested here, but a size of 0 and a null or
    // absent key fail.
    EXPECT_EQ(VORNEBoxInfoKeyGet("Unique", handle.infoPath, buf, 0), 0);
    EXPECT_EQ(VORNEBoxInfoKeyGet(nullptr, handle.infoPath, buf, 32), 0);
    EXPECT_EQ(VORNEBoxInfoKeyGet("absent", handle.infoPath, buf, 32), 0);
    EXPECT_EQ(VORNEBoxDeviceListGet(&handle), 1);
    EXPECT_EQ(VORNEBoxDeviceListGet(nullptr), 0);
    EXPECT_EQ(VORNEBoxHostIsEunit(HostDir(0).c_str()), 1);
    // Host 9 does not exist, so there is no info file to read and the answer is no rather than an
    // error code.
    EXPECT_EQ(VORNEBoxHostIsEunit(HostDir(9).c_str()), 0);
    EXPECT_EQ(VORNEBoxHostIsEunit(nullptr), 0);

    // Once built, the handle meets a host whose files lost keys.
    box_.Host(controller_, 2).PmInfo({});
    // Points the existing handle at host 2, whose file has no keys. VORNEBoxHandleGet would refuse
    // such a host, so the state can only be reached by changing a finished handle.
    std::snprintf(handle.infoPath, sizeof handle.infoPath, "%svorn_pm_info", HostDir(2).c_str());
    // The log messages take the host number from this field, not from the path, so it has to be
    // changed along with it.
    handle.unitNumber = 2;
    EXPECT_EQ(VORNEBoxHostInfoDeviceUniqueGet(&handle, buf, 32), 0);
    EXPECT_EQ(VORNEBoxHostInfoDeviceEmidGet(&handle, buf, 32), 0);
    EXPECT_EQ(VORNEBoxPortNoGet(&handle, buf, 32), 0);
    EXPECT_EQ(VORNEBoxDeviceListGet(&handle), 0);
    EXPECT_TRUE(log.Contains(R"(^ebox/ebox_info_key\.cpp:\d+ Failed to get Unique of host 2$)"));
    EXPECT_TRUE(log.Contains(R"(^ebox/ebox_info_key\.cpp:\d+ Failed to get EMID of host 2$)"));
}

// The two tests are independent of each other: "3826-9705" belongs to both families, and "372" to
// neither as it is one digit short.
TEST(EboxFamily, BySubstring) {
    const std::tuple<const char *, int, int> cases[] = {
        {"3726", 1, 0},      {"ab3826cd", 1, 0}, {"9705", 0, 1}, {"x9705", 0, 1},
        {"3826-9705", 1, 1}, {"372", 0, 0},      {"", 0, 0},
    };
    for (const auto &[id, is3xxx, is9705] : cases) {
        EXPECT_EQ(VORNEBoxIs3xxx(id), is3xxx) << id;
        EXPECT_EQ(VORNEBoxIs9705(id), is9705) << id;
    }
    EXPECT_EQ(VORNEBoxIs3xxx(nullptr), 0);
    EXPECT_EQ(VORNEBoxIs9705(nullptr), 0);
}

// Hosts whose files change between enumeration and merging.
TEST_F(EboxTest, MergeFailuresAreLoggedAndFreed) {
    SyslogCapture log;
    // Two further chips without a head give a count of 0 but leave both records in the list, ready
    // to be merged by hand.
    Chips({{.host = 1, .emid = "1", .unique = "EU01", .disks = "/dev/sdb"},
           {.host = 2, .emid = "2", .unique = "EU01", .disks = "/dev/sdc"}});
    EBOX_HOST_INFO *hosts = nullptr;
    ASSERT_EQ(VORNEBoxHostInfoEnum(&hosts), 0);
    ASSERT_NE(hosts, nullptr);
    ASSERT_NE(hosts->next, nullptr);

    EBOX_HOST_INFO *further = nullptr;
    // Starts the list of further chips with host 1. The result is freed separately from `hosts`,
    // so the merged records are not shared between the lists.
    ASSERT_EQ(VORNEBoxHostInfoMergeOne(&further, hosts, nullptr), 1);
    // Takes the EMID away from the chip already in the list. Placing host 2 by EMID needs that
    // value again, so the merge fails and the log names host 1, not the chip being added.
    WriteFile(HostDir(1) + "vorn_pm_info", "deviceid=3826\nUnique=EU01\n");
    EXPECT_EQ(VORNEBoxHostInfoMergeOne(&further, hosts->next, nullptr), 0);
    EXPECT_TRUE(log.Contains(R"(^ebox/ebox_host_info_merge\.cpp:\d+ Failed to get EMID of )"
                             R"(/sys/class/scsi_host/host1/$)"));
    ASSERT_NE(further, nullptr);
    // The failed call must leave the list as it was, with host 1 as its only record.
    EXPECT_EQ(further->next, nullptr);
    VORNEBoxHostInfoFree(further);
    EXPECT_EQ(VORNEBoxHostInfoMergeOne(nullptr, hosts, nullptr), 0);
    VORNEBoxHostInfoFree(hosts);

    // A head that has lost its model when its records are merged again.
    Chips({{.host = 0, .disks = "/dev/sda"}});
    hosts = nullptr;
    ASSERT_EQ(VORNEBoxHostInfoEnum(&hosts), 1);
    // Drops only "Unique"; id, EMID and disk list stay, so the lost model is what makes the merge
    // fail.
    WriteFile(HostDir(0) + "vorn_pm_info", "deviceid=3826\nEMID=0\nvorn_device_list=/dev/sda\n");
    EXPECT_EQ(VORNEBoxHostInfoMerge(hosts), nullptr);
    EXPECT_TRUE(log.Contains(R"(^ebox/ebox_host_info_merge\.cpp:\d+ failed to merge host 0$)"));
    // The failed merge did not take over the input, so the caller still has to free it.
    VORNEBoxHostInfoFree(hosts);
    EXPECT_EQ(VORNEBoxHostInfoMerge(nullptr), nullptr);
}

// The value of the chip semaphore of `host`, read without taking it.
int SemValue(int host) {
    // Flags 0 look up an existing set without creating one, so a missing set is reported as -1 and
    // the check itself leaves no trace.
    const int id = semget(static_cast<key_t>(EBOX_SEM_KEY_BASE + host), 1, 0);
    return id < 0 ? -1 : semctl(id, 0, GETVAL);
}

TEST_F(EboxTest, NewSemaphoreIsFree) {
    Chips({{.host = 5, .disks = "/dev/sda"}});
    // No set exists before the handle is built, so the value seen afterwards comes from the
    // library.
    EXPECT_EQ(SemValue(5), -1);
    EBOX_HANDLE handle;
    ASSERT_EQ(VORNEBoxHandleGet(HostDir(5).c_str(), &handle, 5), 1);
    ASSERT_GE(handle.Semid, 0);
    // The semaphore works as a lock: 1 means free and 0 means taken. A new set must start at 1, or
    // the first Wait would block for good.
    EXPECT_EQ(semctl(handle.Semid, 0, GETVAL), 1);
    semid_ds info{};
    ASSERT_EQ(semctl(handle.Semid, 0, IPC_STAT, &info), 0);
    // Open to all users, so processes without root can share the lock.
    EXPECT_EQ(info.sem_perm.mode & 0777, 0666u);
    EXPECT_EQ(info.sem_nsems, 1u);

    EXPECT_EQ(handle.Wait(&handle), 1);
    EXPECT_EQ(SemValue(5), 0);
    EXPECT_EQ(handle.Signal(&handle), 1);
    EXPECT_EQ(SemValue(5), 1);

    // A handle that has no id yet obtains the same set at its first Wait.
    const int id = handle.Semid;
    // Puts the handle in the state left when building it could not get the semaphore. Wait must
    // then obtain the set itself and store the id, or Signal would have nothing to release.
    handle.Semid = -1;
    EXPECT_EQ(VORNEBox3xxxWait(&handle), 1);
    EXPECT_EQ(handle.Semid, id);
    EXPECT_EQ(SemValue(5), 0);
    EXPECT_EQ(VORNEBox3xxxSignal(&handle), 1);
    EXPECT_EQ(VORNEBox3xxxWait(nullptr), 0);
    int out = -1;
    EXPECT_EQ(VORNEBox3xxxSemGet(nullptr, &out), 0);
    EXPECT_EQ(VORNEBox3xxxSemGet(&handle, nullptr), 0);
}

// A set that exists already may be held by another process, so building a handle must not set it
// back to 1.
TEST_F(EboxTest, ExistingSemaphoreIsNotReset) {
    Chips({{.host = 6, .disks = "/dev/sda"}});
    const int id = semget(static_cast<key_t>(EBOX_SEM_KEY_BASE + 6), 1, IPC_CREAT | 0666);
    ASSERT_GE(id, 0);
    // 0 stands for a lock that is held at this moment. Resetting it would let two holders in at
    // once.
    ASSERT_EQ(semctl(id, 0, SETVAL, 0), 0);
    EBOX_HANDLE handle;
    ASSERT_EQ(VORNEBoxHandleGet(HostDir(6).c_str(), &handle, 6), 1);
    EXPECT_EQ(handle.Semid, id);
    EXPECT_EQ(semctl(id, 0, GETVAL), 0);
    int again = -1;
    // Asking for the id again must leave the value alone as well.
    EXPECT_EQ(VORNEBox3xxxSemGet(&handle, &again), 1);
    EXPECT_EQ(again, id);
    EXPECT_EQ(semctl(id, 0, GETVAL), 0);
}

TEST_F(EboxTest, KeyIsBasePlusHostNumberIn32Bits) {
    // Only the unit number goes into the key, so a zeroed handle without paths is enough here.
    EBOX_HANDLE handle{};
    // Adding the base back gives 0xFFFFFFFF + 3, which is 2 in 32 bits. The key must be computed
    // in unsigned 32-bit arithmetic to arrive there.
    handle.unitNumber = 0xFFFFFFFFu - EBOX_SEM_KEY_BASE + 3;  // wraps to key 2
    int id = -1;
    ASSERT_EQ(VORNEBox3xxxSemGet(&handle, &id), 1);
    EXPECT_EQ(semget(2, 1, 0), id);
}

TEST_F(EboxTest, UnprivilegedChildCannotOpenRootsSemaphore) {
    Chips({{.host = 7, .disks = "/dev/sda"}});
    // Created by the parent with mode 0600 before the child runs, so the library finds a set that
    // the child's user may not open.
    const int id = semget(static_cast<key_t>(EBOX_SEM_KEY_BASE + 7), 1, IPC_CREAT | 0600);
    ASSERT_GE(id, 0);
    ASSERT_EQ(semctl(id, 0, SETVAL, 1), 0);
    AddUser("vornuser", 4242, 4242);
    SyslogCapture log;
    ChildProcess child([](ChildProcess &) {
        // The order matters: once setuid has given up root, the process may no longer change its
        // groups. Each step returns a different code, so the child's exit status tells which one
        // failed.
        if (setgroups(0, nullptr) != 0 || setgid(4242) != 0 || setuid(4242) != 0)
            return 10;
        EBOX_HANDLE handle;
        if (VORNEBoxHandleGet(HostDir(7).c_str(), &handle, 7) != 1)
            return 11;
        // The handle is granted although the semaphore could not be opened; -1 marks the missing
        // id.
        if (handle.Semid != -1)
            return 12;
        // Usable all the same: it reads the chip's files.
        if (std::strcmp(handle.UniqueGet(&handle), "Vornatic-EU11") != 0 ||
            handle.DeviceListGet(&handle) != 1 || VORNEBoxMaxDiskGet(&handle) != 5)
            return 13;
        // Wait tries again, fails, and never blocks.
        if (handle.Wait(&handle) != 0 || handle.Semid != -1)
            return 14;
        return 0;
    });
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(
        log.Contains(R"(^ebox/ebox_handle_get\.cpp:\d+ init public member Semid fail\n?$)"));
    EXPECT_TRUE(log.Contains(R"(^ebox/ebox_3xxx_wait\.cpp:\d+ VORNEBox3xxxSemGet fail\n?$)"));
    // The parent can still read the set and finds it free, so the child's failed attempts did not
    // change it.
    EXPECT_EQ(semctl(id, 0, GETVAL), 1);
}

// The value can return to 1 only if Wait registers its change for undoing by the kernel
// (SEM_UNDO). Without that a crashed holder would block later callers for good.
TEST_F(EboxTest, SemaphoreOfAKilledHolderIsGivenBack) {
    Chips({{.host = 8, .disks = "/dev/sda"}});
    ChildProcess holder([](ChildProcess &self) {
        EBOX_HANDLE handle;
        if (VORNEBoxHandleGet(HostDir(8).c_str(), &handle, 8) != 1 || handle.Wait(&handle) != 1)
            return 1;
        // Sent only after Wait has succeeded, so the parent does not read the value too early.
        self.Send("held");
        // Keeps the lock held until the signal arrives; returning would end the process in the
        // normal way.
        pause();
        return 0;
    });
    ASSERT_EQ(holder.Receive(), "held");
    EXPECT_EQ(SemValue(8), 0);
    // SIGKILL cannot be caught, so no code of the holder gets a chance to release the lock.
    kill(holder.Pid(), SIGKILL);
    // Also makes sure the child is gone before the value is read, as the kernel undoes the change
    // at process exit.
    EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
    EXPECT_EQ(SemValue(8), 1);
}

TEST_F(EboxTest, SemopFailureIsLogged) {
    SyslogCapture log;
    Chips({{.host = 9, .disks = "/dev/sda"}});
    EBOX_HANDLE handle;
    ASSERT_EQ(VORNEBoxHandleGet(HostDir(9).c_str(), &handle, 9), 1);
    const int id = handle.Semid;
    // Removes the set behind the handle's back, which still has the old id. semop on a removed id
    // fails with EINVAL, the number expected in the log.
    ASSERT_EQ(semctl(id, 0, IPC_RMID), 0);
    // The failure is returned as 0 and logged with id and errno; no new set is created in its
    // place.
    EXPECT_EQ(handle.Signal(&handle), 0);
    EXPECT_TRUE(log.Contains("^ebox/ebox_3xxx_signal\\.cpp:\\d+ semop fail semid " +
                             std::to_string(id) + " errno " + std::to_string(EINVAL) + "\\n?$"));
}

TEST_F(EboxTest, FixtureUnitName) {
    Chips({{.host = 0, .unique = "EU11", .disks = "/dev/sda,/dev/sdb,/dev/sdc"}});
    char name[32];
    EXPECT_EQ(VORNEBoxDiskUnitNameGet("/dev/sdb", name, sizeof name), 1);
    EXPECT_STREQ(name, "EU11-1");
    EBOX_HOST_INFO *units = nullptr;
    ASSERT_EQ(VORNEBoxHostInfoEnum(&units), 1);
    // Searches the list it is given rather than enumerating again, so one enumeration can serve
    // several lookups. The third disk gives position 2.
    EXPECT_EQ(VORNEBoxUnitNameFind("/dev/sdc", name, sizeof name, units), 2);
    // No list means not found, the same -1 as for an unknown disk.
    EXPECT_EQ(VORNEBoxUnitNameFind("/dev/sdc", name, sizeof name, nullptr), -1);
    VORNEBoxHostInfoFree(units);
    // Freeing a null list is allowed, which lets callers free without a check after an enumeration
    // that found nothing.
    VORNEBoxHostInfoFree(nullptr);
}

}  // namespace
