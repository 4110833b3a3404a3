// The flash (MTD) partition updater on flash boxes made of regular files in
// the sandbox's private /dev: plans from FIS directories, hand-made and
// generated; the MSys disk's backup, patch and rollback through a recording
// dd; versions, checksums, messages, and the copy and compare with progress.
#include <gtest/gtest.h>
#include <mtd/mtd-user.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "appliance.h"
#include "device_ioctl_fake.h"
#include "log_match.h"
#include "random_data.h"
#include "updater_main.h"
#include "updater_mtd.h"
#include "updater_report.h"
#include "updater_reports.h"

using namespace vorn::test;

namespace {

const std::string kPatch = "/tmp/patch";

// --- versions, names, checksums, messages ----------------------------------

TEST(MtdVersion, ComparesComponentByComponent) {
    const struct {
        const char *a;
        const char *b;
        int result;
    } cases[] = {
        {"1.2", "1.2.rc", 1},
        {"1.2.rc", "1.2", -1},
        {"1.alpha", "1.beta", -1},
        {"1.beta", "1.alpha", 1},
        {"1.rc", "1.beta", 1},
        {"1.2", "1.2.", 0},
        {"1.2", "1.2", 0},
        {"1.2", "1.3", -1},
        {"1.10", "1.9", 1},
        {"2", "10", -1},
        {"1.2", "1.2.1", -1},
        {"1.2.1", "1.2", 1},
        {"1.RC", "1.rc", 0},
        {nullptr, "1.2", 0},
        {"1.2", nullptr, 0},
        {nullptr, nullptr, 0},
        {"", "1", -1},
        {"1", "", 1},
        {"", "", 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UPDTCompareVersion(c.a, c.b), c.result)
            << (c.a ? c.a : "NULL") << " vs " << (c.b ? c.b : "NULL");
}

TEST(MtdNames, DevicesFisEntriesAndReservedPartitions) {
    g_rgUPDTMtdDevices[0] = {"zImage", "/dev/mtd1"};
    g_rgUPDTMtdDevices[1] = {"FIS directory", "/dev/mtd7"};
    g_rgUPDTMtdDevices[2] = {nullptr, nullptr};
    g_rgUPDTMtdDevices[3] = {"after the end", "/dev/mtd9"};
    SyslogCapture log;
    EXPECT_STREQ(SzUPDTGetDeviceByName("ZIMAGE"), "/dev/mtd1");
    EXPECT_STREQ(SzUPDTGetDeviceByName("fis directory"), "/dev/mtd7");
    EXPECT_EQ(SzUPDTGetDeviceByName("after the end"), nullptr);
    EXPECT_EQ(SzUPDTGetDeviceByName(nullptr), nullptr);

    UPDT_FIS_ENTRY entries[3]{};
    std::memcpy(entries[0].name, "RedBoot", 7);
    std::memcpy(entries[1].name, "abcdefghijklmnop", 16);  // all 16 bytes, no terminator
    std::memcpy(entries[2].name, "rd.gz", 5);
    EXPECT_EQ(GetIdxByName("rd.GZ", entries, 3), 2);
    EXPECT_EQ(GetIdxByName("ABCDEFGHIJKLMNOP", entries, 3), 1);
    EXPECT_EQ(GetIdxByName("abcdefghijklmnopq", entries, 3), -1);
    EXPECT_EQ(GetIdxByName("rd.gz", entries, 2), -1);
    EXPECT_EQ(GetIdxByName(nullptr, entries, 3), -1);
    EXPECT_EQ(GetIdxByName("rd.gz", nullptr, 3), -1);
    ExpectInOrder(log.Messages(),
                  {"SzUPDTGetDeviceByName\\(\\d+\\): unknown partition name \\[after the end\\]",
                   "SzUPDTGetDeviceByName\\(\\d+\\): parameter error",
                   "GetIdxByName\\(\\d+\\): unknown partition name \\[abcdefghijklmnopq\\]",
                   "GetIdxByName\\(\\d+\\): parameter error"});

    for (const char *name : {"vendor", "VENDOR", "RedBoot Config", "fis DIRECTORY"})
        EXPECT_EQ(UPDTIsReservedPartition(name), 1) << name;
    for (const char *name : {"RedBoot", "RedBoot.msys", "zImage", "vendor2", ""})
        EXPECT_EQ(UPDTIsReservedPartition(name), 0) << name;
    EXPECT_EQ(UPDTIsReservedPartition(nullptr), 0);
}

TEST(MtdCksum, ReadsTheSumAndTheSizeOfTheDefaultAlgorithm) {
    InstallStandInCksum();
    WriteFile("/tmp/ck", "123456789");
    char sum[32], size[32];
    ASSERT_EQ(UPDTGetFileCksum("/tmp/ck", sum, sizeof sum, size, sizeof size), 0);
    EXPECT_STREQ(sum, "930766865");
    EXPECT_STREQ(size, "9");

    SyslogCapture log;
    EXPECT_EQ(UPDTGetFileCksum("/tmp/missing", sum, sizeof sum, size, sizeof size), -1);
    EXPECT_TRUE(log.Contains(DriverLine("Fail to get checksum, err=") + ".*"));
    EXPECT_EQ(UPDTGetFileCksum("/tmp/ck", sum, 4, size, sizeof size), -1);
    {
        StandIn oneWord("/usr/bin/cksum", "930766865\n");
        EXPECT_EQ(UPDTGetFileCksum("/tmp/ck", sum, sizeof sum, size, sizeof size), -1);
        EXPECT_TRUE(log.Contains(DriverLine("Fail to get file size, err=") + ".*"));
    }
    {
        // A sum from a tool that failed is no sum.
        StandIn failing("/usr/bin/cksum", "1 2 /tmp/ck\n", 1);
        EXPECT_EQ(UPDTGetFileCksum("/tmp/ck", sum, sizeof sum, size, sizeof size), -1);
        ASSERT_EQ(failing.Calls().size(), 1u);
        EXPECT_EQ(failing.Calls()[0], (std::vector<std::string>{"/usr/bin/cksum", "/tmp/ck"}));
    }
}

TEST(MtdMessage, WritesTheKeyOverTheStartOfTheMessageFile) {
    std::string old = "0123456789012345678901234567890123456789\n";
    WriteFile(UPDT_MESSAGE_FILE, old);
    EXPECT_EQ(UPDTSetMessage("extramsg", "flash full"), 0);
    const std::string line = "extramsg=\"flash full\"";
    EXPECT_EQ(ReadFile(UPDT_MESSAGE_FILE), old.replace(0, line.size(), line));
}

// --- plans from FIS directories -----------------------------------------------

constexpr uint32_t kErase = 0x10000;
constexpr uint32_t kFlashBase = 0x100000;

struct Part {
    std::string name;
    uint32_t blocks;      // partition size
    uint32_t dataBlocks;  // image data it holds
};

// One row of the table, with the patch file to make (-1: none).
struct Row {
    const char *name;
    const char *file;
    int64_t fileSize;
};

class MtdPlan : public testing::Test {
  protected:
    void SetUp() override {
        MakeDirs(kPatch);
        ASSERT_EQ(chdir(kPatch.c_str()), 0);
    }

    // The FIS directory of `parts` laid out one after another from the flash
    // base, its devices "/dev/mtd<index>" (regular files) in the device
    // table, and the table of `rows` with their patch files.
    void MakeBox(const std::vector<Part> &parts, const std::vector<Row> &rows) {
        fis_.assign(parts.size(), UPDT_FIS_ENTRY{});
        uint32_t at = kFlashBase;
        devices_.clear();
        devices_.reserve(parts.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            UPDT_FIS_ENTRY &e = fis_[i];
            std::memcpy(e.name, parts[i].name.data(), std::min<size_t>(16, parts[i].name.size()));
            e.flash_base = at;
            e.size = parts[i].blocks * kErase;
            e.data_length = parts[i].dataBlocks * kErase;
            at += e.size;
            devices_.push_back("/dev/mtd" + std::to_string(i));
            WriteFile(devices_.back(), "");
        }
        for (UPDT_MTD_DEVICE &d : g_rgUPDTMtdDevices)
            d = {nullptr, nullptr};
        // The table keeps pointers into these: no reallocation while it does.
        fisNames_.clear();
        fisNames_.reserve(parts.size());
        for (size_t i = 0; i < parts.size() && i < UPDT_MTD_DEVICE_ROWS; ++i)
            g_rgUPDTMtdDevices[i] = {fisNames_.emplace_back(parts[i].name).c_str(),
                                     devices_[i].c_str()};
        for (UPDT_BOOT_FILE &r : g_rgUPDTBootDevFiles)
            r = UPDT_BOOT_FILE{};
        g_cUPDTBootDevFiles = static_cast<int>(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            g_rgUPDTBootDevFiles[i].name = rows[i].name;
            g_rgUPDTBootDevFiles[i].file = rows[i].file;
            unlink(rows[i].file);
            if (rows[i].fileSize >= 0) {
                WriteFile(rows[i].file, "");
                ASSERT_EQ(truncate(rows[i].file, rows[i].fileSize), 0);
            }
        }
    }

    // Init and adjust as a caller does them: 0, or -1 from the failing step.
    int Plan(uint32_t erase = kErase) {
        FakeDeviceIoctl ioctl([erase](unsigned long request, std::span<uint8_t> record) {
            if (request != MEMGETINFO)
                return -1;
            mtd_info_user info{};
            info.erasesize = erase;
            std::memcpy(record.data(), &info, sizeof info);
            return 0;
        });
        if (UPDTInitPatchInfo(fis_.data(), static_cast<int>(fis_.size())) != 0)
            return -1;
        return ErrUPDTAdjustPartitionSize(g_rgUPDTBootDevFiles, g_cUPDTBootDevFiles);
    }

    const UPDT_FIS_ENTRY &Fis(const std::string &name) const {
        for (const UPDT_FIS_ENTRY &e : fis_) {
            if (name == std::string(e.name, strnlen(e.name, 16)))
                return e;
        }
        ADD_FAILURE() << name;
        return fis_[0];
    }

    // What every accepted plan satisfies, checked here independently.
    void ExpectSoundPlan() const {
        struct Extent {
            uint64_t start, size;
            std::string name;
        };
        std::vector<Extent> extents;
        const uint64_t begin = Fis("RedBoot").flash_base;
        const uint64_t end = Fis("FIS directory").flash_base + Fis("FIS directory").size;
        uint64_t before = 0, after = 0;
        for (int i = 0; i < g_cUPDTBootDevFiles; ++i) {
            const UPDT_BOOT_FILE &r = g_rgUPDTBootDevFiles[i];
            const UPDT_FIS_ENTRY &e = Fis(r.name);
            before += e.size;
            after += r.partSize;
            EXPECT_GE(r.start, begin) << r.name;
            EXPECT_LE(uint64_t{r.start} + r.partSize, end) << r.name;
            EXPECT_EQ(r.partSize % kErase, 0u) << r.name;
            if (UPDTIsReservedPartition(r.name)) {
                EXPECT_EQ(r.start, e.flash_base) << r.name;
                EXPECT_EQ(r.partSize, e.size) << r.name;
                EXPECT_EQ(r.inPatch, 0) << r.name;
            }
            struct stat st;
            if (r.inPatch && stat(r.file, &st) == 0 && !UPDTIsReservedPartition(r.name)) {
                EXPECT_GE(r.partSize, static_cast<uint64_t>(st.st_size)) << r.name;
            }
            // A partition that moved is written, from its backup if need be.
            if (r.start != e.flash_base || r.partSize != e.size) {
                EXPECT_EQ(r.inPatch, 1) << r.name;
            } else if (r.inPatch == 0) {
                EXPECT_GE(r.partSize, e.data_length) << r.name;
            }
            extents.push_back({r.start, r.partSize, r.name});
        }
        EXPECT_EQ(before, after);
        for (const UPDT_FIS_ENTRY &e : fis_) {
            const std::string name(e.name, strnlen(e.name, 16));
            bool inTable = false;
            for (int i = 0; i < g_cUPDTBootDevFiles; ++i)
                inTable |= name == g_rgUPDTBootDevFiles[i].name;
            if (!inTable)
                extents.push_back({e.flash_base, e.size, name});
        }
        std::sort(extents.begin(), extents.end(),
                  [](const Extent &a, const Extent &b) { return a.start < b.start; });
        for (size_t i = 1; i < extents.size(); ++i)
            EXPECT_LE(extents[i - 1].start + extents[i - 1].size, extents[i].start)
                << extents[i - 1].name << " overlaps " << extents[i].name;
    }

    const UPDT_BOOT_FILE &RowOf(const char *name) const {
        for (int i = 0; i < g_cUPDTBootDevFiles; ++i) {
            if (std::strcmp(g_rgUPDTBootDevFiles[i].name, name) == 0)
                return g_rgUPDTBootDevFiles[i];
        }
        ADD_FAILURE() << name;
        return g_rgUPDTBootDevFiles[0];
    }

    std::vector<UPDT_FIS_ENTRY> fis_;
    std::vector<std::string> devices_;
    std::vector<std::string> fisNames_;
};

// The usual box: the boot loader, its settings and the vendor data first,
// the images, the FIS directory last.
std::vector<Part> Box(uint32_t zImage, uint32_t rd, uint32_t hda, uint32_t hdaData) {
    return {{"RedBoot", 4, 4},      {"RedBoot Config", 1, 1}, {"vendor", 1, 1},
            {"zImage", zImage, 1},  {"rd.gz", rd, 1},         {"hda1.tgz", hda, hdaData},
            {"FIS directory", 1, 1}};
}

TEST_F(MtdPlan, ImagesThatFitKeepTheLayout) {
    MakeBox(Box(10, 10, 10, 2), {{"zImage", "zImage", 9 * kErase},
                                 {"rd.gz", "rd.gz", 3 * kErase + 1},
                                 {"vendor", "vender", 100},
                                 {"hda1.tgz", "hda1.tgz", -1}});
    SyslogCapture log;
    ASSERT_EQ(Plan(), 0);
    ExpectSoundPlan();
    const UPDT_BOOT_FILE &z = RowOf("zImage");
    EXPECT_EQ(z.start, Fis("zImage").flash_base);
    EXPECT_EQ(z.partSize, 10 * kErase);
    EXPECT_EQ(z.nblock, 9);
    EXPECT_EQ(z.balance, 1);
    EXPECT_EQ(z.inPatch, 1);
    EXPECT_EQ(RowOf("rd.gz").nblock, 4);
    EXPECT_EQ(RowOf("rd.gz").balance, 6);
    // The patch's vendor data is never written; the archive's partition stays.
    EXPECT_EQ(RowOf("vendor").inPatch, 0);
    EXPECT_EQ(RowOf("hda1.tgz").inPatch, 0);
    EXPECT_EQ(RowOf("hda1.tgz").balance, 8);
    EXPECT_EQ(gEraseBlockSize, kErase);
    EXPECT_TRUE(log.Contains(DriverLine("flashsize = 0x00250000, eraseblock = 0x00010000")));
    EXPECT_TRUE(log.Contains(
        DriverLine("PATCHINFO: part[zImage] file[zImage] start = [0x00160000] size[0x589824] "
                   "datalen=[0x00010000] nblock[9] balance[1] fneedupdate[1]")));
    EXPECT_TRUE(
        log.Contains("UPDTInitPatchInfo\\(\\d+\\): file \\[hda1\\.tgz\\] not included in "
                     "the patch package "));
}

TEST_F(MtdPlan, BlocksMoveFromTheRowWithMostSpareAndLaterPartitionsFollow) {
    // zImage needs 3 more blocks; hda1.tgz has 8 spare, rd.gz 6.
    MakeBox(Box(10, 10, 10, 2), {{"zImage", "zImage", 13 * kErase},
                                 {"rd.gz", "rd.gz", 4 * kErase},
                                 {"vendor", "vender", -1},
                                 {"hda1.tgz", "hda1.tgz", -1}});
    ASSERT_EQ(Plan(), 0);
    ExpectSoundPlan();
    const uint32_t z0 = Fis("zImage").flash_base;
    const UPDT_BOOT_FILE &z = RowOf("zImage");
    const UPDT_BOOT_FILE &rd = RowOf("rd.gz");
    const UPDT_BOOT_FILE &hda = RowOf("hda1.tgz");
    EXPECT_EQ(z.start, z0);
    EXPECT_EQ(z.partSize, 13 * kErase);
    EXPECT_EQ(z.balance, 0);
    // Donors by most spare blocks: hda1.tgz 8 -> 7, then 7 against rd.gz 6.
    EXPECT_EQ(rd.start, z0 + 13 * kErase);
    EXPECT_EQ(hda.start, z0 + 13 * kErase + rd.partSize);
    EXPECT_EQ(rd.partSize + hda.partSize, 17 * kErase);
    EXPECT_EQ(rd.partSize, 9 * kErase);
    EXPECT_EQ(hda.partSize, 8 * kErase);
    // The archive only moved: it is rewritten (from its backup).
    EXPECT_EQ(hda.inPatch, 1);
    EXPECT_EQ(rd.inPatch, 1);
}

TEST_F(MtdPlan, PlansThatCannotBeMadeWriteNothing) {
    const struct {
        std::vector<Part> parts;
        std::vector<Row> rows;
        uint32_t erase;
        std::string line;
    } cases[] = {
        // Every other row has no spare block.
        {Box(10, 4, 2, 2),
         {{"zImage", "zImage", 11 * kErase},
          {"rd.gz", "rd.gz", 4 * kErase},
          {"hda1.tgz", "hda1.tgz", -1}},
         kErase,
         "ErrUPDTAdjustPartitionSize\\(\\d+\\): negative balance"},
        // Only the vendor data and the boot loader's settings have room: never donors.
        {{{"RedBoot", 4, 4},
          {"RedBoot Config", 9, 1},
          {"vendor", 9, 1},
          {"zImage", 2, 1},
          {"FIS directory", 1, 1}},
         {{"RedBoot Config", "cfg", -1},
          {"vendor", "vender", -1},
          {"zImage", "zImage", 3 * kErase}},
         kErase,
         "ErrUPDTAdjustPartitionSize\\(\\d+\\): negative balance"},
        {Box(10, 10, 10, 2),
         {{"zImage", "zImage", 20 * kErase}, {"rd.gz", "rd.gz", 20 * kErase}},
         kErase,
         "UPDTInitPatchInfo\\(\\d+\\): the binary size exceeds flash size limit\\(total = 40\\)"},
        {Box(10, 10, 10, 2),
         {{"zImage", "zImage", kErase}},
         0,
         "UPDTInitPatchInfo\\(\\d+\\): gEraseBlockSize == 0"},
        // The vendor data lies between the row that grows and its donor.
        {{{"RedBoot", 4, 4},
          {"zImage", 4, 1},
          {"vendor", 1, 1},
          {"rd.gz", 10, 1},
          {"FIS directory", 1, 1}},
         {{"zImage", "zImage", 6 * kErase}, {"vendor", "vender", -1}, {"rd.gz", "rd.gz", kErase}},
         kErase,
         "ErrUPDTAdjustPartitionSize\\(\\d+\\): bad partition plan: partitions overlap .*"},
        {Box(10, 10, 10, 2),
         {{"zImage", "zImage", kErase}, {"kernel2", "k2", kErase}},
         kErase,
         "UPDTInitPatchInfo\\(\\d+\\): get idx of partition 1 \\[kernel2\\] fail"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        MakeBox(c.parts, c.rows);
        SyslogCapture log;
        EXPECT_EQ(Plan(c.erase), -1);
        EXPECT_TRUE(AnyMatch(log.Messages(), c.line)) << Joined(log.Messages());
    }
}

TEST_F(MtdPlan, TheFisDirectoryMustLieAboveTheBootLoader) {
    MakeBox(Box(10, 10, 10, 2), {{"zImage", "zImage", kErase}});
    std::swap(fis_[0].flash_base, fis_[6].flash_base);
    SyslogCapture log;
    EXPECT_EQ(Plan(), -1);
    ExpectInOrder(log.Messages(),
                  {"UPDTInitPatchInfo\\(\\d+\\): ulAddrMtd7 = 100000, ulAddrMtd0 = 340000, "
                   "ulSizeMtd7 = 10000",
                   "UPDTInitPatchInfo\\(\\d+\\): flashsize == 0"});
}

TEST_F(MtdPlan, ABootLoaderImageEqualToItsPartitionIsSkipped) {
    InstallStandInCksum();
    const std::vector<Part> parts = {
        {"RedBoot", 4, 4}, {"RedBoot.msys", 2, 2}, {"FIS directory", 1, 1}};
    const std::string image = RandomBytes(kErase + 1000, 7);
    std::string padded = image + std::string(2 * kErase - image.size(), '\xff');
    for (bool same : {true, false}) {
        SCOPED_TRACE(same);
        MakeBox(parts, {{"RedBoot.msys", "RedBoot.msys", -1}});
        WriteFile("RedBoot.msys", image);
        std::string partition = padded;
        if (!same)
            partition[100] ^= 1;
        WriteFile("/dev/mtd1", partition);
        SyslogCapture log;
        ASSERT_EQ(Plan(), 0);
        EXPECT_EQ(RowOf("RedBoot.msys").inPatch, same ? 0 : 1);
        EXPECT_EQ(log.Contains(DriverLine("Skipping RedBoot.msys due to the checksum matches the "
                                          "given MTD or one of white list checksums")),
                  same);
        EXPECT_FALSE(Exists("/tmp/imgbuff.tmp"));
    }
}

TEST_F(MtdPlan, TheScratchImageIsNeverAnotherUsersFile) {
    InstallStandInCksum();
    MakeBox({{"RedBoot", 4, 4}, {"RedBoot.msys", 2, 2}, {"FIS directory", 1, 1}},
            {{"RedBoot.msys", "RedBoot.msys", -1}});
    WriteFile("RedBoot.msys", "image");
    WriteFile("/etc/precious", "keep");
    ASSERT_EQ(symlink("/etc/precious", "/tmp/imgbuff.tmp"), 0);
    ASSERT_EQ(Plan(), 0);
    EXPECT_EQ(ReadFile("/etc/precious"), "keep");
    EXPECT_EQ(RowOf("RedBoot.msys").inPatch, 1);
}

TEST_F(MtdPlan, GeneratedPlansAreSoundOrRefusedForWantOfBlocks) {
    std::mt19937 rng(20261231);
    auto pick = [&](uint32_t lo, uint32_t hi) {
        return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
    };
    const char *names[] = {"zImage", "rd.gz", "hda1.tgz", "updater", "VERSION"};
    int accepted = 0, refused = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<Part> parts = {{"RedBoot", 4, 4}, {"RedBoot Config", 1, 1}, {"vendor", 2, 1}};
        std::vector<Row> rows = {{"vendor", "vender", pick(0, 1) ? int64_t{kErase} : -1}};
        const uint32_t count = pick(2, 5);
        int64_t deficit = 0, spare = 0, imageBlocks = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t blocks = pick(1, 12);
            const uint32_t data = pick(0, blocks);
            parts.push_back({names[i], blocks, data});
            int64_t fileSize = -1;
            int64_t need = data;
            if (pick(0, 3) != 0) {
                fileSize = int64_t{pick(0, blocks + 6)} * kErase - pick(0, 1);
                fileSize = std::max<int64_t>(fileSize, 0);
                need = (fileSize + kErase - 1) / kErase;
                imageBlocks += need;
            }
            rows.push_back({names[i], names[i], fileSize});
            const int64_t balance = int64_t{blocks} - need;
            (balance < 0 ? deficit : spare) += balance < 0 ? -balance : balance;
        }
        parts.push_back({"FIS directory", 1, 1});
        MakeBox(parts, rows);
        uint32_t flashBlocks = 0;
        for (const Part &p : parts)
            flashBlocks += p.blocks;
        const bool feasible = deficit <= spare && imageBlocks <= flashBlocks;
        SyslogCapture log;
        const int result = Plan();
        EXPECT_EQ(result == 0, feasible) << Joined(log.Messages());
        if (result == 0) {
            ++accepted;
            ExpectSoundPlan();
            for (const Row &r : rows) {
                const UPDT_BOOT_FILE &row = RowOf(r.name);
                if (r.fileSize >= 0 && !UPDTIsReservedPartition(r.name)) {
                    EXPECT_EQ(row.inPatch, 1) << r.name;
                }
                EXPECT_GE(row.balance, 0) << r.name;
            }
        } else {
            ++refused;
        }
    }
    // Both kinds came up often enough to mean something.
    EXPECT_GT(accepted, 50);
    EXPECT_GT(refused, 20);
}

// --- the MSys disk: backup, patch, rollback ---------------------------------------

constexpr uint32_t kBlock = UPDT_MSYS_ERASE_BLOCK;

// The MSys disk's driver as the requests see it: the layout it holds, and
// the writes of the partitions (dd calls) that came before each change.
class MsysDisk {
  public:
    explicit MsysDisk(UPDT_MSYS_LAYOUT layout, const StandIn &dd)
        : layout_(layout), ioctl_([this, &dd](unsigned long request, std::span<uint8_t> record) {
              if (request == 0x80084d1a) {
                  std::memcpy(record.data(), &layout_, sizeof layout_);
              } else if (request == 0x40084d19) {
                  std::memcpy(&layout_, record.data(), sizeof layout_);
                  ddCallsAtPartition.push_back(dd.Calls().size());
              } else if (request != 0x40044d18) {
                  errno = ENOTTY;
                  return -1;
              }
              return 0;
          }) {}

