/*
 * Checks how disks are described, listed, cached and classified, against a simulated box rather
 * than real drives. Where port roles matter, a test first writes the platform settings, then
 * builds a HardwareBox with its disks, and then calls the library; small helpers copy the returned
 * linked lists into vectors and free them. The cache tests share one fixed path in /tmp with the
 * library, and a running process named envmond decides whether that file is believed. Answers that
 * the library keeps for a whole process push some enumeration tests into a child process.
 */
#include <gtest/gtest.h>

#include <regex.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vornhw/disk_cache.h>
#include <vornhw/disk_compat.h>
#include <vornhw/disk_info.h>

#include "appliance.h"
#include "fake_drive.h"
#include "hardware_box.h"
#include "log_match.h"
#include "syslog_capture.h"

using namespace vorn::test;

namespace {

constexpr char kDefaults[] = "/etc.defaults/vorninfo.conf";
// The path the library itself reads and writes. Its temporary files start with the same name,
// which CacheFiles relies on.
constexpr char kCache[] = "/tmp/enumlist_det";

// Replaces the whole settings file, so no line of an earlier call stays. It comes before the
// library calls that depend on port roles.
void Platform(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    WriteFile(kDefaults, text);
}

// The port masks of the enumeration box: sda and sdb in bays, sdc on the
// cache port, sdf on the eSATA port (whose two-letter names are an
// expansion unit's), sdq on USB.
std::vector<std::string> BoxPlatform(std::vector<std::string> extra = {}) {
    // Bit n of a mask stands for the letter n places after a: 0x3 is bits 0 and 1 (a, b), 0x4 is
    // bit 2 (c), 0x20 is bit 5 (f) and 0x10000 is bit 16 (q).
    std::vector<std::string> lines = {"internalportcfg=0x3", "cacheportcfg=0x4",
                                      "esataportcfg=0x20", "usbportcfg=0x10000"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    return lines;
}

// The enumeration box: a disk of each kind.
void EnumBox(HardwareBox &box, bool internal = true) {
    // Expected lists elsewhere in these tests depend on exactly this set of disks, so a disk added
    // here changes their counts and the cache file's size.
    const PciNode ahci = box.PciRoot().Child("0000:00:17.0", kPciAhci);
    // Numbers follow creation order, not letters: without the internal disks sdc takes port 1
    // instead of 3.
    int port = 1;
    if (internal) {
        box.SataDisk("sda", ahci, port++).Model("BAY ONE");
        box.SataDisk("sdb", ahci, port++).Model("BAY TWO");
    }
    box.SataDisk("sdc", ahci, port++).Model("CACHE");
    box.SataDisk("sdf", ahci, port++).Model("ESATA");
    // With the plain BoxPlatform settings this disk is in no list; it shows up once supportsas=yes
    // is set.
    box.SataDisk("sdfa", ahci, port++).Model("UNIT DISK");
    box.SataDisk("sdq", ahci, port++).Model("USB STICK");
    box.SataDisk("sysd1", ahci, port++).Model("SYSTEM");
}

// A copy of the fields the tests compare. The strings own their text, so it outlives the library's
// list.
struct Listed {
    std::string name;
    std::string path;
    std::string model;
    int container;
    int temperature;
};

// The list's records, freed.
std::vector<Listed> Take(DISK_INFO_LIST *list) {
    std::vector<Listed> out;
    for (DISK_INFO_LIST *node = list; node; node = node->next)
        out.push_back({node->info->name, node->info->path, node->info->model,
                       node->info->pathInfo.container, node->info->temperature});
    // Freed only after the copying, since the nodes own the text read above. The caller's pointer
    // dangles from here on, so a test that reuses its variable sets it to null first when the next
    // call appends.
    DiskInfoListFree(list);
    return out;
}

// Keeps the list's order, so comparing the result checks the order of enumeration as well as the
// membership.
std::vector<std::string> Names(const std::vector<Listed> &listed) {
    std::vector<std::string> names;
    for (const Listed &l : listed)
        names.push_back(l.name);
    return names;
}

// A null mask passes no filter at all, which differs from a filter holding a null mask. The filter
// keeps a pointer, so the mask must live through the call. When the call fails the list stays
// null, so the names come back empty and the count carries the -1.
std::vector<std::string> Enumerated(const uint32_t *mask, int *count = nullptr) {
    DISK_ENUM_FILTER filter{mask};
    DISK_INFO_LIST *list = nullptr;
    const int n = DiskInfoEnum(mask ? &filter : nullptr, &list);
    if (count)
        *count = n;
    return Names(Take(list));
}

// Same contract as Enumerated, but through the entry point that may answer from the cache file.
std::vector<std::string> EnumeratedCached(const uint32_t *mask, int *count = nullptr) {
    DISK_ENUM_FILTER filter{mask};
    DISK_INFO_LIST *list = nullptr;
    const int n = DiskInfoEnumCached(mask ? &filter : nullptr, &list);
    if (count)
        *count = n;
    return Names(Take(list));
}

// A process named "envmond": a copy of sleep under that name, ended and
// reaped when the object goes.
class Envmond {
  public:
    // On Linux a process takes its short name from the file it executes, so setting only argv[0]
    // on the original sleep would not be enough; the copy makes both say envmond. The file needs
    // its execute bits for execl.
    Envmond() {
        WriteFile("/run/envmond-bin/envmond", ReadFile("/bin/sleep"), 0755);
        pid_ = fork();
        if (pid_ == 0) {
            execl("/run/envmond-bin/envmond", "envmond", "300", static_cast<char *>(nullptr));
            // Reached only if execl fails. _exit keeps the child from running the test program's
            // exit handlers or flushing its inherited buffers a second time.
            _exit(127);
        }
        // Running once its command line reads as the new program.
        for (int i = 0; i < 1000; ++i) {
            // Between fork and exec the child still shows the test program's command line, so a
            // look for the daemon in that gap would miss it.
            const std::string cmdline = ReadFile("/proc/" + std::to_string(pid_) + "/cmdline");
            if (cmdline.rfind("envmond", 0) == 0)
                break;
            // The wait is bounded: 1000 rounds of 1 ms, so a little over a second at most in
            // sleeps.
            usleep(1000);
        }
    }
    ~Envmond() {
        kill(pid_, SIGKILL);
        // Without the wait the killed process would stay in the process table as a zombie, still
        // listed under /proc.
        waitpid(pid_, nullptr, 0);
    }

  private:
    pid_t pid_ = -1;
};

// One record as the daemon writes it.
DISK_INFO Record(const std::string &name, int container) {
    DISK_INFO info{};
    // The order is index, container, subIndex, partition, slot. The file has another order, with
    // slot second, so this struct cannot be compared with the bytes directly.
    info.pathInfo = {1, container, 0, 0, -1};
    std::snprintf(info.name, sizeof info.name, "%s", name.c_str());
    std::snprintf(info.path, sizeof info.path, "/dev/%s", name.c_str());
    // A record that came from the cache can be told by this prefix, since no disk of the box has
    // such a model.
    std::snprintf(info.model, sizeof info.model, "CACHED %s", name.c_str());
    info.size = 512;
    info.logicalBlockSize = 512;
    return info;
}

void WriteCache(const std::vector<DISK_INFO> &records, mode_t mode = 0644) {
    // An earlier case may have left a link or another user's file here. Opening it for writing
    // would follow the link or keep the old owner; removing it first gives a new regular file
    // owned by the test.
    unlink(kCache);
    FILE *fp = std::fopen(kCache, "we");
    // A failing ASSERT returns from this helper only; the calling test runs on.
    ASSERT_NE(fp, nullptr);
    for (const DISK_INFO &info : records)
        ASSERT_EQ(DiskEnumRecordWrite(fp, &info), 0);
    std::fclose(fp);
    // The mode given at creation is reduced by the umask, so modes such as 0666 have to be set
    // afterwards.
    chmod(kCache, mode);
}

// The cache file and any temporary files beside it.
std::vector<std::string> CacheFiles() {
    // Matching by prefix also catches names with a suffix, so a result of just "enumlist_det"
    // shows that no temporary file was left behind.
    std::vector<std::string> files;
    for (const std::string &name : ListDir("/tmp"))
        if (name.rfind("enumlist_det", 0) == 0)
            files.push_back(name);
    return files;
}

// A pid that no process has any more.
pid_t ReapedPid() {
    const pid_t pid = fork();
    if (pid == 0)
        _exit(0);
    // Until it is waited for, a finished child still holds its pid and a probe with signal 0 would
    // find it. Linux hands out pids in rising order, so the number is unlikely to be taken again
    // at once.
    waitpid(pid, nullptr, 0);
    return pid;
}

}  // namespace

// --- records ----------------------------------------------------------------

TEST(DiskInfoGet, DescribesTheDiskOfANameOrPartition) {
    Platform(BoxPlatform());
    HardwareBox box;
    const PciNode ahci = box.PciRoot().Child("0000:00:17.0", kPciAhci);
    box.SataDisk("sda", ahci, 1)
        .Model("  \"WDC WD40EFRX-68N32N0\"  ")
        .Size(7814037168)
        .LogicalBlockSize(4096)
        .Partitions({"sda1", "sda2", "sda3"});
    // Four spellings of one disk, with and without the directory and a partition number. They must
    // give the same record except for the partition.
    for (const char *name : {"/dev/sda3", "sda3", "sda", "/dev/sda"}) {
        SCOPED_TRACE(name);
        DISK_INFO *info = nullptr;
        ASSERT_EQ(DiskInfoGet(name, &info), 1);
        EXPECT_STREQ(info->name, "sda");
        EXPECT_STREQ(info->path, "/dev/sda");
        EXPECT_STREQ(info->model, "WDC WD40EFRX-68N32N0");
        // sysfs counts size in 512-byte sectors whatever the logical block size is, so the 4096
        // set above plays no part: 7814037168 * 512 = 4000787030016 bytes.
        EXPECT_EQ(info->size, 7814037168ull * 512);
        EXPECT_EQ(info->logicalBlockSize, 4096);
        EXPECT_EQ(info->secureErasing, 0);
        EXPECT_EQ(info->temperature, 0);
        EXPECT_EQ(info->pathInfo.index, 1);
        EXPECT_EQ(info->pathInfo.container, 0x1);
        // Only the names ending in 3 carry a partition; the whole disk is partition 0. The name
        // and path above still drop the number.
        EXPECT_EQ(info->pathInfo.partition, std::string(name).back() == '3' ? 3 : 0);
        DiskInfoFree(info);
    }
}

TEST(DiskInfoGet, FailsWithoutSizeOrBlockSizeAndOnUnknownNames) {
    Platform(BoxPlatform());
    HardwareBox box;
    const PciNode ahci = box.PciRoot().Child("0000:00:17.0", kPciAhci);
    // Three ways to be unreadable: a missing size file, an empty block size and a size that is no
    // number. The names dm-0 and sdz in the loop below have no disk in the box at all.
    box.SataDisk("sda", ahci, 1).Remove("size");
    box.SataDisk("sdb", ahci, 2).File("queue/logical_block_size", "");
    box.SataDisk("sdc", ahci, 3).File("size", "lots\n");
    SyslogCapture log;
    for (const char *name : {"sda", "sdb", "sdc", "dm-0", "sdz"}) {
        SCOPED_TRACE(name);
        // A marker that is never dereferenced. Finding it unchanged afterwards proves that a
        // failed call leaves the caller's pointer alone, so callers must go by the return value
        // and not by a null check.
        DISK_INFO *info = reinterpret_cast<DISK_INFO *>(0x1);
        EXPECT_EQ(DiskInfoGet(name, &info), -1);
        EXPECT_EQ(info, reinterpret_cast<DISK_INFO *>(0x1));
    }
    EXPECT_TRUE(
        log.Contains(R"(^disk/disk_info_get\.cpp:\d+ Failed to open /sys/block/sda/size$)"));
    EXPECT_TRUE(
        log.Contains(R"(^disk/disk_info_get\.cpp:\d+ Fail to get disk logical block size$)"));
    EXPECT_TRUE(log.Contains(R"(^disk/disk_info_get\.cpp:\d+ Failed to get size\n?$)"));
    DISK_INFO *none = nullptr;
    // A null name or a null result pointer is answered with -1, not a crash.
    EXPECT_EQ(DiskInfoGet(nullptr, &none), -1);
    EXPECT_EQ(DiskInfoGet("sda", nullptr), -1);
}

// The expected answer serves twice: as the return of DiskIsSecureErasing and as the record's
// secureErasing field.
struct ErasingCase {
    const char *what;
    std::string value;  // of "/dev/sda" in the register; empty: no register
    int erasing;
};

TEST(DiskInfoGet, ADiskBeingErasedHasNoBlockSize) {
    Platform(BoxPlatform());
    HardwareBox box;
    const PciNode ahci = box.PciRoot().Child("0000:00:17.0", kPciAhci);
    box.SataDisk("sda", ahci, 1).LogicalBlockSize(4096);
    // A register line has the form device=pid and counts only while that pid is a live process.
    // The value must be a positive number and nothing else: the test's own pid works, but the same
    // pid followed by x does not.
    const ErasingCase cases[] = {
        {"the test's own pid", std::to_string(getpid()), 1},
        {"a reaped child", std::to_string(ReapedPid()), 0},
        {"pid 0", "0", 0},
        {"no digits", "abc", 0},
        {"negative", "-1", 0},
        {"digits and more", std::to_string(getpid()) + "x", 0},
        {"no register", "", 0},
    };
    for (const ErasingCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, or the "no register" case would read the file of the case before
        // it.
        unlink(SZF_DISK_ERASING_PID);
        // The sdb line names a live process in every file written here, so a lookup that ignored
        // the device name would answer 1 where 0 is expected.
        if (!c.value.empty())
            WriteFile(SZF_DISK_ERASING_PID,
                      "/dev/sdb=" + std::to_string(getpid()) + "\n/dev/sda=" + c.value + "\n");
        EXPECT_EQ(DiskIsSecureErasing("/dev/sda"), c.erasing);
        DISK_INFO *info = nullptr;
        ASSERT_EQ(DiskInfoGet("sda", &info), 1);
        EXPECT_EQ(info->secureErasing, c.erasing);
        // The call still succeeds during an erase, but the block size is 0, so a caller must look
        // at secureErasing before dividing by it.
        EXPECT_EQ(info->logicalBlockSize, c.erasing ? 0 : 4096);
        DiskInfoFree(info);
    }
    // Another user's register in "/tmp" names no job of the system.
    WriteFile(SZF_DISK_ERASING_PID, "/dev/sda=" + std::to_string(getpid()) + "\n");
    // Asserted first so that the owner is the only thing that differs when the answer turns to 0
    // below. The chown needs root.
    ASSERT_EQ(DiskIsSecureErasing("/dev/sda"), 1);
    ASSERT_EQ(chown(SZF_DISK_ERASING_PID, 1000, 1000), 0);
    EXPECT_EQ(DiskIsSecureErasing("/dev/sda"), 0);
    EXPECT_EQ(DiskIsSecureErasing(nullptr), 0);
}

TEST(DiskInfoGet, WithTemperatureCarriesTheReadersAnswer) {
    Platform(BoxPlatform());
    HardwareBox box;
    box.SataDisk("sda", box.PciRoot().Child("0000:00:17.0", kPciAhci), 1);
    DISK_INFO *info = nullptr;
    // A missing temperature does not fail the call: the record is still returned, with -1 in that
    // field.
    ASSERT_EQ(DiskInfoGetWithTemp("sda", &info), 1);
    EXPECT_EQ(info->temperature, -1);  // no drive answers: no temperature
    DiskInfoFree(info);
    FakeDrives drives;
    // The first raw byte of attribute 194 is what the reader must bring back, here 38.
    drives.Add("/dev/sda", AtaDrive(AtaIdentity("WD-1", "1"))).values =
        SmartSector({{194, {38, 0, 0, 0, 0, 0}}});
    ASSERT_EQ(DiskInfoGetWithTemp("/dev/sda", &info), 1);
    EXPECT_EQ(info->temperature, 38);
    DiskInfoFree(info);
    EXPECT_EQ(DiskInfoGetWithTemp("sdz", &info), -1);
}

// --- lists --------------------------------------------------------------------

TEST(DiskList, PushesAtTheTailAndFiltersOwningTheRecords) {
    DISK_INFO_LIST *list = nullptr;
    for (const char *name : {"sda", "sdb", "sdc", "sdd"}) {
        // Ownership passes to the list: nodes dropped by the filter and those left at the end are
        // freed by the library, so nothing here frees them one by one.
        auto *info = static_cast<DISK_INFO *>(calloc(1, sizeof(DISK_INFO)));
        *info = Record(name, 1);
        DiskListPush(&list, info);
    }
    // Pushing a null record adds no node, and a null list pointer is tolerated.
    DiskListPush(&list, nullptr);
    DiskListPush(nullptr, nullptr);
    // An answer of 1 from the callback removes the node. sda is the head, so the caller's pointer
    // has to move on to sdb; sdc sits between two survivors, so sdb must be linked to sdd.
    const int kept = DiskListFilter(&list, [](DISK_INFO_LIST *node) {
        return std::strcmp(node->info->name, "sda") == 0 ||
                       std::strcmp(node->info->name, "sdc") == 0
                   ? 1
                   : 0;
    });
    EXPECT_EQ(kept, 2);
    EXPECT_EQ(Names(Take(list)), (std::vector<std::string>{"sdb", "sdd"}));
    DISK_INFO_LIST *empty = nullptr;
    EXPECT_EQ(DiskListFilter(&empty, [](DISK_INFO_LIST *) { return 0; }), 0);
    EXPECT_EQ(DiskListFilter(nullptr, [](DISK_INFO_LIST *) { return 0; }), 0);
    DiskInfoListFree(nullptr);
    DiskInfoFree(nullptr);
}

// --- enumerations -------------------------------------------------------------

TEST(DiskInfoEnum, ListsTheContainersOfTheMaskInTypeOrder) {
    Platform(BoxPlatform());
    HardwareBox box;
    EnumBox(box);
    int count = 0;
    // The order goes by container and not by bit value: internal 0x1, cache 0x20, USB 0x4, eSATA
    // 0x8, system 0x80. sdfa is left out because the platform has no expansion-unit support.
    EXPECT_EQ(Enumerated(nullptr, &count),
              (std::vector<std::string>{"sda", "sdb", "sdc", "sdq", "sdf", "sysd1"}));
    EXPECT_EQ(count, 6);
    // A filter whose mask pointer is null selects the same six disks as no filter.
    DISK_ENUM_FILTER noMask{nullptr};
    DISK_INFO_LIST *list = nullptr;
    EXPECT_EQ(DiskInfoEnum(&noMask, &list), 6);
    DiskInfoListFree(list);

    struct MaskCase {
        uint32_t mask;
        std::vector<std::string> names;
    };
    // Several bits still come out in the fixed container order: 0x8 | 0x4 gives sdq (0x4) before
    // sdf (0x8). Bits without a disk, such as 0x10, add nothing.
    const MaskCase cases[] = {
        {0x80, {"sysd1"}},
        {0x10, {}},
        {0x40, {}},
        {0x1, {"sda", "sdb"}},
        {0x8 | 0x4, {"sdq", "sdf"}},
        {0x20 | 0x80 | 0x10, {"sdc", "sysd1"}},
    };
    for (const MaskCase &c : cases) {
        SCOPED_TRACE(c.mask);
        EXPECT_EQ(Enumerated(&c.mask, &count), c.names);
        // A mask that selects no disk gives 0 and an empty list, not a failure.
        EXPECT_EQ(count, static_cast<int>(c.names.size()));
    }
    EXPECT_EQ(DiskInfoEnum(nullptr, nullptr), -1);
}

TEST(DiskInfoEnum, TemperaturesAreReadOnlyForDisksThatGiveThem) {
    Platform(BoxPlatform());
    HardwareBox box;
    EnumBox(box);
    // Each drive reports its own temperature; sdf's drive does not answer.
    FakeDrives drives;
    // Each value is different, so a reading taken from the wrong drive would show. sdf is left out
    // on purpose of the -1 case, and sdq has a value that must not turn up in the result.
    const std::map<std::string, uint8_t> reported = {
        {"sda", 31}, {"sdb", 32}, {"sdc", 33}, {"sdq", 36}, {"sysd1", 37}};
    for (const auto &[name, celsius] : reported)
        drives.Add("/dev/" + name, AtaDrive(AtaIdentity("S-" + name, "1"))).values =
            SmartSector({{194, {celsius, 0, 0, 0, 0, 0}}});
    DISK_INFO_LIST *list = nullptr;
    ASSERT_EQ(DiskInfoEnum(nullptr, &list), 6);
    for (const Listed &l : Take(list)) {
        SCOPED_TRACE(l.name);
        // USB disks are not asked; the others carry what their drive reports.
        const int expected = l.name == "sdq" ? 0 : l.name == "sdf" ? -1 : reported.at(l.name);
        EXPECT_EQ(l.temperature, expected);
    }

    // Sleeping disks and a monitor that says not to read any.
    DISK_HIB_NODE usb{nullptr, "/dev/sdq"};
    // Carries sdq as a sleeping disk, while all is 0, so disks that are not listed may still be
    // read.
    DISK_HIB_INFO hib{0, nullptr, &usb};
    list = nullptr;
    // Each call appends to the same list and returns only the number it added, so one Take at the
    // end sees the results of all three.
    EXPECT_EQ(DiskInfoEnumByPortType(&list, DISK_PORT_INTERNAL, &hib), 2);
    EXPECT_EQ(DiskInfoEnumByPortType(&list, DISK_PORT_USB, &hib), 1);
    // From here no disk may be read, so sysd1 yields 0 although its drive would report 37.
    hib.all = 1;
    EXPECT_EQ(DiskInfoEnumByPortType(&list, DISK_PORT_SYSTEM, &hib), 1);
    std::vector<int> temperatures;
    for (const Listed &l : Take(list))
        temperatures.push_back(l.temperature);
    // In order sda, sdb, sdq, sysd1: two real readings, then 0 for the sleeping disk and 0 for the
    // one enumerated with all set.
    EXPECT_EQ(temperatures, (std::vector<int>{31, 32, 0, 0}));
}

TEST(DiskInfoEnum, AVirtualPlatformReadsNoTemperature) {
    Platform(BoxPlatform({"vornbios=vgx64"}));
    HardwareBox box;
    EnumBox(box);
    DISK_INFO_LIST *list = nullptr;
    ASSERT_EQ(DiskInfoEnum(nullptr, &list), 6);
    // No drive answers in this test, so an attempted read would leave -1, as in the temperature
    // test above; a 0 shows that none was tried.
    for (const Listed &l : Take(list))
        EXPECT_EQ(l.temperature, 0) << l.name;
    // The same sda counts as ATA on the physical platform of the facts test below.
    EXPECT_EQ(DiskScsiProtocolGet("/dev/sda"), DISK_PROTOCOL_SCSI);
}

TEST(DiskInfoEnum, ExpansionUnitsOnlyWithSupport) {
    // The SAS answer is kept for the process: the child asks it first.
    RunResult r = RunInChild([] {
        Platform(BoxPlatform({"supportsas=yes"}));
        HardwareBox box;
        EnumBox(box);
        // The child reports through its output: the names in order, then the count, compared as
        // one string by the parent.
        int count = 0;
        for (const std::string &name : Enumerated(nullptr, &count))
            std::printf("%s ", name.c_str());
        std::printf("%d", count);
    });
    // The unit's disk comes straight after the internal ones and before the cache disk, and raises
    // the count from 6 to 7.
    EXPECT_EQ(r.out, "sda sdb sdfa sdc sdq sdf sysd1 7");

    Platform(BoxPlatform());
    HardwareBox box;
    EnumBox(box);
    DISK_INFO_LIST *list = nullptr;
    // Lack of support is no error: the call returns 0 and leaves the list null.
    EXPECT_EQ(DiskInfoEnumByPortType(&list, DISK_PORT_EUNIT, nullptr), 0);
    EXPECT_EQ(list, nullptr);
    const uint32_t mask = 0x2;
    // Starts at -1 so that the 0 checked below must come from the call.
    int count = -1;
    EXPECT_EQ(Enumerated(&mask, &count), std::vector<std::string>{});
    EXPECT_EQ(count, 0);
}

TEST(DiskInfoEnum, NoInternalDiskFailsUnlessTheSystemLivesElsewhere) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain box", ""},
        {"usbunit", "usbunit=yes"},
        {"dual head", "support_dual_head=yes"},
        {"root on an isolated disk", "root_on_isolated_disk=yes"},
    };
    for (const auto &[what, line] : cases) {
        SCOPED_TRACE(what);
        // The init capture makes a plain variable of the structured binding, which C++17 does not
        // let a lambda capture by name.
        RunResult r = RunInChild([line = line] {
            // The dual-head answer of an earlier child stays as a marker.
            unlink("/tmp/.dualhead");
            unlink("/tmp/.not.dualhead");
            Platform(BoxPlatform({line}));
            HardwareBox box;
            EnumBox(box, false);
            int count = 0;
            const std::vector<std::string> names = Enumerated(nullptr, &count);
            std::printf("%d %zu", count, names.size());
        });
        // Any of the three settings turns the failure into the four remaining disks: sdc, sdq, sdf
        // and sysd1. The plain box fails with -1 and hands out no list, although those four disks
        // exist there too.
        EXPECT_EQ(r.out, line.empty() ? "-1 0" : "4 4");
    }
}

