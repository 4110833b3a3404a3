#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vornhw/smart.h>

#include "appliance.h"
#include "fake_drive.h"
#include "hardware_box.h"
#include "log_match.h"
#include "syslog_capture.h"

using namespace vorn::test;

namespace {

constexpr char kDefaults[] = "/etc.defaults/vorninfo.conf";
constexpr char kDisk[] = "/dev/sda";

void Platform(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    WriteFile(kDefaults, text);
}

// The device open as the library's callers open it.
struct OpenDisk {
    explicit OpenDisk(const char *path) : fd(open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~OpenDisk() {
        if (fd >= 0)
            close(fd);
    }
    int fd;
};

// The messages of a capture from index `from` on, without a trailing line
// feed and the "file:line " prefix.
std::vector<std::string> MessagesSince(SyslogCapture &log, size_t from) {
    static const std::regex prefix(R"(^[\w/.]+:\d+ )");
    std::vector<std::string> out;
    const std::vector<std::string> all = log.Messages();
    for (size_t k = from; k < all.size(); ++k) {
        std::string m = std::regex_replace(all[k], prefix, "");
        while (!m.empty() && m.back() == '\n')
            m.pop_back();
        out.push_back(m);
    }
    return out;
}

std::string Sat(const std::string &cdb, const std::string &transfer) {
    return "SG_IO S cdb " + cdb + " " + transfer + " sense 32 timeout 20000";
}
std::string Sas(const std::string &cdb, const std::string &transfer) {
    return "SG_IO S cdb " + cdb + " " + transfer + " sense 32 timeout 30000";
}
std::string Vendor(const std::string &regs) {
    return "SEND_COMMAND in 540 out 540 area 0c 00 00 00 06 00 " + regs;
}

struct Golden {
    int command;
    std::vector<std::string> requests;
    int result;
    std::string log;  // the one line it logs, "" none
};

// Commands [first, last] refused without a request.
void Refused(std::vector<Golden> &rows, int first, int last, const std::string &log) {
    for (int c = first; c <= last; ++c) {
        std::string line = log;
        if (const size_t at = line.find("%d"); at != std::string::npos)
            line.replace(at, 2, std::to_string(c));
        rows.push_back({c, {}, -1, line});
    }
}

void ExpectGolden(SMART_COMMAND_INTERFACE command, Drive drive, const std::vector<Golden> &rows) {
    FakeDrives drives;
    drives.Add(kDisk, std::move(drive));
    OpenDisk disk(kDisk);
    ASSERT_GE(disk.fd, 0);
    SyslogCapture log;
    for (const Golden &row : rows) {
        SCOPED_TRACE("command " + std::to_string(row.command));
        drives.Clear();
        const size_t before = log.Messages().size();
        unsigned char data[512];
        for (int k = 0; k < 512; ++k)
            data[k] = static_cast<unsigned char>(k ? k : 0x81);
        EXPECT_EQ(command(disk.fd, row.command, data), row.result);
        EXPECT_EQ(drives.Texts(), row.requests);
        const std::vector<std::string> lines = MessagesSince(log, before);
        EXPECT_EQ(lines,
                  row.log.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.log});
        for (const DriveRequest &r : drives.Requests())
            EXPECT_EQ(r.path, kDisk);
    }
}

// The 24 bytes MODE SELECT sends: the caller's data.
std::string ModeSelectData() {
    std::string out = "81";
    char buf[4];
    for (int k = 1; k < 24; ++k) {
        std::snprintf(buf, sizeof buf, " %02x", k);
        out += buf;
    }
    return out;
}

}  // namespace

// --- the four interfaces, request by request ------------------------------------