    const UPDT_MSYS_LAYOUT &Layout() const { return layout_; }
    const std::vector<FakeDeviceIoctl::Call> &Calls() const { return ioctl_.Calls(); }
    std::vector<size_t> ddCallsAtPartition;

  private:
    UPDT_MSYS_LAYOUT layout_;
    FakeDeviceIoctl ioctl_;
};

std::vector<uint8_t> Blocks(const UPDT_MSYS_LAYOUT &layout, int n) {
    return {layout.rgBlocks, layout.rgBlocks + n};
}

class MsysBox : public testing::Test {
  protected:
    void SetUp() override {
        MakeDirs(kPatch);
        ASSERT_EQ(chdir(kPatch.c_str()), 0);
        MakeDirs("/volume1");
        std::snprintf(g_szUPDTVolume, sizeof g_szUPDTVolume, "/volume1");
        WriteFile("/dev/mtd0", "");
        const char *names[] = {"zImage", "rd.gz", "hda1.tgz", "vendor"};
        const char *files[] = {"zImage", "rd.gz", "hda1.tgz", "vender"};
        for (UPDT_MTD_DEVICE &d : g_rgUPDTMtdDevices)
            d = {nullptr, nullptr};
        for (UPDT_BOOT_FILE &r : g_rgUPDTBootDevFiles)
            r = UPDT_BOOT_FILE{};
        g_cUPDTBootDevFiles = 4;
        for (int i = 0; i < 4; ++i) {
            devices_[i] = "/dev/mtd" + std::to_string(i + 1);
            g_rgUPDTMtdDevices[i] = {names[i], devices_[i].c_str()};
            g_rgUPDTBootDevFiles[i].name = names[i];
            g_rgUPDTBootDevFiles[i].file = files[i];
            old_[i] = RandomBytes(kOld.rgBlocks[i] * kBlock, 100 + i);
            WriteFile(devices_[i], old_[i]);
        }
    }

