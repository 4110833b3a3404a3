// The factory partition and the BIOS: the boot device's factory partition as
// a real ext2 image mounted through the boot lock, and stand-ins for the
// flashing tool and the module tools that record their calls.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vornhw/boot.h>

#include "appliance.h"
#include "boot_device.h"
#include "case_name.h"
#include "cksum_list.h"
#include "log_match.h"
#include "proc_mounts.h"
#include "program_run.h"
#include "tool_calls.h"
#include "updater_factory.h"
#include "updater_main.h"

using namespace vorn::test;

namespace {

const std::string kPatch = "/volume1/upd@te";
const std::string kModule = "/lib/modules/phy_alloc_0815_x64.ko";
const std::string kFlash = "./H2OFFT-Lx64 bios.ROM -BIOS -ALL -N";

// The messages that match `pattern` whole, with their syslog levels.
std::vector<std::pair<int, std::string>> Matching(SyslogCapture &log, const std::string &pattern) {
    const std::regex re(pattern);
    std::vector<std::pair<int, std::string>> out;
    for (const SyslogCapture::Line &line : log.Lines()) {
        if (std::regex_match(line.message, re))
            out.emplace_back(line.priority & 7, line.message);
    }
    return out;
}

std::vector<std::string> Numbered(const std::string &text, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back("updater.cpp:" + text + std::to_string(i));
    return out;
}

// The message texts of `lines` with their line numbers taken out.
std::vector<std::string> WithoutLineNumbers(const std::vector<std::pair<int, std::string>> &lines,
                                            int level) {
    static const std::regex number(R"(^updater\.cpp:\d+ )");
    std::vector<std::string> out;
    for (const auto &[priority, message] : lines) {
        EXPECT_EQ(priority, level) << message;
        out.push_back(std::regex_replace(message, number, "updater.cpp:"));
    }
    return out;
}

class Factory : public testing::Test {
  protected:
    void SetUp() override {
        InstallStandInCksum();
        SetKernelEntry("vorn_hw_version", "VS960-j2\n");
        WriteFile(kPatch + "/rd.gz", "new ramdisk");
        WriteFile(kPatch + "/zImage", "new kernel");
        WriteFile(kPatch + "/grub.conf", "new boot-loader settings");
        ASSERT_EQ(chdir(kPatch.c_str()), 0);
        std::snprintf(g_szUPDTPatchDir, sizeof g_szUPDTPatchDir, "%s", kPatch.c_str());
    }

    void TearDown() override {
        UPDTSetFactoryUpdateQuery(nullptr);
        g_blUPDTGroupUpdate = 0;
    }

    BootDevice device_;
};

// No model needs its factory partition checked: the step ends at once.
TEST_F(Factory, NoModelNeedsTheCheck) {
    const FileMap before = device_.Files(BootDevice::kFactory);
    SyslogCapture log;
    int abort = -1;
    EXPECT_EQ(UPDTUpgradeFactory(&abort), 0);
    EXPECT_EQ(abort, 0);
    EXPECT_EQ(WithoutLineNumbers(Matching(log, DriverLine("This model ") + ".*"), LOG_ERR),
              std::vector<std::string>{"updater.cpp:This model VS960 needs no factory upgrade"});
    EXPECT_EQ(device_.Files(BootDevice::kFactory), before);
    EXPECT_TRUE(BootLockFree());

    EXPECT_EQ(UPDTUpgradeFactory(nullptr), 21);
    EXPECT_TRUE(log.Contains("^" + DriverLine("Error parameter") + "$"));
}

// Without the hardware version the need cannot be told: five tries, then
// the last answer.
TEST_F(Factory, HardwareVersionUnknown) {
    unlink("/proc/sys/kernel/vorn_hw_version");
    SyslogCapture log;
    int abort = -1;
    EXPECT_EQ(UPDTUpgradeFactory(&abort), -1);
    EXPECT_EQ(abort, 0);
    EXPECT_EQ(Matching(log, DriverLine("Failed to get HW version")).size(), 5u);
    EXPECT_EQ(WithoutLineNumbers(
                  Matching(log, DriverLine("failed to update factory partition, retry ") + "\\d"),
                  LOG_INFO),
              Numbered("failed to update factory partition, retry ", 5));
}

// For a model that needs the check, the factory partition's lists are
// verified, and the partition is never written.
class FactoryCheck : public Factory {
  protected:
    void SetUp() override {
        Factory::SetUp();
        device_.Put(BootDevice::kFactory, {{"EFI/boot/bootx64.efi", std::string(5000, 'e')},
                                           {"EFI/boot/grub.conf", "boot settings"},
                                           {"rd.gz", "factory ramdisk"}});
        device_.With(BootDevice::kFactory, [](const std::string &dir) {
            WriteCksumList(dir + "/EFI/boot", {"bootx64.efi", "grub.conf"});
            WriteCksumList(dir, {"rd.gz"});
        });
    }