TEST(SmartGolden, AtaInterfaceDriveCommands) {
    std::vector<Golden> rows = {
        {0, {"HDIO_DRIVE_CMD b0 01 d8 00"}, 0, ""},
        {1, {"HDIO_DRIVE_CMD b0 00 d0 01"}, 0, ""},
        {2, {"HDIO_DRIVE_CMD b0 01 d1 01"}, 0, ""},
        {3, {"HDIO_DRIVE_CMD b0 06 d5 01"}, 0, ""},
        {4, {"HDIO_DRIVE_CMD e5 00 00 00"}, 0, ""},
        {5, {}, -1, ""},
        {6, {"HDIO_DRIVE_CMD e0 00 00 00"}, 0, ""},
        {7, {"HDIO_GET_IDENTITY", "HDIO_DRIVE_CMD ec 00 00 01"}, 0, ""},
        // A disk that is no packet device aborts IDENTIFY PACKET.
        {8, {"HDIO_GET_IDENTITY", "HDIO_DRIVE_CMD a1 00 00 01"}, -1, ""},
        {9, {"HDIO_DRIVE_CMD null"}, 0, ""},
    };
    Refused(rows, 10, 25, "");
    rows.push_back({26, {"HDIO_DRIVE_CMD b0 00 d5 01"}, 0, ""});
    Refused(rows, 27, 27, "");
    Refused(rows, -1, -1, "");
    ExpectGolden(ata_command_interface, AtaDrive(AtaIdentity("S", "F")), rows);
}

TEST(SmartGolden, SatInterfaceAtaPassThrough) {
    const std::string unknown = "unknown command:%d ";
    std::vector<Golden> rows = {
        {0, {Sat("85 06 0c 00 d8 00 00 00 01 00 4f 00 c2 00 b0 00", "none")}, 0, ""},
        {1, {Sat("85 08 0e 00 d0 00 01 00 00 00 4f 00 c2 00 b0 00", "in 512")}, 0, ""},
        {2, {Sat("85 08 0e 00 d1 00 01 00 01 00 4f 00 c2 00 b0 00", "in 512")}, 0, ""},
        {3, {Sat("85 08 0e 00 d5 00 01 00 06 00 4f 00 c2 00 b0 00", "in 512")}, 0, ""},
        {4, {Sat("85 06 2c 00 00 00 00 00 00 00 00 00 00 00 e5 00", "none")}, 0, ""},
        {5, {}, -1, "unknown command:5 "},
        {6, {Sat("85 06 0c 00 00 00 00 00 00 00 00 00 00 00 e0 00", "none")}, 0, ""},
        {7, {Sat("85 08 0e 00 00 00 01 00 00 00 00 00 00 00 ec 00", "in 512")}, 0, ""},
        // The drive's check condition counts as success.
        {8, {Sat("85 08 0e 00 00 00 01 00 00 00 00 00 00 00 a1 00", "in 512")}, 0, ""},
        {9, {}, 0, ""},
    };
    Refused(rows, 10, 25, unknown);
    rows.push_back({26, {Sat("85 08 0e 00 d5 00 01 00 00 00 4f 00 c2 00 b0 00", "in 512")}, 0, ""});
    Refused(rows, 27, 27, unknown);
    Drive bridged = AtaDrive(AtaIdentity("S", "F"));
    bridged.kind = DriveKind::kSat;
    ExpectGolden(sat_command_interface, bridged, rows);
}

TEST(SmartGolden, MarvellInterfaceVendorPassThrough) {
    const std::string failed = "marvell ioctl SCSI_IOCTL_SEND_COMMAND error ";
    std::vector<Golden> rows = {
        {0, {Vendor("b0 01 d8 00")}, 0, ""},
        {1, {Vendor("b0 00 d0 01")}, 0, ""},
        {2, {Vendor("b0 01 d1 01")}, 0, ""},
        {3, {Vendor("b0 06 d5 01")}, 0, ""},
        {4, {Vendor("e5 00 00 00")}, 0, ""},
        // IDLE with the caller's standby timer.
        {5, {Vendor("e3 00 00 81")}, 0, ""},
        {6, {Vendor("e0 00 00 00")}, 0, ""},
        {7, {Vendor("ec 00 00 01")}, 0, ""},
        {8, {Vendor("a1 00 00 01")}, -1, failed},
        {9, {"SEND_COMMAND null"}, 0, ""},
    };
    Refused(rows, 10, 27, "");
    Refused(rows, -1, -1, "");
    ExpectGolden(marvell_command_interface, AtaDrive(AtaIdentity("S", "F")), rows);
}