    std::vector<std::vector<std::string>> DdCalls() const { return dd_.Calls(); }

    static inline const UPDT_MSYS_LAYOUT kOld = {{4, 8, 3, 2, 0, 0, 0, 0}};
    std::string devices_[4];
    std::string old_[4];
    // dd behind a stand-in that records every call: the real one copied first.
    struct RealDd {
        RealDd() { WriteFile("/run/dd.real", ReadFile("/bin/dd"), 0755); }
    } realDd_;
    StandIn dd_{"/bin/dd", "", 0, "exec /run/dd.real \"$@\" 2>/dev/null"};
};

TEST_F(MsysBox, PatchedAndRolledBackByteIdentically) {
    const std::string zImage = RandomBytes(5 * kBlock + 10, 1);  // 6 blocks: 2 more
    const std::string rd = RandomBytes(3 * kBlock, 2);           // 3 of 8: 5 spare
    WriteFile("zImage", zImage);
    WriteFile("rd.gz", rd);
    MsysDisk disk(kOld, dd_);
    SyslogCapture log;

    ASSERT_EQ(UPDTMSysInitPatchInfo(), 0) << Joined(log.Messages());
    ASSERT_EQ(ErrUPDTAdjustPartitionSize(g_rgUPDTBootDevFiles, g_cUPDTBootDevFiles), 0)
        << Joined(log.Messages());
    ASSERT_EQ(UPDTBackupOldPartition(), 0) << Joined(log.Messages());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ReadFile("/volume1/vornb@ckup/mtd_" + std::string(g_rgUPDTBootDevFiles[i].name)),
                  old_[i])
            << i;
    const size_t backups = DdCalls().size();
    EXPECT_EQ(backups, 4u);
    EXPECT_EQ(DdCalls()[0],
              (std::vector<std::string>{"/bin/dd", "if=/dev/mtd1",
                                        "of=/volume1/vornb@ckup/mtd_zImage", "bs=16384"}));