    static int g_mask;
    static int Needs() { return g_mask; }
};

int FactoryCheck::g_mask = 0;

struct MaskRow {
    const char *name;
    int mask;
    const char *changed;  // a file changed after its list was written
    bool group;
    int status;
    int abort;
    int retries;  // "failed to verify images, retry N" lines
};

void PrintTo(const MaskRow &row, std::ostream *os) {
    *os << row.name;
}

constexpr int kEfi = UPDT_FACTORY_CHECK_EFI;
constexpr int kTop = UPDT_FACTORY_CHECK_TOP;

const MaskRow kMaskRows[] = {
    {"EFI files match", kEfi, nullptr, false, 0, 0, 0},
    {"EFI file changed", kEfi, "EFI/boot/grub.conf", false, 21, 0, 5},
    {"top directory matches, EFI not asked", kTop, "EFI/boot/grub.conf", false, 0, 0, 0},
    {"both asked, top file changed", kEfi | kTop, "rd.gz", false, 21, 0, 5},
    {"group update stops at once", kEfi, "EFI/boot/bootx64.efi", true, 21, 1, 1},
};

class FactoryMask : public FactoryCheck, public testing::WithParamInterface<MaskRow> {};

TEST_P(FactoryMask, ListsAsTheMaskAsks) {
    const MaskRow &c = GetParam();
    if (c.changed)
        device_.Put(BootDevice::kFactory, {{c.changed, "changed in place"}});
    const FileMap before = device_.Files(BootDevice::kFactory);
    g_mask = c.mask;
    UPDTSetFactoryUpdateQuery(Needs);
    g_blUPDTGroupUpdate = c.group;
    SyslogCapture log;
    int abort = -1;

    EXPECT_EQ(UPDTUpgradeFactory(&abort), c.status);
    EXPECT_EQ(abort, c.abort);
    EXPECT_EQ(WithoutLineNumbers(
                  Matching(log, DriverLine("failed to verify images, retry ") + "\\d"), LOG_ERR),
              Numbered("failed to verify images, retry ", c.retries));
    if (c.status != 0) {
        EXPECT_TRUE(log.Contains(R"(^VORNFactoryVerifyPatch\(\d+\): fail to verify checksum\.$)"));
    }
    EXPECT_EQ(device_.Files(BootDevice::kFactory), before);
    EXPECT_EQ(MountAt("/tmp/bootmnt"), "");
    EXPECT_TRUE(BootLockFree());
}

INSTANTIATE_TEST_SUITE_P(Rows, FactoryMask, testing::ValuesIn(kMaskRows), RowName());

// A need that cannot be told yet is asked again.
TEST_F(FactoryCheck, AskedAgainUntilTheNeedIsKnown) {
    static int asked;
    asked = 0;
    UPDTSetFactoryUpdateQuery([] { return ++asked < 3 ? -2 : 1; });
    SyslogCapture log;
    int abort = -1;
    EXPECT_EQ(UPDTUpgradeFactory(&abort), 0);
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(WithoutLineNumbers(
                  Matching(log, DriverLine("failed to update factory partition, retry ") + "\\d"),
                  LOG_INFO),
              Numbered("failed to update factory partition, retry ", 2));

    asked = -100;
    EXPECT_EQ(UPDTUpgradeFactory(&abort), -2);
    EXPECT_EQ(asked, -95);
}

TEST_F(FactoryCheck, PartitionThatCannotBeMounted) {
    unlink("/dev/vornboot1");
    UPDTSetFactoryUpdateQuery([] { return 1; });
    SyslogCapture log;
    int abort = -1;
    EXPECT_EQ(UPDTUpgradeFactory(&abort), 21);
    EXPECT_EQ(abort, 0);
    EXPECT_EQ(Matching(log, DriverLine("Failed to mount factory partition")).size(), 5u);
    EXPECT_TRUE(BootLockFree());
}

TEST_F(FactoryCheck, MaskWithoutACheckIsRefused) {
    SyslogCapture log;
    ASSERT_EQ(VORNFactoryPartitionMount(), 0);
    EXPECT_EQ(VORNFactoryVerifyPatch(0), -1);
    EXPECT_EQ(VORNFactoryVerifyPatch(1), 0);
    VORNFactoryPartitionUmount();
    EXPECT_TRUE(log.Contains(R"(^VORNFactoryVerifyPatch\(\d+\): invalid parameters\.$)"));
}

// A group update's patch with ".update_vornboot1" brings the factory
// partition's RAM disk, kernel and boot-loader settings.
TEST_F(Factory, SpecialUpdateCopiesTheThreeFiles) {
    device_.Put(BootDevice::kFactory, {{"zImage", "factory kernel"}, {"keep", "other file"}});
    FileMap expected = device_.Files(BootDevice::kFactory);
    expected["rd.gz"] = "new ramdisk";
    expected["zImage"] = "new kernel";
    expected["EFI/boot/grub.conf"] = "new boot-loader settings";
    SyslogCapture log;
    EXPECT_EQ(UPDTUpgradeFactorySpecial(), 0);
    EXPECT_EQ(device_.Files(BootDevice::kFactory), expected);
    EXPECT_TRUE(log.Messages().empty()) << testing::PrintToString(log.Messages());
    EXPECT_TRUE(BootLockFree());
}

struct SpecialFailure {
    const char *name;
    std::string gone;  // the path taken away
    std::string failure;
};

void PrintTo(const SpecialFailure &row, std::ostream *os) {
    *os << row.name;
}

const SpecialFailure kSpecialFailures[] = {
    {"partition cannot be mounted", "/dev/vornboot1", "Failed to mount factory partition"},
    {"no boot-loader settings in the patch", kPatch + "/grub.conf",
     "Failed to update grub.conf on vornboot1"},
};

class FactorySpecialFailure : public Factory, public testing::WithParamInterface<SpecialFailure> {};

TEST_P(FactorySpecialFailure, SpecialUpdateFailsAfterFiveTries) {
    const SpecialFailure &c = GetParam();
    unlink(c.gone.c_str());
    SyslogCapture log;
    EXPECT_EQ(UPDTUpgradeFactorySpecial(), -1);
    EXPECT_EQ(Matching(log, DriverLine(c.failure)).size(), 5u);
    EXPECT_EQ(WithoutLineNumbers(
                  Matching(log, DriverLine("failed to specially update factory partition, retry ") +
                                    "\\d"),
                  LOG_INFO),
              Numbered("failed to specially update factory partition, retry ", 5));
    EXPECT_EQ(Matching(log, DriverLine("fail to specially upgrade factory partition")).size(), 1u);
    EXPECT_EQ(MountAt("/tmp/bootmnt"), "");
    EXPECT_TRUE(BootLockFree());
}

INSTANTIATE_TEST_SUITE_P(Rows, FactorySpecialFailure, testing::ValuesIn(kSpecialFailures),
                         RowName());

class Bios : public Factory {
  protected:
    void SetUp() override {
        Factory::SetUp();
        WriteFile(kPatch + "/bios.ROM", std::string(4096, 'b'));
        WriteFile(kPatch + "/platform.ini", "[platform]\n");
        WriteFile(kModule, "module");
        tools_.Add("/sbin/insmod", {});
        tools_.Add("/sbin/rmmod", {});
        tools_.Add(kPatch + "/H2OFFT-Lx64", {});
    }