TEST(SmartGolden, SasInterfaceScsiCommands) {
    const std::string unknown = "sas_command_interface unknown command:%d";
    std::vector<Golden> rows;
    Refused(rows, -1, 9, unknown);
    const std::vector<Golden> yes = {
        {10, {Sas("12 00 00 00 24 00 00 00 00 00", "in 36")}, 0, ""},
        {11, {Sas("12 01 80 00 fc 00 00 00 00 00", "in 252")}, 0, ""},
        {12, {Sas("4d 00 43 00 00 00 00 00 40 00", "in 512")}, 0, ""},
        {13, {Sas("4d 00 42 00 00 00 00 00 38 00", "in 512")}, 0, ""},
        {14, {Sas("4d 00 45 00 00 00 00 00 40 00", "in 512")}, 0, ""},
        {15, {Sas("4d 00 4d 00 00 00 00 00 10 00", "in 512")}, 0, ""},
        {16, {Sas("4d 00 55 00 00 00 00 00 14 00", "in 512")}, 0, ""},
        {17, {Sas("4d 00 50 00 00 00 00 01 94 00", "in 512")}, 0, ""},
        {18, {Sas("15 11 00 00 18 00 00 00 00 00", "out 24 [" + ModeSelectData() + "]")}, 0, ""},
        {19, {Sas("1a 00 1c 00 40 00 00 00 00 00", "in 512")}, 0, ""},
        {20, {Sas("1a 00 5c 00 40 00 00 00 00 00", "in 512")}, 0, ""},
        {21, {Sas("1a 00 0a 00 40 00 00 00 00 00", "in 512")}, 0, ""},
        {22, {Sas("03 00 00 00 12 00 00 00 00 00", "in 512")}, 0, ""},
        // START from bit 0 of data[0] (0x81).
        {23, {Sas("1b 01 00 00 01 00 00 00 00 00", "none")}, 0, ""},
        {24, {Sas("35 00 00 00 00 00 00 00 00 00", "none")}, 0, ""},
        {25, {Sas("00 00 00 00 00 00 00 00 00 00", "none")}, 0, ""},
    };
    rows.insert(rows.end(), yes.begin(), yes.end());
    Refused(rows, 26, 27, unknown);
    ExpectGolden(sas_command_interface, SasDrive("SER", "REV1"), rows);
}

// --- answers -------------------------------------------------------------------

TEST(SmartInterfaces, IdentifyOnAPacketDeviceAsksForThePacketData) {
    FakeDrives drives;
    Bytes packet = AtaIdentity("CDROM", "1.0", true, true);
    Drive &d = drives.Add(kDisk, AtaDrive(packet));
    d.kind = DriveKind::kPacket;
    OpenDisk disk(kDisk);
    unsigned char data[512] = {};
    ASSERT_EQ(ata_command_interface(disk.fd, SMART_CMD_IDENTIFY, data), 0);
    EXPECT_EQ(drives.Texts(),
              (std::vector<std::string>{"HDIO_GET_IDENTITY", "HDIO_DRIVE_CMD a1 00 00 01"}));
    EXPECT_EQ(Bytes(data, data + 512), packet);
    // And the other way round: the packet device aborts IDENTIFY DEVICE.
    drives.Clear();
    VLIBCErrSet(ERR_NONE, "", 0);
    EXPECT_EQ(ata_command_interface(disk.fd, SMART_CMD_IDENTIFY_PACKET, data), -1);
    EXPECT_EQ(drives.Texts(),
              (std::vector<std::string>{"HDIO_GET_IDENTITY", "HDIO_DRIVE_CMD ec 00 00 01"}));
    EXPECT_EQ(VLIBCErrGet(), ERR_ATA_IOCTL);
    // Without the kernel's identity nothing is swapped.
    drives.FailRequest(kDisk, VORN_HDIO_GET_IDENTITY, EINVAL);
    drives.Clear();
    EXPECT_EQ(ata_command_interface(disk.fd, SMART_CMD_IDENTIFY_PACKET, data), 0);
    EXPECT_EQ(drives.Texts(),
              (std::vector<std::string>{"HDIO_GET_IDENTITY", "HDIO_DRIVE_CMD a1 00 00 01"}));
}