    ASSERT_EQ(UPDTMSysDoPatch(), 0) << Joined(log.Messages());
    // Re-partitioned once, before any partition was written.
    EXPECT_EQ(Blocks(disk.Layout(), 8), (std::vector<uint8_t>{6, 6, 3, 2, 0, 0, 0, 0}));
    EXPECT_EQ(disk.ddCallsAtPartition, std::vector<size_t>{backups});
    std::vector<std::pair<unsigned long, std::vector<uint8_t>>> changes;
    for (const auto &call : disk.Calls()) {
        if (call.request != 0x80084d1a) {
            EXPECT_EQ(call.path, "/dev/mtd0");
            changes.emplace_back(call.request, call.record);
        }
    }
    // The format takes the disk's units (17 blocks), then the partitions.
    EXPECT_EQ(changes, (std::vector<std::pair<unsigned long, std::vector<uint8_t>>>{
                           {0x40044d18, {17, 0, 0, 0}}, {0x40084d19, {6, 6, 3, 2, 0, 0, 0, 0}}}));
    EXPECT_EQ(ReadFile(devices_[0]), zImage);
    EXPECT_EQ(ReadFile(devices_[1]), rd);
    // The archive only moved: rewritten from its backup. The vendor data stays.
    EXPECT_EQ(ReadFile(devices_[2]), old_[2]);
    EXPECT_EQ(ReadFile(devices_[3]), old_[3]);
    const std::vector<std::vector<std::string>> calls = DdCalls();
    const std::vector<std::vector<std::string>> writes(calls.begin() + backups, calls.end());
    EXPECT_EQ(writes,
              (std::vector<std::vector<std::string>>{
                  {"/bin/dd", "if=zImage", "of=/dev/mtd1", "bs=16384"},
                  {"/bin/dd", "if=rd.gz", "of=/dev/mtd2", "bs=16384"},
                  {"/bin/dd", "if=/volume1/vornb@ckup/mtd_hda1.tgz", "of=/dev/mtd3", "bs=16384"}}));
    ExpectInOrder(log.Messages(),
                  {DriverLine("Available flash units = 17 blocks, eraseblock = 16384 bytes"),
                   "UPDTMSysDoPatch\\(\\d+\\): NEED RE-PARTITION!!",
                   Escaped("szCmd=[/bin/dd if=\"zImage\" of=\"/dev/mtd1\" bs=16384]"),
                   Escaped("UPDTMSysDoPatch: Finish updating [zImage]"),
                   Escaped("UPDTMSysDoPatch: skip updating [vendor]")});