// --- the enumeration cache -----------------------------------------------------

TEST(DiskEnumRecord, HasTheDaemonsLayout) {
    DISK_INFO info{};
    // Every field gets a different value, so two swapped fields cannot cancel out in the byte
    // comparison.
    info.pathInfo = {0x01020304, 0x20, 3, 7, 2};    // index, container, subIndex, partition, slot
    std::memset(info.name, 'n', sizeof info.name);  // no terminator: cut at 15
    std::snprintf(info.path, sizeof info.path, "/dev/nvme0n1");
    std::snprintf(info.model, sizeof info.model, "MODEL X");
    info.size = 0x1122334455667788ull;
    info.temperature = -5;
    // The record has no place for this flag, and the expected bytes below do not contain it. A
    // reader has to find the erase state by itself.
    info.secureErasing = 1;
    info.logicalBlockSize = 4096;

    char *data = nullptr;
    size_t size = 0;
    FILE *fp = open_memstream(&data, &size);
    ASSERT_EQ(DiskEnumRecordWrite(fp, &info), 0);
    // The buffer and size of open_memstream are only dependable after a flush or close, so the
    // stream is closed before they are looked at. The buffer then belongs to the test, which frees
    // it.
    std::fclose(fp);
    // Five 4-byte numbers take 20 bytes, the name 16, path and model 128 each, which makes 292.
    // Four zero bytes bring the 8-byte size to offset 296; temperature and block size follow at
    // 304 and 308, ending at 312.
    ASSERT_EQ(size, 312u);
    std::string golden(312, '\0');
    // Stores the low byte first: 0x01020304 becomes the bytes 04 03 02 01.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            golden[at + i] = static_cast<char>(v >> (8 * i));
    };
    put32(0, 0x01020304);
    // The slot, last in the struct, comes second in the file.
    put32(4, 2);
    put32(8, 0x20);
    put32(12, 3);
    put32(16, 7);
    // Fifteen characters at 20 to 34; byte 35 stays zero, so the stored name is terminated even
    // though the source was not.
    golden.replace(20, 15, std::string(15, 'n'));
    golden.replace(36, 12, "/dev/nvme0n1");
    golden.replace(164, 7, "MODEL X");
    // The 64-bit size as two halves, low half first.
    put32(296, 0x55667788);
    put32(300, 0x11223344);
    put32(304, static_cast<uint32_t>(-5));
    put32(308, 4096);
    EXPECT_EQ(std::string(data, size), golden);
    free(data);
    EXPECT_EQ(DiskEnumRecordWrite(nullptr, &info), -1);
}