TEST(SmartInterfaces, PowerModeWhereEachTransportReturnsIt) {
    struct Transport {
        const char *name;
        SMART_COMMAND_INTERFACE command;
        DriveKind kind;
    };
    const Transport transports[] = {
        {"ata", ata_command_interface, DriveKind::kAta},
        {"sat", sat_command_interface, DriveKind::kSat},
        {"marvell", marvell_command_interface, DriveKind::kAta},
    };
    for (const Transport &t : transports) {
        for (uint8_t mode : {0x00, 0x40, 0x80, 0xFF}) {
            SCOPED_TRACE(std::string(t.name) + " " + std::to_string(mode));
            FakeDrives drives;
            Drive &d = drives.Add(kDisk, AtaDrive(AtaIdentity("S", "F")));
            d.kind = t.kind;
            d.powerMode = mode;
            OpenDisk disk(kDisk);
            unsigned char data[512];
            std::memset(data, 0x5A, sizeof data);
            ASSERT_EQ(t.command(disk.fd, SMART_CMD_CHECK_POWER_MODE, data), 0);
            EXPECT_EQ(data[0], mode);
            EXPECT_EQ(data[1], 0x5A);  // only the mode byte
        }
    }
}

TEST(SmartInterfaces, ReadsBringTheSectorAndRejectionsFailOnlyWhereTheTransportSaysSo) {
    const Bytes values = SmartSector({{194, {40, 0, 20, 0, 50, 0}}});
    struct Transport {
        const char *name;
        SMART_COMMAND_INTERFACE command;
        DriveKind kind;
        int rejected;  // the result of a command the drive aborts
    };
    const Transport transports[] = {
        {"ata", ata_command_interface, DriveKind::kAta, -1},
        {"sat", sat_command_interface, DriveKind::kSat, 0},
        {"marvell", marvell_command_interface, DriveKind::kAta, -1},
    };
    for (const Transport &t : transports) {
        SCOPED_TRACE(t.name);
        FakeDrives drives;
        Drive &d = drives.Add(kDisk, AtaDrive(AtaIdentity("S", "F")));
        d.kind = t.kind;
        d.values = values;
        OpenDisk disk(kDisk);
        unsigned char data[512];
        std::memset(data, 0x5A, sizeof data);
        ASSERT_EQ(t.command(disk.fd, SMART_CMD_READ_VALUES, data), 0);
        EXPECT_EQ(Bytes(data, data + 512), values);
        drives.Reject(kDisk, DriveOp::kSmartReadData);
        std::memset(data, 0x5A, sizeof data);
        EXPECT_EQ(t.command(disk.fd, SMART_CMD_READ_VALUES, data), t.rejected);
    }
}