    ASSERT_EQ(UPDTMSysRollBack(), 0) << Joined(log.Messages());
    EXPECT_EQ(Blocks(disk.Layout(), 8), Blocks(kOld, 8));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ReadFile(devices_[i]), old_[i]) << i;
}

TEST_F(MsysBox, AnUnchangedLayoutIsNotRepartitioned) {
    WriteFile("zImage", RandomBytes(2 * kBlock, 1));
    WriteFile("rd.gz", RandomBytes(7 * kBlock, 2));
    MsysDisk disk(kOld, dd_);
    ASSERT_EQ(UPDTMSysInitPatchInfo(), 0);
    ASSERT_EQ(ErrUPDTAdjustPartitionSize(g_rgUPDTBootDevFiles, g_cUPDTBootDevFiles), 0);
    ASSERT_EQ(UPDTBackupOldPartition(), 0);
    ASSERT_EQ(UPDTMSysDoPatch(), 0);
    for (const auto &call : disk.Calls())
        EXPECT_EQ(call.request, 0x80084d1aul);
    EXPECT_EQ(DdCalls().size(), 4u + 2u);  // the backups, then the two images
    EXPECT_EQ(ReadFile(devices_[2]), old_[2]);
}

TEST_F(MsysBox, AMissingBackupStopsThePatchBeforeTheFlashChanges) {
    WriteFile("zImage", RandomBytes(5 * kBlock, 1));
    WriteFile("rd.gz", RandomBytes(3 * kBlock, 2));
    MsysDisk disk(kOld, dd_);
    ASSERT_EQ(UPDTMSysInitPatchInfo(), 0);
    ASSERT_EQ(ErrUPDTAdjustPartitionSize(g_rgUPDTBootDevFiles, g_cUPDTBootDevFiles), 0);
    ASSERT_EQ(UPDTBackupOldPartition(), 0);
    ASSERT_EQ(unlink("/volume1/vornb@ckup/mtd_hda1.tgz"), 0);
    const size_t backups = DdCalls().size();
    SyslogCapture log;
    EXPECT_EQ(UPDTMSysDoPatch(), -1);
    EXPECT_TRUE(
        log.Contains("UPDTMSysDoPatch\\(\\d+\\): failed to update\\. "
                     "\\[/volume1/vornb@ckup/mtd_hda1\\.tgz\\] does not exist"));
    EXPECT_EQ(DdCalls().size(), backups);
    EXPECT_TRUE(disk.ddCallsAtPartition.empty());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ReadFile(devices_[i]), old_[i]) << i;
    // Nor can the rollback lay the old layout out without it.
    EXPECT_EQ(UPDTMSysRollBack(), -1);
    EXPECT_TRUE(disk.ddCallsAtPartition.empty());
}

