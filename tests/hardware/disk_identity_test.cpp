#include <gtest/gtest.h>

#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <vlibc/cred.h>
#include <vornhw/nvme.h>
#include <vornhw/smart.h>

#include "appliance.h"
#include "fake_drive.h"
#include "hardware_box.h"
#include "log_match.h"
#include "syslog_capture.h"
#include "wait_record.h"

using namespace vorn::test;

namespace {

constexpr char kDefaults[] = "/etc.defaults/vorninfo.conf";
constexpr char kLock[] = "/run/vornstorage/disks/sda/.lock.mask_serial";

void Platform(bool virtualPlatform) {
    std::string text = "internalportcfg=0x3\nusbportcfg=0x4\nsupportnvme=yes\n";
    if (virtualPlatform)
        text += "vornbios=vgx64\n";
    WriteFile(kDefaults, text);
}

// The NVMe tool, answering --id-ctrl with a page of these fields.
class NvmeTool {
  public:
    NvmeTool(const std::string &serial, const std::string &firmware)
        : tool_(VORN_NVME_TOOL, "", 0, "cat /run/nvme-fixture/id-ctrl") {
        std::string page(4096, '\0');
        page.replace(4, serial.size(), serial);
        page.replace(24, 10, "FIXTURE NV");
        page.replace(64, firmware.size(), firmware);
        WriteFile("/run/nvme-fixture/id-ctrl", page);
    }
    std::vector<std::vector<std::string>> Calls() const { return tool_.Calls(); }

  private:
    StandIn tool_;
};

// A box: two bay disks and a USB disk behind a bridge, and an NVMe disk.
class Identity : public ::testing::Test {
  protected:
    void SetUp() override {
        const PciNode ahci = box_.PciRoot().Child("0000:00:17.0", kPciAhci);
        box_.SataDisk("sda", ahci, 1);
        box_.SataDisk("sdb", ahci, 2).Rotational(false);
        box_.SataDisk("sdc", ahci, 3);
        box_.NvmeDisk("nvme0n1", box_.PciRoot().Child(kPciRootPort).Child(kPciNvme));
    }

    struct Read {
        int result = -2;
        std::string firmware, serial;
        int requests = 0;
    };