TEST(SmartInterfaces, SasSerialPageByteClearedAndTestUnitReadyStatus) {
    FakeDrives drives;
    Drive &d = drives.Add(kDisk, SasDrive("SER", "REV1"));
    d.testUnitReadyStatus = 0x02;
    drives.Reject(kDisk, DriveOp::kUnitSerial);
    OpenDisk disk(kDisk);
    unsigned char data[512];
    std::memset(data, 0xAA, sizeof data);
    // Refused by the drive: success, and byte 1 does not keep the caller's junk.
    ASSERT_EQ(sas_command_interface(disk.fd, SMART_CMD_INQUIRY_UNIT_SERIAL, data), 0);
    EXPECT_EQ(data[1], 0);
    EXPECT_EQ(data[0], 0xAA);
    ASSERT_EQ(sas_command_interface(disk.fd, SMART_CMD_TEST_UNIT_READY, data), 0);
    EXPECT_EQ(data[0], 0x02);
    EXPECT_EQ(sas_command_interface(disk.fd, SMART_CMD_TEST_UNIT_READY, nullptr), 0);
    EXPECT_EQ(sas_command_interface(disk.fd, SMART_CMD_START_STOP_UNIT, nullptr), 0);
    EXPECT_EQ(drives.Texts().back(), Sas("1b 01 00 00 00 00 00 00 00 00", "none"));
    // Commands that move data refuse a missing buffer before any request.
    drives.Clear();
    EXPECT_EQ(sas_command_interface(disk.fd, SMART_CMD_INQUIRY, nullptr), -1);
    EXPECT_EQ(sat_command_interface(disk.fd, SMART_CMD_READ_VALUES, nullptr), -1);
    EXPECT_EQ(ata_command_interface(disk.fd, SMART_CMD_CHECK_POWER_MODE, nullptr), -1);
    EXPECT_EQ(marvell_command_interface(disk.fd, SMART_CMD_IDLE, nullptr), -1);
    EXPECT_TRUE(drives.Requests().empty());
}

// The kernel's own answers where no drive command gets through.
TEST(SmartInterfaces, RealRequestsThatTheDeviceDoesNotKnow) {
    LoopImage image("/tmp/disk.img", 1 << 20, "");
    SyslogCapture log;
    unsigned char data[512];
    {
        OpenDisk loop(image.Device().c_str());
        ASSERT_GE(loop.fd, 0);
        VLIBCErrSet(ERR_NONE, "", 0);
        EXPECT_EQ(ata_command_interface(loop.fd, SMART_CMD_READ_VALUES, data), -1);
        EXPECT_EQ(VLIBCErrGet(), ERR_ATA_IOCTL);
        EXPECT_EQ(marvell_command_interface(loop.fd, SMART_CMD_IDENTIFY, data), -1);
    }
    WriteFile("/tmp/plain", std::string(4096, '\0'));
    OpenDisk plain("/tmp/plain");
    EXPECT_EQ(sat_command_interface(plain.fd, SMART_CMD_READ_VALUES, data), -1);
    EXPECT_EQ(sas_command_interface(plain.fd, SMART_CMD_INQUIRY, data), -1);
    EXPECT_EQ(MessagesSince(log, 0),
              (std::vector<std::string>{"marvell ioctl SCSI_IOCTL_SEND_COMMAND error ",
                                        "sat ioctl HDIO_DRIVE_CMD error ",
                                        "ioctl SG_IO failed. command:10"}));
}

// --- the interface of a disk ----------------------------------------------------