TEST_F(MsysBox, TheInitRefusesWhatCannotBeWritten) {
    const struct {
        int64_t zImageBlocks;  // -1: no file
        const char *line;
    } cases[] = {
        {-1,
         "UPDTMSysInitPatchInfo\\(\\d+\\): file \\[zImage\\] not included in the patch package "},
        {18,
         "UPDTMSysInitPatchInfo\\(\\d+\\): the binary size exceeds flash size limit\\(total = "
         "19 blocks\\)"},
    };
    g_rgUPDTBootDevFiles[0].required = 1;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        unlink("zImage");
        if (c.zImageBlocks >= 0)
            WriteFile("zImage", std::string(c.zImageBlocks * kBlock, 'z'));
        WriteFile("rd.gz", "r");
        MsysDisk disk(kOld, dd_);
        SyslogCapture log;
        EXPECT_EQ(UPDTMSysInitPatchInfo(), -1);
        EXPECT_TRUE(AnyMatch(log.Messages(), c.line)) << Joined(log.Messages());
    }
    // Without the disk's layout nothing is planned.
    unlink("/dev/mtd0");
    SyslogCapture log;
    EXPECT_EQ(UPDTMSysInitPatchInfo(), -1);
    EXPECT_TRUE(
        log.Contains("UPDTMSysGetPartitionInfo\\(\\d+\\): fail to open /dev/mtd0, errno = 2"));
}

