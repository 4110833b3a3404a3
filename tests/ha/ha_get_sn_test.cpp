#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include <vlibc/err.h>
#include <vornha/ha.h>

#include "appliance.h"
#include "ha_pair.h"
#include "log_match.h"

using namespace vorn::test;

namespace {

const std::string kSerial35 = "S" + std::string(34, '5');

}  // namespace

// The pair's serial from its configuration; the box's own kernel serial only
// when the configuration has none.
TEST(HAGetSn, PairSerialElseKernelSerial) {
    SetPairRunning(true);
    const struct {
        const char *name;
        const char *conf;
        std::optional<std::string> kernel, customKernel;
        int custom, len;
        int result;
        std::string value;  // buf's first len bytes as a string
        uint32_t code;      // recorded, when not 0
    } cases[] = {
        {"pair serial", "ha_sn=\"PAIRSN01\"\nha_sn_custom=\"PAIRC\"\n", "BOX1\n", "BOXC\n", 0, 64,
         0, "PAIRSN01", 0},
        {"pair custom serial", "ha_sn=\"PAIRSN01\"\nha_sn_custom=\"PAIRC\"\n", "BOX1\n", "BOXC\n",
         1, 64, 0, "PAIRC", 0},
        {"kernel serial", "other=\"1\"\n", "BOX1\n", "BOXC\n", 0, 64, 0, "BOX1", 0},
        {"kernel custom serial", "ha_sn=\"PAIRSN01\"\n", "BOX1\n", "BOXC\n", 1, 64, 0, "BOXC", 0},
        {"one line feed removed", "", "BOX1\n\n", std::nullopt, 0, 64, 0, "BOX1\n", 0},
        {"no line feed", "", "BOX1", std::nullopt, 0, 64, 0, "BOX1", 0},
        {"35 characters into 36", "", kSerial35 + "\n", std::nullopt, 0, 36, 0, kSerial35, 0},
        {"35 characters into 35", "", kSerial35, std::nullopt, 0, 35, 0, std::string(35, '\0'),
         ERR_BAD_PARAM},
        {"longer serial cut to 35", "", kSerial35 + "XYZ", std::nullopt, 0, 64, 0, kSerial35, 0},
        {"neither", "", std::nullopt, std::nullopt, 0, 64, -1, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WritePairConf(c.conf);
        unlink(kPairConfCache.c_str());
        unlink("/proc/sys/kernel/vorn_serial");
        unlink("/proc/sys/kernel/vorn_custom_serial");
        if (c.kernel)
            SetKernelEntry("vorn_serial", *c.kernel);
        if (c.customKernel)
            SetKernelEntry("vorn_custom_serial", *c.customKernel);
        VLIBCErrSet(ERR_NONE, "", 0);
        SyslogCapture log;
        char buf[64];
        std::memset(buf, 'z', sizeof buf);
        EXPECT_EQ(HAGetSn(c.custom, buf, c.len), c.result);
        if (c.result == 0) {
            EXPECT_EQ(std::string(buf, c.value.size()), c.value);
            if (c.value.find('\0') == std::string::npos) {
                EXPECT_EQ(buf[c.value.size()], '\0');
            }
        } else {
            EXPECT_TRUE(
                log.Contains(R"(^\[HA-ERROR\] ha_get_sn\.cpp:\d+: Failed to get serial number$)"))
                << Joined(log.Messages());
        }
        if (c.code) {
            EXPECT_EQ(VLIBCErrGet(), c.code);
        }
        const bool fromKernel = std::string(c.name).find("pair") == std::string::npos;
        EXPECT_EQ(log.Contains("Failed to get HA serial number from conf\\.$"), fromKernel);
    }
    char buf[8];
    EXPECT_EQ(HAGetSn(0, nullptr, 8), -1);
    EXPECT_EQ(HAGetSn(0, buf, 0), -1);
    EXPECT_EQ(HAGetSn(0, buf, -1), -1);
}