TEST(SmartInterfaceChoice, ByTheDisksFacts) {
    SetKernelEntry("vorn_hw_version", "QA-300\n");
    HardwareBox box;
    const PciNode root = box.PciRoot();
    const PciNode ahci = root.Child("0000:00:17.0", kPciAhci);
    box.SataDisk("sda", ahci, 1);
    box.SataDisk("sdc", ahci, 2);
    box.ScsiDisk("sdd", box.AtaHost(ahci, 3).File("proc_name", "mvSata\n"));
    box.ScsiDisk("sde", box.AtaHost(ahci, 4).File("proc_name", "mv14xx\n"));
    box.NvmeDisk("nvme0n1", root.Child("0000:00:13.1", kPciRootPort).Child(kPciNvme));
    box.VirtualDisk("md0", "9:0");
    struct Case {
        const char *device;
        bool virtualPlatform;
        const char *expected;
        std::string log;
    };
    const Case cases[] = {
        {"/dev/sda", false, "ata", ""},
        {"/dev/sdc", false, "sat", ""},  // USB, protocol 0
        {"/dev/sda", true, "sas", ""},   // protocol 2: every disk of a virtual platform
        {"/dev/sdd", false, "marvell", ""},
        {"/dev/sde", false, "sat", ""},
        {"/dev/md0", false, "ata",
         "Failed to get container of /dev/md0, return ata_command_interface instead"},
        {"/dev/nvme0n1", false, "ata",
         "NVMe device has no smart command interface. Return ata_command_interface instead."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device);
        std::vector<std::string> lines = {"internalportcfg=0x19", "usbportcfg=0x4",
                                          "supportnvme=yes"};
        if (c.virtualPlatform)
            lines.push_back("vornbios=vgx64");
        Platform(lines);
        SyslogCapture log;
        // The platform is read once per process: each case in a fresh one.
        const RunResult run = RunInChild([&] {
            const SMART_COMMAND_INTERFACE command = SmartCommandInterfaceGet(c.device);
            std::printf("%s", command == ata_command_interface       ? "ata"
                              : command == sat_command_interface     ? "sat"
                              : command == sas_command_interface     ? "sas"
                              : command == marvell_command_interface ? "marvell"
                                                                     : "?");
        });
        EXPECT_EQ(run.out, c.expected);
        const std::vector<std::string> got = MessagesSince(log, 0);
        if (c.log.empty())
            EXPECT_EQ(CountMatching(got, Escaped("return ata_command_interface instead")), 0u)
                << Joined(got);
        else
            EXPECT_EQ(CountMatching(got, Escaped(c.log)), 1u) << Joined(got);
    }
}

// --- SMART data -------------------------------------------------------------------

class SmartData : public ::testing::Test {
  protected:
    void SetUp() override {
        Platform({"internalportcfg=0x1", "usbportcfg=0x4"});
        const PciNode ahci = box_.PciRoot().Child("0000:00:17.0", kPciAhci);
        box_.SataDisk("sda", ahci, 1);
        box_.SataDisk("sdc", ahci, 2);
        Drive &d = drives_.Add(kDisk, AtaDrive(AtaIdentity("S", "F")));
        d.values = SmartSector({{9, {0x10, 0x27, 0, 0, 0, 0}}, {194, {40, 0, 20, 0, 50, 0}}});
        d.thresholds = SmartSector({{9, {0, 0, 0, 0, 0, 0}}});
    }
    int ReadDataCount() const {
        int n = 0;
        for (const std::string &t : drives_.Texts())
            n += t == "HDIO_DRIVE_CMD b0 00 d0 01";
        return n;
    }

    HardwareBox box_;
    FakeDrives drives_;
};

TEST_F(SmartData, ValuesAndThresholds) {
    unsigned char values[512], thresholds[512];
    ASSERT_EQ(SmartDataRead(kDisk, values, thresholds), 0);
    EXPECT_EQ(Bytes(values, values + 512), drives_.At(kDisk).values);
    EXPECT_EQ(Bytes(thresholds, thresholds + 512), drives_.At(kDisk).thresholds);
    EXPECT_EQ(drives_.Texts(), (std::vector<std::string>{"HDIO_DRIVE_CMD b0 00 d0 01",
                                                         "HDIO_DRIVE_CMD b0 01 d1 01"}));
    EXPECT_EQ(SmartTemperatureAttr194Get(values), 40);
    drives_.Clear();
    ASSERT_EQ(SmartDataRead(kDisk, values, nullptr), 0);
    EXPECT_EQ(drives_.Texts(), (std::vector<std::string>{"HDIO_DRIVE_CMD b0 00 d0 01"}));
}

