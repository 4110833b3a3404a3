#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vornhw/disk_cache.h>
#include <vornhw/disk_info.h>
#include <vornhw/disk_status.h>

#include "appliance.h"
#include "hardware_box.h"
#include "log_match.h"
#include "scsi_tools.h"
#include "syslog_capture.h"

using namespace vorn::test;

namespace {

constexpr char kDefaults[] = "/etc.defaults/vorninfo.conf";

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

TEST(DiskSctTemperatureGet, ByteTwoHundredOfTheStatusLog) {
    const struct {
        const char *name;
        const char *support;  // the cached "sct_cmd_support"; null: none
        int temperature;      // byte 200
        int status;           // of the tool
        int result;
        bool asked;
    } cases[] = {
        {"40 degrees", "1\n", 40, 0, 40, true},         {"0 degrees", "1", 0, 0, 0, true},
        {"100 degrees", "1", 100, 0, 100, true},        {"above 100", "1", 101, 0, -1, true},
        {"tool fails", "1", 40, 1, -1, true},           {"not supported", "0\n", 40, 0, -1, false},
        {"support unknown", nullptr, 40, 0, -1, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.support)
            HardwareBox::DiskAttr("sda", "sct_cmd_support", c.support);
        else
            HardwareBox::DiskAttrRemove("sda", "sct_cmd_support");
        StandIn tool = SgRawSctStatus(c.temperature, c.status);
        EXPECT_EQ(DiskSctTemperatureGet("/dev/sda"), c.result);
        if (c.asked)
            EXPECT_EQ(tool.Calls(), (std::vector<std::vector<std::string>>{kSctArgv}));
        else
            EXPECT_TRUE(tool.Calls().empty());
    }
}

TEST(DiskSctTemperatureGet, ADumpWithoutTheLineOrATool) {
    HardwareBox::DiskAttr("sda", "sct_cmd_support", "1");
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
        StandIn tool("/usr/vorn/bin/sg_raw", " c0  01 02 03 04 05 06 07 08 2a\n");
        EXPECT_EQ(DiskSctTemperatureGet("/dev/sda"), 42);
    }
    RemoveTree("/usr/vorn/bin/sg_raw");
    EXPECT_EQ(DiskSctTemperatureGet("/dev/sda"), -1);  // the child cannot run it
    VLIBCErrSet(ERR_NONE, "", 0);
    EXPECT_EQ(DiskSctTemperatureGet(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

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
        SCOPED_TRACE(std::string(c.device) + " " + (c.content ? c.content : "(none)"));
        if (c.content)
            HardwareBox::DiskAttr("sda", "sct_cmd_support", c.content);
        else
            HardwareBox::DiskAttrRemove("sda", "sct_cmd_support");
        VLIBCErrSet(ERR_NONE, "", 0);
        EXPECT_EQ(DiskSctCmdSupportGet(c.device), c.result);
        EXPECT_EQ(VLIBCErrGet(), c.error);
    }
    EXPECT_EQ(DiskSctCmdSupportGet(nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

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
        ChildProcess child([&](ChildProcess &) { return DiskIsSataDisk(c.device); });
        EXPECT_EQ(child.Wait(), c.result);
    }
    EXPECT_EQ(DiskIsSataDisk(nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}