TEST(DiskEnumCache, SavedListIsReadBackWhileTheDaemonRuns) {
    Platform(BoxPlatform());
    HardwareBox box;
    EnumBox(box);
    ASSERT_EQ(DiskEnumListSave(nullptr), 0);
    struct stat st {};
    // lstat does not follow links, so a link at this path would show up as one and fail the
    // regular-file check.
    ASSERT_EQ(lstat(kCache, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // The reader refuses a file that the group or others may write, so a looser mode would make
    // the saved cache useless.
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    // Six records of 312 bytes, 1872 in all: one for each disk that a full enumeration lists.
    EXPECT_EQ(st.st_size, 6 * 312);
    EXPECT_EQ(CacheFiles(), (std::vector<std::string>{"enumlist_det"}));

    // The box changes; the cache still says what it was.
    box.Block("sda").Model("REPLACED");
    int count = 0;
    EXPECT_EQ(EnumeratedCached(nullptr, &count)[0], "sda");
    {
        DISK_INFO_LIST *list = nullptr;
        ASSERT_EQ(DiskInfoEnumCached(nullptr, &list), 6);
        EXPECT_EQ(Take(list)[0].model, "REPLACED");  // no daemon: afresh
    }
    // From here to the end of the test the daemon exists, so the same call now answers from the
    // file.
    Envmond envmond;
    DISK_INFO_LIST *list = nullptr;
    ASSERT_EQ(DiskInfoEnumCached(nullptr, &list), 6);
    std::vector<Listed> cached = Take(list);
    // The cached order puts the system disk before USB and eSATA, unlike a fresh enumeration, so
    // the order alone tells which source answered.
    EXPECT_EQ(Names(cached),
              (std::vector<std::string>{"sda", "sdb", "sdc", "sysd1", "sdq", "sdf"}));
    EXPECT_EQ(cached[0].model, "BAY ONE");
    EXPECT_EQ(cached[0].path, "/dev/sda");
    // Index 3 is sysd1, which carries the system container's bit.
    EXPECT_EQ(cached[3].container, 0x80);
    EXPECT_EQ(cached[4].temperature, 0);
    // Saved as -1 because no drive answered at that time; sdq is 0 because USB disks are not
    // asked.
    EXPECT_EQ(cached[0].temperature, -1);

    const uint32_t mask = 0x80 | 0x4;
    // The mask is applied to the stored container of each record: 0x80 picks sysd1 and 0x4 picks
    // sdq.
    EXPECT_EQ(EnumeratedCached(&mask, &count), (std::vector<std::string>{"sysd1", "sdq"}));
    EXPECT_EQ(count, 2);

    // The erase state is the register's now, not the cache's.
    WriteFile(SZF_DISK_ERASING_PID, "/dev/sdb=" + std::to_string(getpid()) + "\n");
    ASSERT_EQ(DiskInfoEnumCached(nullptr, &list), 6);
    // The register now names only sdb, so the first record stays 0 and the second turns to 1
    // without the cache being written again.
    EXPECT_EQ(list->info->secureErasing, 0);
    EXPECT_EQ(list->next->info->secureErasing, 1);
    DiskInfoListFree(list);
    EXPECT_EQ(DiskInfoEnumCached(nullptr, nullptr), -1);
}

TEST(DiskEnumCache, FallsBackToAFreshEnumeration) {
    Platform(BoxPlatform());
    HardwareBox box;
    EnumBox(box);
    Envmond envmond;
    const std::vector<std::string> fresh = {"sda", "sdb", "sdc", "sdq", "sdf", "sysd1"};
    const std::vector<std::string> cached = {"cached0", "cached1"};
    // Shows first that a good cache is believed in this setup, so a fresh list in the cases below
    // is due to what each case changes. The cached names match no disk of the box.
    WriteCache({Record("cached0", 1), Record("cached1", 1)});
    EXPECT_EQ(EnumeratedCached(nullptr), cached);

    // The function leaves the cache path in the state to be tested; the loop then expects the
    // box's real disks.
    struct Case {
        const char *what;
        std::function<void()> make;
    };
    // Each case spoils one thing: the file is absent, one byte short of a 312-byte record, without
    // a matching container, owned or writable by someone else, or reached through a link.
    const Case cases[] = {
        {"no cache", [] { unlink(kCache); }},
        {"311 bytes", [] { WriteFile(kCache, std::string(311, 'x')); }},
        {"no record of the mask",
         [] {
             WriteCache({Record("cached0", 0x2), Record("cached1", 0x2), Record("c2", 0x40)});
         }},
        {"another user's file",
         [] {
             WriteCache({Record("cached0", 1)});
             ASSERT_EQ(chown(kCache, 1000, 1000), 0);
         }},
        {"writable by others", [] { WriteCache({Record("cached0", 1)}, 0666); }},
        {"writable by the group", [] { WriteCache({Record("cached0", 1)}, 0664); }},
        {"a link to a good cache",
         [] {
             // The link's target is a copy of a valid cache, so only the link itself can be the
             // reason for refusing it.
             WriteCache({Record("cached0", 1)});
             WriteFile("/run/good-cache", ReadFile(kCache));
             // symlink fails if the path exists, so the regular file has to go first.
             ASSERT_EQ(unlink(kCache), 0);
             ASSERT_EQ(symlink("/run/good-cache", kCache), 0);
         }},
    };
    // Adds up to 0xAD, which leaves out 0x2 and 0x40, the containers of the "no record of the
    // mask" case. The file there is well formed but gives no disk, which counts as no answer.
    const uint32_t mask = 0x1 | 0x4 | 0x8 | 0x20 | 0x80;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink(kCache);
        c.make();
        EXPECT_EQ(EnumeratedCached(&mask), fresh);
    }
    // Bytes after the last whole record do not count.
    WriteCache({Record("cached0", 1)});
    WriteFile(kCache, ReadFile(kCache) + std::string(311, '\1'));
    // The file is 312 + 311 = 623 bytes: one whole record is used, and the rest, one byte short of
    // a second, is dropped without rejecting the file.
    EXPECT_EQ(EnumeratedCached(nullptr), (std::vector<std::string>{"cached0"}));
    // Text fields that fill their width are cut within it.
    WriteCache({Record("x", 1)});
    std::string wide = ReadFile(kCache);
    // These are the offsets and widths of name, path and model in the layout test. Filling them
    // completely leaves no terminator in the file.
    wide.replace(20, 16, std::string(16, 'n'));
    wide.replace(36, 128, std::string(128, 'p'));
    wide.replace(164, 128, std::string(128, 'm'));
    WriteFile(kCache, wide);
    DISK_INFO_LIST *list = nullptr;
    ASSERT_EQ(DiskInfoEnumCached(nullptr, &list), 1);
    // The last byte of each field must be a terminator after reading, leaving 15, 127 and 127
    // characters; otherwise the text would run on into the next field.
    EXPECT_EQ(std::string(list->info->name), std::string(15, 'n'));
    EXPECT_EQ(std::string(list->info->path), std::string(127, 'p'));
    EXPECT_EQ(std::string(list->info->model), std::string(127, 'm'));
    DiskInfoListFree(list);
}

TEST(DiskEnumCache, TheWriterFollowsNoPlantedLink) {
    Platform(BoxPlatform());
    HardwareBox box;
    EnumBox(box);
    WriteFile("/etc/victim", "keep\n");
    // One link sits at the final path and one at a predictable temporary name. The save must write
    // through neither, or the victim's text would change.
    ASSERT_EQ(symlink("/etc/victim", kCache), 0);
    ASSERT_EQ(symlink("/etc/victim", "/tmp/enumlist_det.tmp"), 0);
    ASSERT_EQ(DiskEnumListSave(nullptr), 0);
    EXPECT_EQ(ReadFile("/etc/victim"), "keep\n");
    struct stat st {};
    // rename replaces a link at its destination instead of following it, so the cache path ends up
    // as a regular file with all six records.
    ASSERT_EQ(lstat(kCache, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 6 * 312);
}

TEST(DiskEnumCache, AFailedRenameKeepsTheResultAndLeavesNoFile) {
    Platform(BoxPlatform());
    HardwareBox box;
    EnumBox(box);
    MakeDirs(std::string(kCache) + "/busy");  // a directory that rename cannot replace
    SyslogCapture log;
    // The return is 0 although no cache was saved; this failure can be seen only in the log.
    EXPECT_EQ(DiskEnumListSave(nullptr), 0);
    EXPECT_TRUE(log.Contains(
        R"(^disk/disk_info_enum\.cpp:\d+ Failed to rename /tmp/enumlist_det\.\w{6} into /tmp/enumlist_det\.$)"));
    for (const SyslogCapture::Line &line : log.Lines()) {
        if (line.message.find("Failed to rename") != std::string::npos) {
            // The low three bits of a syslog priority are the severity; the bits above hold the
            // facility.
            EXPECT_EQ(line.priority & 7, LOG_WARNING);
        }
    }
    // The one name left is the directory made above, so the temporary file was removed after the
    // failed rename.
    EXPECT_EQ(CacheFiles(), (std::vector<std::string>{"enumlist_det"}));
}

TEST(DiskEnumCache, NoRoomForTheFileGivesTheRecordCount) {
    Platform(BoxPlatform());
    HardwareBox box;
    EnumBox(box);
    WriteCache({Record("old", 1)});
    const std::string old = ReadFile(kCache);
    // The first mount turns /tmp into a mount point of its own. Read-only has to come as a second
    // step, because Linux ignores that flag on the initial bind, and the remount then affects this
    // mount alone.
    ASSERT_EQ(mount("/tmp", "/tmp", nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(mount(nullptr, "/tmp", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);
    SyslogCapture log;
    const int result = DiskEnumListSave(nullptr);
    // Undone before the checks, so that a failing expectation cannot leave /tmp read-only for the
    // tests that follow.
    umount2("/tmp", MNT_DETACH);
    // When the file cannot be created the call returns the number of disks found, 6, and not 0 or
    // -1. A caller must not take every result that is not negative as saved.
    EXPECT_EQ(result, 6);
    EXPECT_TRUE(log.Contains(
        R"(^disk/disk_info_enum\.cpp:\d+ fail to save enumlist, device is busy\.\.\.\.\n?$)"));
    // The earlier cache survives byte for byte, so a failed save never leaves half a file.
    EXPECT_EQ(ReadFile(kCache), old);
    EXPECT_EQ(CacheFiles(), (std::vector<std::string>{"enumlist_det"}));
}

// --- facts --------------------------------------------------------------------

TEST(DiskFacts, VendorFromTheModelOfAtaDisks) {
    Platform(BoxPlatform());
    HardwareBox box;
    const PciNode ahci = box.PciRoot().Child("0000:00:17.0", kPciAhci);
    // Models starting with WDC or ST are turned into a maker's name, also for a lower-case st.
    // Other models leave the vendor text as sysfs gives it: ATA for sdc, and for sde its own
    // SEAGATE with the trailing blank kept.
    box.SataDisk("sda", ahci, 1).Model("WDC WD40EFRX-68N32N0");
    box.SataDisk("sdb", ahci, 2).Model("ST4000VN008-2DR166");
    box.SataDisk("sdc", ahci, 3).Model("FIXTURE DISK");
    box.SataDisk("sdd", ahci, 4).Model("st4000 lower case");
    box.SataDisk("sde", ahci, 5).Vendor("SEAGATE ").Model("ST4000NM0023");
    box.SataDisk("sdf", ahci, 6).Remove("device/vendor");
    const std::pair<const char *, const char *> cases[] = {
        {"/dev/sda", "Western Digital"}, {"/dev/sdb", "Seagate"},  {"sdc", "ATA"},
        {"/dev/sdd", "Seagate"},         {"/dev/sde", "SEAGATE "},
    };
    for (const auto &[device, vendor] : cases) {
        // Starts with other text, so that a call which returned 0 without writing would be
        // noticed.
        char buf[32] = "junk";
        EXPECT_EQ(DiskVendorGet(device, buf, sizeof buf), 0) << device;
        EXPECT_STREQ(buf, vendor) << device;
    }
    char buf[32];
    // Clears the error left by earlier calls, so the code checked next must come from this one.
    VLIBCErrSet(ERR_NONE, "", 0);
    EXPECT_EQ(DiskVendorGet("/dev/sdf", buf, sizeof buf), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_NO_CACHE);

    // The cache first (its text as it is), else sysfs.
    HardwareBox::DiskAttr("sdb", "vendor", "Vornatic\n");
    EXPECT_EQ(DiskVendorGetCached("/dev/sdb", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Vornatic\n");
    EXPECT_EQ(DiskVendorGetCached("/dev/sda", buf, sizeof buf), 0);
    // sda has no cached vendor, so the answer is the name worked out from its model.
    EXPECT_STREQ(buf, "Western Digital");
    SyslogCapture log;
    EXPECT_EQ(DiskVendorGetCached("/dev/sdf", buf, sizeof buf), -1);
    EXPECT_TRUE(log.Contains(R"(Fail to get disk vendor, err=\[0x1792\]$)"));

    EXPECT_EQ(DiskIsVornatic("/dev/sdb"), 1);
    EXPECT_EQ(DiskIsVornatic("/dev/sda"), 0);
    HardwareBox::DiskAttr("sdc", "vendor", "vornatic");
    EXPECT_EQ(DiskIsVornatic("/dev/sdc"), 0);  // letter case counts
    // An unreadable vendor counts as not matching, while a null device is an error of its own with
    // -1.
    EXPECT_EQ(DiskIsVornatic("/dev/sdf"), 0);
    EXPECT_EQ(DiskIsVornatic(nullptr), -1);
    EXPECT_EQ(DiskVendorMatch("/dev/sdf", ""), 1);
    EXPECT_EQ(DiskVendorMatch("/dev/sda", "^Western"), 1);
    // The flag says that the end of the string is not the end of a line, so $ cannot match there
    // although the text does end in Digital. The ^ of the line above is not affected.
    EXPECT_EQ(DiskVendorMatch("/dev/sda", "Digital$"), 0);  // REG_NOTEOL
    // A pattern that does not compile is no match, not an error.
    EXPECT_EQ(DiskVendorMatch("/dev/sda", "(("), 0);
    EXPECT_EQ(DiskVendorMatch(nullptr, "x"), 0);
}

TEST(DiskFacts, ModelIsTrimmedAndMissingOnesFail) {
    Platform(BoxPlatform());
    HardwareBox box;
    const PciNode ahci = box.PciRoot().Child("0000:00:17.0", kPciAhci);
    box.SataDisk("sda", ahci, 1).Model("  \"Quoted Model\" ");
    box.SataDisk("sdb", ahci, 2).Model("   ");
    box.SataDisk("sdc", ahci, 3).Remove("device/model");
    char buf[128];
    EXPECT_EQ(DiskModelGet("/dev/sda", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Quoted Model");
    EXPECT_EQ(DiskModelGet("sda", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Quoted Model");
    EXPECT_EQ(DiskModelGet("/dev/sdb", buf, sizeof buf), 0);
    // A model of blanks trims down to an empty text and still succeeds; only the missing file of
    // sdc fails.
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(DiskModelGet("/dev/sdc", buf, sizeof buf), -1);
    EXPECT_EQ(DiskModelGet("/dev/sda", buf, 0), -1);

    HardwareBox::DiskAttr("sda", "model", "Cached Model\nsecond\n");
    EXPECT_EQ(DiskModelCacheGet("/dev/sda", buf, sizeof buf), 0);
    // Only the first line is returned, with its newline and without the trimming of DiskModelGet,
    // so the two results cannot be compared directly.
    EXPECT_STREQ(buf, "Cached Model\n");
    EXPECT_EQ(DiskModelCacheGet("sda", buf, sizeof buf), 0);
    // Unlike DiskVendorGetCached, this reader does not fall back to sysfs when the cache has no
    // entry.
    EXPECT_EQ(DiskModelCacheGet("/dev/sdb", buf, sizeof buf), -1);
}

TEST(DiskFacts, SsdRunningAndProtocol) {
    Platform(BoxPlatform({"support_multipath=yes"}));
    HardwareBox box;
    const PciNode ahci = box.PciRoot().Child("0000:00:17.0", kPciAhci);
    box.SataDisk("sda", ahci, 1).Rotational(false).State("offline");
    box.SataDisk("sdb", ahci, 2).State("running");
    box.SataDisk("sdc", ahci, 3).File("queue/rotational", "").State("blocked");
    // Names major 253 as device-mapper, which matches the 253:0 and 253:1 given to the two dm
    // devices.
    box.ProcDevices(HardwareBox::DevicesText({{8, "sd"}, {253, "device-mapper"}}));
    box.VirtualDisk("dm-0", "253:0").Slaves({"sda", "sdb"});
    // One member is offline and the other blocked, so no path of dm-1 runs.
    box.VirtualDisk("dm-1", "253:1").Slaves({"sda", "sdc"});

    EXPECT_EQ(DiskIsSsd("/dev/sda"), 1);
    EXPECT_EQ(DiskIsSsd("/dev/sdb"), 0);
    EXPECT_EQ(DiskIsSsd("/dev/sdc"), 1);  // nothing read counts as "0"
    // A bare name is refused here, while DiskModelGet accepts one.
    EXPECT_EQ(DiskIsSsd("sda"), -1);
    EXPECT_EQ(DiskIsSsd("/dev/sdz"), -1);
    EXPECT_EQ(DiskIsSsd(nullptr), -1);

    EXPECT_EQ(DiskIsRunning("/dev/dm-0"), 1);  // its second member runs
    EXPECT_EQ(DiskIsRunning("/dev/dm-1"), 0);
    EXPECT_EQ(DiskIsRunning("/dev/sdb"), 1);
    EXPECT_EQ(DiskIsRunning("/dev/sda"), 0);
    EXPECT_EQ(DiskIsRunning(nullptr), 0);

    EXPECT_EQ(DiskScsiProtocolGet("/dev/sda"), DISK_PROTOCOL_ATA);
    // A null device gets the ATA answer, so this result does not show that a disk exists.
    EXPECT_EQ(DiskScsiProtocolGet(nullptr), DISK_PROTOCOL_ATA);
}

TEST(DiskFacts, NvmeDisksThroughTheirOwnReaders) {
    Platform(BoxPlatform({"supportnvme=yes"}));
    HardwareBox box;
    const PciNode slot = box.PciRoot().Child("0000:00:01.0", kPciRootPort);
    box.NvmeDisk("nvme0n1", slot.Child(kPciNvme));
    HardwareBox::DiskAttr("nvme0n1", "model", "CACHED NVME\n");
    char buf[64];
    // No tool answers here: the vendor is unknown, the model unreadable.
    EXPECT_EQ(DiskVendorGet("/dev/nvme0n1", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Unknown");
    // The cached model already exists at this point and is not used: outside an erase a failed
    // read stays a failure.
    EXPECT_EQ(DiskModelGet("/dev/nvme0n1", buf, sizeof buf), -1);
    // While erasing, the drive is not asked: the cached model.
    WriteFile(SZF_DISK_ERASING_PID, "/dev/nvme0n1=" + std::to_string(getpid()) + "\n");
    EXPECT_EQ(DiskModelGet("/dev/nvme0n1", buf, sizeof buf), 0);
    // The cached text comes back as stored, with its newline.
    EXPECT_STREQ(buf, "CACHED NVME\n");
    EXPECT_EQ(DiskScsiProtocolGet("/dev/nvme0n1"), DISK_PROTOCOL_NVME);
    EXPECT_EQ(DiskIsRunning("/dev/nvme0n1"), 1);
    EXPECT_EQ(DiskIsSsd("/dev/nvme0n1"), 1);
}

TEST(DiskFacts, SataDriverOfTheDisksHost) {
    HardwareBox box;
    const PciNode ahci = box.PciRoot().Child("0000:00:17.0", kPciAhci);
    const ScsiHost soc = box.AtaHost(ahci, 1);
    const ScsiHost mv = box.AtaHost(ahci, 2);
    const ScsiHost empty = box.AtaHost(ahci, 3);
    const ScsiHost plain = box.AtaHost(ahci, 4);
    // One driver name for each question, then an empty one that answers neither. The fourth host
    // keeps the fixture's own name, which is neither of the two.
    soc.File("proc_name", "mvSata\n");
    mv.File("proc_name", "mv14xx\n");
    empty.File("proc_name", "");
    box.ScsiDisk("sda", soc);
    box.ScsiDisk("sdb", mv);
    box.ScsiDisk("sdc", empty);
    box.ScsiDisk("sdd", plain);
    box.VirtualDisk("md0", "9:0");
    struct Case {
        const char *device;
        // The expected answers of the two functions: 1 or 0 when a driver name could be looked up,
        // -1 when the device has no host, as md0.
        int soc, mv1475;
    };
    const Case cases[] = {
        {"/dev/sda", 1, 0}, {"sdb", 0, 1}, {"/dev/sdc", 0, 0}, {"/dev/sdd", 0, 0}, {"md0", -1, -1},
    };
    SyslogCapture log;
    for (const Case &c : cases) {
        EXPECT_EQ(DiskIsMvSocDriver(c.device), c.soc) << c.device;
        EXPECT_EQ(DiskIsMv1475Driver(c.device), c.mv1475) << c.device;
    }
    EXPECT_EQ(DiskIsMvSocDriver(nullptr), -1);
    // Two messages, because each of the two functions fails once for md0. Both report from the
    // same source file, so they share a lookup.
    EXPECT_EQ(
        CountMatching(log.Messages(),
                      R"(disk/disk_is_mv_soc_driver\.cpp:\d+ Can't get sata chip name from )"
                      R"(pattern /sys/block/md0/device/\.\./\.\./scsi_host/host\*/proc_name)"),
        2u)
        << Joined(log.Messages());
    // A host entry without a driver name does not count; one beside it does.
    MakeDirs(plain.Path() + "/scsi_host/host90");
    // The pattern host* now finds two entries; host90 has no proc_name and must not spoil the
    // answer from the other.
    EXPECT_EQ(DiskIsMvSocDriver("sdd"), 0);
    RemoveTree(plain.Path() + "/scsi_host/host" + std::to_string(plain.Number()) + "/proc_name");
    // With the last proc_name gone there is nothing to read, and the answer changes from 0 to -1.
    EXPECT_EQ(DiskIsMvSocDriver("sdd"), -1);
}

TEST(DiskFacts, LocateHostOutsideExpansionUnits) {
    Platform(BoxPlatform({"upnpmodelname=QA-1821"}));
    HardwareBox box;
    box.SataDisk("sda", box.PciRoot().Child("0000:00:17.0", kPciAhci), 1);
    char buf[64] = "untouched";
    EXPECT_EQ(DiskLocateHostGet("/dev/sda", buf, sizeof buf, 0), 0);
    // With the last argument 0 the call succeeds without writing, so a caller must set the buffer
    // beforehand. With 1 it gets the configured model name.
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(DiskLocateHostGet("/dev/sda", buf, sizeof buf, 1), 0);
    EXPECT_STREQ(buf, "QA-1821");
    // An expansion-unit disk whose unit cannot be found is named by its letter.
    EXPECT_EQ(DiskLocateHostGet("/dev/sdfb", buf, sizeof buf, 0), 0);
    // The unit letter of sdfb is f, the sixth of the alphabet, hence 6.
    EXPECT_STREQ(buf, "Enclosure-6");
    EXPECT_EQ(DiskLocateHostGet("/dev/md0", buf, sizeof buf, 0), -1);
}

TEST(DiskMatch, RangeLists) {
    struct Case {
        uint32_t value;
        const char *list;
        int match;
    };
    // An item matches only as low-high with both ends included, so a lone 5 never matches but 5-5
    // does. A $ as upper end means no limit, yet works only in the last item: 12 matches 1-3,10-$
    // but not 10-$,1-3. Bounds are read as unsigned 32-bit numbers, so -1 is 4294967295:
    // 4000000000 lies within 0--1 but below the start of -1-$. An item that matches settles the
    // answer before malformed ones after it.
    const Case cases[] = {
        {7, "1-3,5-9", 1},
        {4, "1-3,5-9", 0},
        {12, "1-3,10-$", 1},
        {12, "10-$,1-3", 0},
        {10, "1-3,10-$", 1},
        {9, "1-3,10-$", 0},
        {5, "5", 0},
        {5, "1-3,5", 0},
        {5, "5-5", 1},
        {3, "1-3", 1},
        {4000000000u, "1-$", 1},
        {4000000000u, "-1-$", 0},
        {4000000000u, "0--1", 1},
        {2, "", 0},
        {2, "1-3,,x", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DiskRangeListMatch(c.value, c.list), c.match) << c.value << " in " << c.list;
    EXPECT_EQ(DiskRangeListMatch(1, nullptr), 0);
}

TEST(DiskMatch, Patterns) {
    struct Case {
        const char *text, *pattern;
        // With whole set, the match must cover the entire text: WD40 is found inside the model but
        // fails, while WDC.* reaches the end and passes.
        int cflags, eflags, whole, match;
    };
    const Case cases[] = {
        {"WDC WD40EFRX", "WD40", REG_EXTENDED, 0, 0, 1},
        {"WDC WD40EFRX", "WD40", REG_EXTENDED, 0, 1, 0},
        {"WDC WD40EFRX", "WDC.*", REG_EXTENDED, 0, 1, 1},
        {"WDC WD40EFRX", "wdc", REG_EXTENDED, 0, 0, 0},
        {"WDC WD40EFRX", "wdc", REG_EXTENDED | REG_ICASE, 0, 0, 1},
        {"Vornatic\n", "Vornatic$", REG_EXTENDED, REG_NOTEOL, 0, 0},
        {"abc", "(", REG_EXTENDED, 0, 0, 0},
        {nullptr, "a", REG_EXTENDED, 0, 0, 0},
        {"5", "^[0-9]+$", REG_EXTENDED, 0, 1, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DiskRegexMatch(c.text, c.pattern, c.cflags, c.eflags, c.whole), c.match)
            << (c.text ? c.text : "(null)") << " ~ " << c.pattern;
    // A null text or pattern is simply no match, like a pattern that does not compile.
    EXPECT_EQ(DiskRegexMatch("a", nullptr, 0, 0, 0), 0);
}

// --- the attribute cache -----------------------------------------------------

TEST(DiskAttrCache, ReadersTakeDevicePaths) {
    HardwareBox::DiskAttr("sda", "mask_serial", "1\n");
    HardwareBox::DiskAttr("sda", "big", "-9000000000\n");
    HardwareBox::DiskAttr("sda", "junk", "x1\n");
    HardwareBox::DiskAttr("sda", "vendor", "Vornatic\n");
    HardwareBox::DiskAttr("sda", "serial", "S3RIAL\n");
    HardwareBox::DiskAttr("sda", "temperature", "41\n");
    MakeDirs("/run/vornstorage/disks/sda/type");

    int value = 0;
    long long big = 0;
    EXPECT_EQ(DiskCacheIntGet("/dev/sda", "mask_serial", &value), 0);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(DiskCacheInt64Get("/dev/sda", "big", &big), 0);
    // Beyond the range of a 32-bit int, so the same attribute appears below as a failure of the
    // int reader, which refuses it instead of cutting it down.
    EXPECT_EQ(big, -9000000000ll);
    struct Fail {
        const char *device, *attr;
        uint32_t err;
    };
    // Two kinds of failure are kept apart: no usable file gives ERR_NO_CACHE, while a file whose
    // text is no int gives ERR_READ. A null device is a bad parameter.
    const Fail fails[] = {
        {"sda", "mask_serial", ERR_NO_CACHE},  // no "/dev/": empty name
        {"/dev/sda", "missing", ERR_NO_CACHE},   {"/dev/sda", "type", ERR_NO_CACHE},  // a directory
        {"/dev/sda", "junk", ERR_READ},          {"/dev/sda", "big", ERR_READ},       // no int
        {nullptr, "mask_serial", ERR_BAD_PARAM},
    };
    for (const Fail &f : fails) {
        SCOPED_TRACE(f.attr);
        VLIBCErrSet(ERR_NONE, "", 0);
        EXPECT_EQ(DiskCacheIntGet(f.device, f.attr, &value), -1);
        EXPECT_EQ(VLIBCErrGet(), f.err);
    }
    EXPECT_EQ(DiskCacheIntGet("/dev/sda", "mask_serial", nullptr), -1);

    char buf[64];
    EXPECT_EQ(DiskCacheStringGet("/dev/sda", "vendor", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "Vornatic\n");
    // A small buffer is no error: size 4 gives three characters and the terminator, and the caller
    // is not told of the cut.
    EXPECT_EQ(DiskCacheStringGet("/dev/sda", "vendor", buf, 4), 0);
    EXPECT_STREQ(buf, "Vor");
    VLIBCErrSet(ERR_NONE, "", 0);
    EXPECT_EQ(DiskCacheStringGet("sda", "vendor", buf, sizeof buf), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_NO_CACHE);

    // This reader takes the bare name, unlike the ones above, which need the /dev/ path. Missing,
    // unreadable and null all come back as -1.
    EXPECT_EQ(DiskTemperatureCacheGet("sda"), 41);
    EXPECT_EQ(DiskTemperatureCacheGet("sdb"), -1);
    HardwareBox::DiskAttr("sda", "temperature", "hot\n");
    EXPECT_EQ(DiskTemperatureCacheGet("sda"), -1);
    EXPECT_EQ(DiskTemperatureCacheGet(nullptr), -1);
}

TEST(DiskAttrCache, TypedAttributes) {
    HardwareBox::DiskAttr("sda", "serial", "S3RIAL\n");
    HardwareBox::DiskAttr("sda", "is_bundle_ssd", "1");
    SyslogCapture log;
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(DiskAttrStrFromCacheGet("/dev/sda", DISK_CACHE_SERIAL, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "S3RIAL\n");
    EXPECT_EQ(DiskAttrStrFromCacheGet("/dev/sda", DISK_CACHE_IS_BUNDLE_SSD, buf, 4), 0);
    EXPECT_STREQ(buf, "1");
    EXPECT_EQ(DiskAttrStrFromCacheGet("/dev/sda", DISK_CACHE_SERIAL, buf, 4), 0);
    EXPECT_STREQ(buf, "S3R");

    std::memset(buf, 'x', sizeof buf);
    // A result of 1 means that the attribute has no cache file, apart from the -1 of bad
    // arguments. The whole buffer is zeroed, not just its first byte.
    EXPECT_EQ(DiskAttrStrFromCacheGet("/dev/sda", DISK_CACHE_MODEL, buf, sizeof buf), 1);
    EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, '\0'));
    EXPECT_EQ(DiskAttrStrFromCacheGet("/dev/sda", 4, buf, sizeof buf), -1);
    EXPECT_EQ(DiskAttrStrFromCacheGet("sda", DISK_CACHE_SERIAL, buf, sizeof buf), -1);
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(DiskAttrStrFromCacheGet("/dev/sda", DISK_CACHE_SERIAL, buf, 0), -1);
    EXPECT_EQ(DiskAttrStrFromCacheGet("/dev/sda", DISK_CACHE_SERIAL, buf, -1), -1);
    // A size of 0 or below is refused before the buffer is touched, so the filler is still there.
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(DiskAttrStrFromCacheGet(nullptr, DISK_CACHE_SERIAL, buf, sizeof buf), -1);
    // The last three messages belong to size 0, size -1 and the null device, in the order of the
    // calls above.
    ExpectInOrder(
        log.Messages(),
        {R"(disk/disk_get_attr_str_from_cache\.cpp:\d+ Unknown cache file type: 4)",
         R"(disk/disk_get_attr_str_from_cache\.cpp:\d+ Failed ot parse device name from sda)",
         R"(disk/disk_get_attr_str_from_cache\.cpp:\d+ Invalid input argument)",
         R"(disk/disk_get_attr_str_from_cache\.cpp:\d+ Invalid input argument)",
         R"(disk/disk_get_attr_str_from_cache\.cpp:\d+ Invalid input argument)"});
}