TEST_F(SmartData, TheValuesAreReadAgainOnceOnly) {
    unsigned char values[512];
    drives_.Reject(kDisk, DriveOp::kSmartReadData, 1);
    EXPECT_EQ(SmartDataRead(kDisk, values, nullptr), 0);
    EXPECT_EQ(ReadDataCount(), 2);

    drives_.Clear();
    drives_.Reject(kDisk, DriveOp::kSmartReadData, 2);
    SyslogCapture log;
    EXPECT_EQ(SmartDataRead(kDisk, values, nullptr), -1);
    EXPECT_EQ(ReadDataCount(), 2);
    EXPECT_TRUE(log.Contains(R"(^SmartDataRead\(\d+\) read value /dev/sda fail$)"));
}

TEST_F(SmartData, OnlyTheThresholdsSumIsTested) {
    unsigned char values[512], thresholds[512];
    drives_.At(kDisk).values[100] ^= 0x01;  // a values sector that does not sum to 0
    ASSERT_EQ(SmartDataRead(kDisk, values, thresholds), 0);
    drives_.At(kDisk).thresholds[100] ^= 0x01;
    SyslogCapture log;
    EXPECT_EQ(SmartDataRead(kDisk, values, thresholds), -1);
    EXPECT_TRUE(log.Contains(R"(^SmartDataRead\(\d+\) read threshhold /dev/sda fail$)"));
    // A thresholds read that the drive aborts.
    drives_.At(kDisk).thresholds[100] ^= 0x01;
    drives_.Reject(kDisk, DriveOp::kSmartReadThresholds);
    EXPECT_EQ(SmartDataRead(kDisk, values, thresholds), -1);
}

TEST_F(SmartData, ThroughTheBridgeAndRefusals) {
    // The USB disk behind its bridge: SAT with the SMART signature.
    Drive &bridged = drives_.Add("/dev/sdc", drives_.At(kDisk));
    bridged.kind = DriveKind::kSat;
    unsigned char values[512], thresholds[512];
    drives_.Clear();
    ASSERT_EQ(SmartDataRead("/dev/sdc", values, thresholds), 0);
    EXPECT_EQ(Bytes(values, values + 512), bridged.values);
    EXPECT_EQ(drives_.Texts(),
              (std::vector<std::string>{
                  Sat("85 08 0e 00 d0 00 01 00 00 00 4f 00 c2 00 b0 00", "in 512"),
                  Sat("85 08 0e 00 d1 00 01 00 01 00 4f 00 c2 00 b0 00", "in 512")}));

    SyslogCapture log;
    EXPECT_EQ(SmartDataRead(nullptr, values, thresholds), -1);
    EXPECT_EQ(SmartDataRead(kDisk, nullptr, thresholds), -1);
    EXPECT_EQ(SmartDataRead("/dev/sdz", values, thresholds), -1);
    const std::vector<std::string> lines = log.Messages();
    EXPECT_EQ(CountMatching(lines, R"(SmartDataRead\(\d+\) Bad parameter)"), 2u) << Joined(lines);
    EXPECT_EQ(CountMatching(lines, R"(SmartDataRead\(\d+\) open device /dev/sdz fail)"), 1u);
}

// --- attributes -------------------------------------------------------------------