    // One read in a fresh process (the platform is read once per process).
    static Read ReadIn(bool virtualPlatform, const std::function<void(FakeDrives &)> &setup,
                       const std::function<int(char *, int, char *, int)> &read, int cbFirmware,
                       int cbSerial) {
        Platform(virtualPlatform);
        const RunResult run = RunInChild([&] {
            FakeDrives drives;
            setup(drives);
            // Exactly the caller's sizes: the sanitizer build sees any byte past them.
            auto firmware = std::make_unique<char[]>(static_cast<size_t>(cbFirmware));
            auto serial = std::make_unique<char[]>(static_cast<size_t>(cbSerial));
            const int result = read(firmware.get(), cbFirmware, serial.get(), cbSerial);
            std::printf("%d\n%zu\n", result, drives.Requests().size());
            if (result == 0)
                std::printf("%s\n%s\n", firmware.get(), serial.get());
        });
        Read out;
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t nl; (nl = run.out.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(run.out.substr(start, nl - start));
        EXPECT_EQ(run.status, 0) << run.err;
        if (lines.size() >= 2) {
            out.result = std::stoi(lines[0]);
            out.requests = std::stoi(lines[1]);
        }
        if (lines.size() >= 4) {
            out.firmware = lines[2];
            out.serial = lines[3];
        }
        return out;
    }

    HardwareBox box_;
};

std::function<int(char *, int, char *, int)> Unmasked(const char *device) {
    return [device](char *firmware, int cbFirmware, char *serial, int cbSerial) {
        return SmartFirmAndSerialRead(device, firmware, cbFirmware, serial, cbSerial);
    };
}

Bytes BadSum(Bytes block, uint8_t signature) {
    block[510] = signature;
    block[511] ^= 0x01;
    return block;
}

}  // namespace

TEST_F(Identity, FirmwareAndSerialOfEachKindOfDrive) {
    NvmeTool nvme("S4EWNX0R123456      ", "2B2Q    ");
    struct Case {
        const char *name;
        const char *device;
        bool virtualPlatform;
        std::function<void(FakeDrives &)> setup;
        int cbFirmware, cbSerial;
        int result;
        std::string firmware, serial;
        std::vector<std::string> logs;  // whole messages, in order
    };
    const std::string fn = R"(DoSmartFirmAndSerialRead\(\d+\) )";
    const Case cases[] = {
        {"ata",
         "/dev/sda",
         false,
         [](FakeDrives &d) {
             d.Add("/dev/sda", AtaDrive(AtaIdentity("  WD-WX12 3456", "82.00A82")));
         },
         32,
         32,
         0,
         "82.00A82",
         "WD-WX12_3456",
         {}},
        {"ata, a signed block with a bad sum",
         "/dev/sda",
         false,
         [](FakeDrives &d) {
             d.Add("/dev/sda", AtaDrive(BadSum(AtaIdentity("WD-1", "FW"), 0xA5)));
         },
         32,
         32,
         -1,
         "",
         "",
         {"Read identify failed\n?", fn + "AtaSmartFirmAndSerialRead fail"}},
        {"ata, the same block unsigned",
         "/dev/sda",
         false,
         [](FakeDrives &d) {
             d.Add("/dev/sda", AtaDrive(BadSum(AtaIdentity("WD-1", "FW"), 0x00)));
         },
         32,
         32,
         0,
         "FW",
         "WD-1",
         {}},
        {"ata, IDENTIFY refused, IDENTIFY PACKET answered",
         "/dev/sda",
         false,
         [](FakeDrives &d) {
             Drive &p = d.Add("/dev/sda", AtaDrive(AtaIdentity("PKT 9", "P1", true, true)));
             p.kind = DriveKind::kPacket;
             d.FailRequest("/dev/sda", VORN_HDIO_GET_IDENTITY, EINVAL);
         },
         32,
         32,
         0,
         "P1",
         "PKT_9",
         {}},
        {"ata, both refused",
         "/dev/sda",
         false,
         [](FakeDrives &d) {
             d.Add("/dev/sda", AtaDrive(AtaIdentity("X", "Y")));
             d.Reject("/dev/sda", DriveOp::kIdentify);
         },
         32,
         32,
         -1,
         "",
         "",
         {fn + "AtaSmartFirmAndSerialRead fail"}},
        {"bridged",
         "/dev/sdc",
         false,
         [](FakeDrives &d) {
             Drive &b = d.Add("/dev/sdc", AtaDrive(AtaIdentity("USB 12 34", "U1.0")));
             b.kind = DriveKind::kSat;
         },
         32,
         32,
         0,
         "U1.0",
         "USB_12_34",
         {}},
        {"sas: the page's length and four characters of the revision",
         "/dev/sda",
         true,
         [](FakeDrives &d) {
             Drive &s = d.Add("/dev/sda", SasDrive("ZC1 0ABCDTAIL", "ABCDEFGH"));
             s.unitSerialLength = 9;
         },
         32,
         32,
         0,
         "ABCD",
         "ZC1_0ABCD",
         {}},
        {"sas, the serial page refused by the transport",
         "/dev/sda",
         true,
         [](FakeDrives &d) {
             d.Add("/dev/sda", SasDrive("Z", "R"));
             d.FailRequest("/dev/sda", VORN_SG_IO, EIO);
         },
         32,
         32,
         -1,
         "",
         "",
         {"ioctl SG_IO failed. command:11", "sas_command_interface get temp failed.",
          fn + "ScsiSmartFirmAndSerialRead fail"}},
        {"nvme: the firmware keeps its blanks",
         "/dev/nvme0n1",
         false,
         [](FakeDrives &) {},
         32,
         32,
         0,
         "2B2Q    ",
         "S4EWNX0R123456",
         {}},
        {"a 19-byte serial buffer",
         "/dev/sda",
         false,
         [](FakeDrives &d) { d.Add("/dev/sda", AtaDrive(AtaIdentity("X", "Y"))); },
         8,
         19,
         -1,
         "",
         "",
         {fn + "bad parameter"}},
        {"a 7-byte firmware buffer",
         "/dev/sda",
         false,
         [](FakeDrives &d) { d.Add("/dev/sda", AtaDrive(AtaIdentity("X", "Y"))); },
         7,
         20,
         -1,
         "",
         "",
         {fn + "bad parameter"}},
        {"a 20-character serial into 20 bytes, 8 firmware characters into 8",
         "/dev/sda",
         false,
         [](FakeDrives &d) {
             d.Add("/dev/sda", AtaDrive(AtaIdentity("ABCDEFGHIJKLMNOPQRST", "12345678")));
         },
         8,
         20,
         0,
         "1234567",
         "ABCDEFGHIJKLMNOPQRS",
         {}},
        {"no such device",
         "/dev/sdx",
         false,
         [](FakeDrives &) {},
         32,
         32,
         -1,
         "",
         "",
         {fn + "open device /dev/sdx fail"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyslogCapture log;
        const Read got =
            ReadIn(c.virtualPlatform, c.setup, Unmasked(c.device), c.cbFirmware, c.cbSerial);
        EXPECT_EQ(got.result, c.result);
        EXPECT_EQ(got.firmware, c.firmware);
        EXPECT_EQ(got.serial, c.serial);
        if (c.logs.size() && c.logs.back().ends_with("bad parameter")) {
            EXPECT_EQ(got.requests, 0);
        }
        std::vector<std::string> errors;
        for (const SyslogCapture::Line &line : log.Lines())
            if ((line.priority & LOG_FACMASK) != LOG_AUTH)
                errors.push_back(line.message);
        std::vector<std::string> patterns;
        for (const std::string &p : c.logs)
            patterns.push_back("^(?:[\\w/.]+:\\d+ )?" + p + "\n?$");
        ExpectInOrder(errors, patterns);
        if (c.logs.empty()) {
            EXPECT_EQ(CountMatching(errors, ".*fail.*"), 0u) << Joined(errors);
        }
    }
    // The NVMe disk went through the tool once, with no device opened.
    EXPECT_EQ(nvme.Calls(), (std::vector<std::vector<std::string>>{
                                {VORN_NVME_TOOL, "--id-ctrl", "--raw-binary", "/dev/nvme0n1"}}));
}

TEST_F(Identity, TheBrandsSerialMask) {
    struct Case {
        const char *name;
        const char *device;
        bool noMask;
        const char *maskSerial;  // the cached attribute, null none
        const char *vendor;
        std::string serial;
    };
    const Case cases[] = {
        {"a maker-branded hard disk", "/dev/sda", false, "1\n", "Vornatic\n", "ABC1123"},
        {"asked without the mask", "/dev/sda", true, "1\n", "Vornatic\n", "ABC0123"},
        {"a maker-branded SSD", "/dev/sdb", false, "1\n", "Vornatic\n", "ABC0123"},
        {"not masked", "/dev/sda", false, "0\n", "Vornatic\n", "ABC0123"},
        {"another brand", "/dev/sda", false, "1\n", "Other\n", "ABC0123"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.device).substr(5);
        HardwareBox::DiskAttr(name, "mask_serial", c.maskSerial);
        HardwareBox::DiskAttr(name, "vendor", c.vendor);
        const Read got = ReadIn(
            false, [&](FakeDrives &d) { d.Add(c.device, AtaDrive(AtaIdentity("ABC0123", "F"))); },
            [&](char *firmware, int cbFirmware, char *serial, int cbSerial) {
                return c.noMask ? SmartFirmAndSerialRead(c.device, firmware, cbFirmware, serial,
                                                         cbSerial)
                                : SmartSerialRead(c.device, serial, cbSerial);
            },
            32, 32);
        EXPECT_EQ(got.result, 0);
        EXPECT_EQ(got.serial, c.serial);
    }
}

// --- the mask attribute -----------------------------------------------------------

class MaskSerial : public ::testing::Test {
  protected:
    void SetUp() override {
        Platform(false);
        box_.SataDisk("sda", box_.PciRoot().Child("0000:00:17.0", kPciAhci), 1);
        HardwareBox::DiskAttr("sda", "vendor", "Vornatic\n");
    }
    static std::vector<std::string> Lines(SyslogCapture &log) {
        std::vector<std::string> out;
        for (const std::string &m : log.Messages())
            if (m.starts_with("disk/disk_is_mask_serial.cpp:"))
                out.push_back(std::regex_replace(m, std::regex(R"(^[^ ]+ )"), ""));
        return out;
    }
    static std::vector<std::string> ToolCall() {
        return {SZF_VORNSTORAGE_TOOL, "--reset-disk-attr", "sda", "serial-mask"};
    }

    HardwareBox box_;
};

TEST_F(MaskSerial, TheCachedAttributeDecides) {
    const std::pair<const char *, int> cases[] = {{"1\n", 1}, {"0\n", 0}, {"2", 0}, {" 1", 1}};
    StandIn tool(SZF_VORNSTORAGE_TOOL);
    SyslogCapture log;
    for (const auto &[value, masked] : cases) {
        HardwareBox::DiskAttr("sda", "mask_serial", value);
        EXPECT_EQ(DiskIsMaskSerial("/dev/sda"), masked) << value;
    }
    EXPECT_EQ(DiskIsMaskSerial(nullptr), 0);
    // Without the attribute, only the maker's hard disks are worth a rebuild.
    HardwareBox::DiskAttrRemove("sda", "mask_serial");
    HardwareBox::DiskAttr("sda", "vendor", "Other\n");
    EXPECT_EQ(DiskIsMaskSerial("/dev/sda"), 0);
    HardwareBox::DiskAttr("sda", "vendor", "Vornatic\n");
    box_.Block("sda").Rotational(false);
    EXPECT_EQ(DiskIsMaskSerial("/dev/sda"), 0);
    EXPECT_TRUE(tool.Calls().empty());
    EXPECT_TRUE(Lines(log).empty()) << Joined(Lines(log));
}

TEST_F(MaskSerial, TheStorageToolRebuildsTheAttribute) {
    StandIn tool(SZF_VORNSTORAGE_TOOL, "", 0, "echo 1 > /run/vornstorage/disks/\"$2\"/mask_serial");
    SyslogCapture log;
    EXPECT_EQ(DiskIsMaskSerial("/dev/sda"), 1);
    EXPECT_EQ(tool.Calls(), (std::vector<std::vector<std::string>>{ToolCall()}));
    EXPECT_EQ(Lines(log),
              (std::vector<std::string>{"Failed to get mask_serial status of /dev/sda, retry it"}));
    // The lock is given back: the next rebuild takes it at once.
    HardwareBox::DiskAttrRemove("sda", "mask_serial");
    RecordedWaits waits;
    EXPECT_EQ(DiskIsMaskSerial("/dev/sda"), 1);
    EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>{});
}

TEST_F(MaskSerial, AnotherProcessRebuiltItWhileThisOneWaited) {
    StandIn tool(SZF_VORNSTORAGE_TOOL);
    MakeDirs("/run/vornstorage/disks/sda");
    auto holder = std::make_unique<FlockHolder>(kLock);
    RecordedWaits waits;
    waits.OnWait([&](size_t k, uint64_t) {
        if (k == 2) {
            HardwareBox::DiskAttr("sda", "mask_serial", "1\n");
            holder->Release();
        }
    });
    EXPECT_EQ(DiskIsMaskSerial("/dev/sda"), 1);
    EXPECT_TRUE(tool.Calls().empty());
}

TEST_F(MaskSerial, WithoutTheToolTheResultIsNotMasked) {
    SyslogCapture log;
    EXPECT_EQ(DiskIsMaskSerial("/dev/sda"), 0);
    EXPECT_EQ(Lines(log), (std::vector<std::string>{
                              "Failed to get mask_serial status of /dev/sda, retry it",
                              "Failed to re-set mask_serial status of /dev/sda",
                              "Failed to re-get mask_serial status of /dev/sda",
                          }));
    // A tool that runs and fails is no better.
    StandIn failing(SZF_VORNSTORAGE_TOOL, "", 1);
    EXPECT_EQ(DiskIsMaskSerial("/dev/sda"), 0);
    EXPECT_EQ(failing.Calls(), (std::vector<std::vector<std::string>>{ToolCall()}));
    EXPECT_EQ(CountMatching(Lines(log), "Failed to re-set mask_serial status of /dev/sda"), 2u);
}

// The real time-out: another process keeps the lock for longer than 3 seconds.
TEST_F(MaskSerial, ALockHeldElsewhereTimesOut) {
    StandIn tool(SZF_VORNSTORAGE_TOOL, "", 0, "echo 1 > /run/vornstorage/disks/sda/mask_serial");
    MakeDirs("/run/vornstorage/disks/sda");
    FlockHolder holder(kLock);
    SyslogCapture log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(DiskIsMaskSerial("/dev/sda"), 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 2.9);
    EXPECT_LT(seconds, 6.0);
    EXPECT_TRUE(tool.Calls().empty());
    EXPECT_EQ(Lines(log), (std::vector<std::string>{
                              "Failed to get mask_serial status of /dev/sda, retry it",
                              "Failed to re-get mask_serial status of /dev/sda",
                          }));
}

// --- the root bracket ----------------------------------------------------------------

TEST_F(Identity, AUsersProcessReadsTheDriveAsRoot) {
    Platform(false);
    WriteFile("/dev/sda", "", 0600);
    SyslogCapture log;
    ChildProcess child([](ChildProcess &self) {
        if (setresgid(-1, 65534, -1) != 0 || setresuid(-1, 65534, -1) != 0)
            return 1;
        FakeDrives drives;
        drives.Add("/dev/sda", AtaDrive(AtaIdentity("USERREAD", "F1")));
        char firmware[16], serial[32];
        const int result =
            SmartFirmAndSerialRead("/dev/sda", firmware, sizeof firmware, serial, sizeof serial);
        std::string ids;
        for (const DriveRequest &r : drives.Requests())
            ids += std::to_string(r.euid) + ":" + std::to_string(r.egid) + " ";
        self.Send(std::to_string(result) + " " + serial + " " + ids + "after " +
                  std::to_string(geteuid()) + ":" + std::to_string(getegid()));
        return 0;
    });
    EXPECT_EQ(child.Receive(), "0 USERREAD 0:0 0:0 after 65534:65534");
    EXPECT_EQ(child.Wait(), 0);
    static const std::regex at(R"(^smartctl/smartctl_firm_serial_read\.cpp:\d+ WARNING: )");
    std::vector<std::string> warnings;
    for (const SyslogCapture::Line &line : log.Lines()) {
        if (std::regex_search(line.message, at)) {
            EXPECT_EQ(line.priority, LOG_AUTH | LOG_INFO);
            warnings.push_back(std::regex_replace(line.message, at, ""));
        }
    }
    EXPECT_EQ(warnings, (std::vector<std::string>{"setresgid(-1, 0, -1)", "setresuid(-1, 0, -1)",
                                                  "setresuid(-1, 0, -1)"}));
}