    ToolCalls tools_;
};

// Every way through the BIOS step, with the tools it ran in their order.
const std::string kInsmod = "/sbin/insmod " + kModule;
const std::string kRmmod = "/sbin/rmmod phy_alloc";

struct BiosRow {
    const char *name;
    std::function<void(ToolCalls &)> arrange;
    int result;
    std::vector<std::string> calls;
    std::string line;  // "" for none
};

void PrintTo(const BiosRow &row, std::ostream *os) {
    *os << row.name;
}

const BiosRow kBiosRows[] = {
    {"flashed", [](ToolCalls &) {}, 0, {kInsmod, kFlash, kRmmod}, ""},
    {"tool exits with 4",
     [](ToolCalls &tools) { tools.Add(kPatch + "/H2OFFT-Lx64", {}, 4); },
     0,
     {kInsmod, kFlash, kRmmod},
     ""},
    {"tool fails",
     [](ToolCalls &tools) { tools.Add(kPatch + "/H2OFFT-Lx64", {}, 1); },
     -1,
     {kInsmod, kFlash, kRmmod},
     kFlash + " failed! 1"},
    {"tool killed",
     [](ToolCalls &tools) { tools.Add(kPatch + "/H2OFFT-Lx64", {}, -9); },
     -1,
     {kInsmod, kFlash, kRmmod},
     kFlash + " failed! -1"},
    {"no image",
     [](ToolCalls &) { unlink((kPatch + "/bios.ROM").c_str()); },
     0,
     {kRmmod},
     "No image provided, skip BIOS updating. System updating sequence continue...\n"},
    {"no tool settings",
     [](ToolCalls &) { unlink((kPatch + "/platform.ini").c_str()); },
     -1,
     {kRmmod},
     "Bios upgrade needed file not exist, skip BIOS updating"},
    {"no tool",
     [](ToolCalls &) { unlink((kPatch + "/H2OFFT-Lx64").c_str()); },
     -1,
     {kRmmod},
     "Bios upgrade needed file not exist, skip BIOS updating"},
    {"no module",
     [](ToolCalls &) { unlink(kModule.c_str()); },
     -1,
     {kRmmod},
     "Bios upgrade needed file not exist, skip BIOS updating"},
    {"no hardware version",
     [](ToolCalls &) { unlink("/proc/sys/kernel/vorn_hw_version"); },
     -1,
     {kRmmod},
     "Failed to get model"},
    {"module cannot be loaded",
     [](ToolCalls &tools) { tools.Add("/sbin/insmod", {}, 1); },
     -1,
     {kInsmod, kRmmod},
     "insert module failed!"},
    {"EFI partition cannot be mounted",
     [](ToolCalls &) { unlink("/dev/vornboot1"); },
     -1,
     {kInsmod, kRmmod},
     "fail to mount ESP"},
};

class BiosPath : public Bios, public testing::WithParamInterface<BiosRow> {};

TEST_P(BiosPath, ExitCodeAndTools) {
    const BiosRow &c = GetParam();
    c.arrange(tools_);
    tools_.Clear();
    SyslogCapture log;
    VLIBCErrSet(0, nullptr, 0);

    EXPECT_EQ(UPDTUpgradeBios(), c.result);
    EXPECT_EQ(tools_.Calls(), c.calls);
    if (!c.line.empty()) {
        EXPECT_EQ(Matching(log, DriverLine(c.line)).size(), 1u)
            << testing::PrintToString(log.Messages());
    } else {
        EXPECT_TRUE(log.Messages().empty()) << testing::PrintToString(log.Messages());
    }
    if (c.line.rfind(kFlash, 0) == 0) {
        EXPECT_EQ(VLIBCErrGet(), ERR_EXEC);
    }
    EXPECT_EQ(MountAt("/boot/efi"), "");
    EXPECT_TRUE(BootLockFree());
}

INSTANTIATE_TEST_SUITE_P(Rows, BiosPath, testing::ValuesIn(kBiosRows), RowName());

// The tool runs in the directory of the image with the EFI system partition
// mounted and the memory device in place, and speaks to the program's own
// standard streams.
TEST_F(Bios, ToolRunsWithItsSurroundings) {
    StandIn tool(kPatch + "/H2OFFT-Lx64", "", 0,
                 "pwd > /tmp/tool.cwd; grep ' /boot/efi ' /proc/mounts > /tmp/tool.mounts; "
                 "echo flashing; echo warning >&2");
    RunResult run = RunInChild([] { std::printf("%d\n", UPDTUpgradeBios()); });

    EXPECT_EQ(run.out, "flashing\n0\n");
    EXPECT_EQ(run.err, "warning\n");
    EXPECT_EQ(ReadFile("/tmp/tool.cwd"), kPatch + "\n");
    EXPECT_EQ(ReadFile("/tmp/tool.mounts").rfind("/dev/vornboot1 /boot/efi ext2 ", 0), 0u);
    struct stat st {};
    ASSERT_EQ(lstat("/dev/mem", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_rdev, makedev(1, 1));
    EXPECT_EQ(MountAt("/boot/efi"), "");
}

// -b and -f run these steps alone, in the directory given after them.
TEST_F(Bios, ProgramModes) {
    const std::string program = "/tmp/updater";
    WriteFile(program, ReadFile(BuiltProgram("updater")), 0755);
    const struct Case {
        const char *name;
        std::vector<std::string> args;
        int toolStatus;
        int status;
        std::string line;
    } cases[] = {
        {"-b flashes", {"-b", kPatch}, 0, 0, ""},
        {"-b with a failing tool", {"-b", kPatch}, 1, 21, "fail to upgrade BIOS"},
        {"-f", {"-f", kPatch}, 0, 0, "This model VS960 needs no factory upgrade"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tools_.Add(kPatch + "/H2OFFT-Lx64", {}, c.toolStatus);
        tools_.Clear();
        SyslogCapture log;
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunOptions options;
        options.cwd = "/";
        RunResult r = RunLogged(argv, log, options);

        EXPECT_EQ(r.status, c.status) << r.err;
        if (!c.line.empty()) {
            EXPECT_TRUE(log.Contains("^" + DriverLine(c.line) + "$"));
        }
        const bool bios = c.args[0] == "-b";
        EXPECT_EQ(!tools_.Calls().empty(), bios);
        if (bios) {
            EXPECT_EQ(tools_.Calls()[1], kFlash);
        }
    }
}

}  // namespace