TEST(SmartAttributes, TemperaturesAndRawValues) {
    const Bytes values = SmartSector({{9, {0x10, 0x27, 0, 0, 0, 0}},
                                      {190, {0x1f, 0x00, 0x12, 0x00, 0x2d, 0x00}},
                                      {194, {0x28, 0x00, 0x14, 0x00, 0x32, 0x00}},
                                      {194, {0x30, 0, 0, 0, 0, 0}}});
    EXPECT_EQ(SmartTemperatureAttr194Get(values.data()), 40);  // the first entry, its low byte
    EXPECT_EQ(SmartTemperatureAttr190Get(values.data()), 31);
    const Bytes none = SmartSector({{9, {1, 0, 0, 0, 0, 0}}});
    EXPECT_EQ(SmartTemperatureAttr194Get(none.data()), -1);
    EXPECT_EQ(SmartTemperatureAttr190Get(none.data()), -1);
    // An entry past the 30th does not count.
    Bytes late(512, 0);
    late[2 + 30 * 12] = 194;
    late[2 + 30 * 12 + 5] = 33;
    EXPECT_EQ(SmartTemperatureAttr194Get(late.data()), -1);

    struct Case {
        Bytes entry;
        int64_t value;
        const char *text;
    };
    const Case cases[] = {
        {{9, 0x32, 0, 100, 100, 0x10, 0x27, 0, 0, 0, 0, 0}, 10000, "10000"},
        {{5, 0, 0, 100, 100, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x77},
         281474976710655LL,
         "281474976710655"},
        {{194, 0, 0, 100, 100, 0x28, 0x00, 0x14, 0x00, 0x32, 0x00, 0}, 40, "40"},
        {{190, 0, 0, 100, 100, 0xff, 0x01, 0, 0, 0, 0, 0}, 255, "255"},
    };
    for (const Case &c : cases) {
        char text[16];
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(SmartAttribRawValueParse(text, c.entry.data()), c.value);
        EXPECT_STREQ(text, c.text);
    }
    SyslogCapture log;
    char text[16];
    EXPECT_EQ(SmartAttribRawValueParse(nullptr, values.data() + 2), -1);
    EXPECT_EQ(SmartAttribRawValueParse(text, nullptr), -1);
    EXPECT_EQ(CountMatching(log.Messages(),
                            R"(smartctl/smartctl_attrib_raw_value_parse\.cpp:\d+ Invalid input !)"),
              2u);
}

TEST(SmartAttributes, SectorHelpers) {
    Bytes sector(512, 0);
    sector[0] = 0xF0;
    sector[511] = 0x20;
    EXPECT_EQ(SmartChecksum(sector.data()), 0x10);
    EXPECT_EQ(SmartChecksum(SmartSector({{194, {1}}}).data()), 0);
    unsigned char word[2] = {0x12, 0x34};
    SmartSwapWord(word);
    EXPECT_EQ(word[0], 0x34);
    EXPECT_EQ(word[1], 0x12);
    EXPECT_EQ(SmartIsBigEndian(), 0);
}

// SAS disks carry no ATA values; NVMe disks have no interface and answer nothing.
TEST(SmartDataOtherDisks, SasAndNvmeAnswerNoValues) {
    SetKernelEntry("vorn_hw_version", "QA-300\n");
    HardwareBox box;
    box.SataDisk("sda", box.PciRoot().Child("0000:00:17.0", kPciAhci), 1);
    box.NvmeDisk("nvme0n1", box.PciRoot().Child("0000:00:13.1", kPciRootPort).Child(kPciNvme));
    WriteFile("/dev/nvme0n1", "");
    struct Case {
        const char *device;
        bool virtualPlatform;
        std::vector<std::string> logs;
    };
    const Case cases[] = {
        {"/dev/sda", true, {R"(SmartDataRead\(\d+\) read value /dev/sda fail)"}},
        {"/dev/nvme0n1",
         false,
         {R"([\w/.]+:\d+ NVMe device has no smart command interface\..*)",
          R"(SmartDataRead\(\d+\) read value /dev/nvme0n1 fail)"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device);
        std::vector<std::string> lines = {"internalportcfg=0x1", "usbportcfg=0x4",
                                          "supportnvme=yes"};
        if (c.virtualPlatform)
            lines.push_back("vornbios=vgx64");
        Platform(lines);
        SyslogCapture log;
        const RunResult run = RunInChild([&] {
            FakeDrives drives;
            drives.Add("/dev/sda", SasDrive("SER", "REV1"));
            unsigned char values[512], thresholds[512];
            const int result = SmartDataRead(c.device, values, thresholds);
            std::printf("%d %zu", result, drives.Requests().size());
        });
        // The SAS disk is not asked at all; the NVMe disk's two reads fail.
        EXPECT_EQ(run.out, c.virtualPlatform ? "-1 0" : "-1 2") << Joined(log.Messages());
        ExpectInOrder(log.Messages(), c.logs);
    }
}