// --- copy and compare -------------------------------------------------------------

TEST(MtdCopy, CopiesAndComparesWithProgress) {
    const std::string data = RandomBytes(300000, 5);
    WriteFile("/tmp/a", data);
    ASSERT_EQ(UPDTCopyFile("/tmp/a", "/tmp/b"), 0);
    EXPECT_EQ(ReadFile("/tmp/b"), data);
    EXPECT_EQ(ProgressLine(), "P:100:");
    UPDTSetProgress('P', 0);
    ASSERT_EQ(UPDTVerifyFile("/tmp/a", "/tmp/b"), 0);
    EXPECT_EQ(ProgressLine(), "P:100:");

    // A partition longer than the image: the image's length is compared.
    WriteFile("/tmp/long", data + "tail");
    EXPECT_EQ(UPDTVerifyFile("/tmp/a", "/tmp/long"), 0);

    const struct { size_t offset; } diffs[] = {{0}, {70000}, {65535}, {65536}, {299999}};
    for (const auto &d : diffs) {
        std::string changed = data;
        changed[d.offset] ^= 0x20;
        WriteFile("/tmp/c", changed);
        SyslogCapture log;
        EXPECT_EQ(UPDTVerifyFile("/tmp/a", "/tmp/c"), -1);
        EXPECT_TRUE(log.Contains(Escaped("updater.cpp:") + "\\d+" +
                                 Escaped("(UPDTVerifyFile) compare file [/tmp/a] vs [/tmp/c] "
                                         "error at offset 0x" +
                                         std::to_string(d.offset))))
            << Joined(log.Messages());
    }

    SyslogCapture log;
    WriteFile("/tmp/short", data.substr(0, 1000));
    EXPECT_EQ(UPDTVerifyFile("/tmp/a", "/tmp/short"), -1);
    EXPECT_EQ(UPDTCopyFile("/tmp/missing", "/tmp/d"), -1);
    EXPECT_FALSE(Exists("/tmp/d"));
    EXPECT_EQ(UPDTCopyFile("/tmp/a", "/tmp/no/such/dir"), -1);
    ExpectInOrder(
        log.Messages(),
        {"updater\\.cpp:\\d+\\(UPDTVerifyFile\\) read file \\[/tmp/short\\] only 1000 "
         "bytes, 300000 bytes needed: .*",
         "updater\\.cpp:\\d+\\(UPDTCopyFile\\) open \\[/tmp/missing\\] error: \\(2\\) No "
         "such file or directory\\.",
         "updater\\.cpp:\\d+\\(UPDTCopyFile\\) open \\[/tmp/no/such/dir\\] error: \\(2\\) "
         "No such file or directory\\."});

    WriteFile("/tmp/empty", "");
    UPDTSetProgress('P', 0);
    EXPECT_EQ(UPDTCopyFile("/tmp/empty", "/tmp/e"), 0);
    EXPECT_EQ(ReadFile("/tmp/e"), "");
    EXPECT_EQ(ProgressLine(), "P:100:");
}

}  // namespace
