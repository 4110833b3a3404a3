#include <gtest/gtest.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vornha/ha.h>

#include "appliance.h"
#include "ha_pair.h"
#include "log_match.h"
#include "wait_record.h"

using namespace vorn::test;

namespace {

const std::string kHostTmp = "/tmp/.ha.hostname.original";
const std::string kHostLib = "/var/lib/ha/ha.hostname.original";
const std::string kHostLock = "/run/vornsdk/lock/lock_host";
const std::string kStatus = "/tmp/.ha.status";
const std::string kPassiveBinding = "/tmp/.ha_passive_is_binding";
const std::string kPkg = "/var/packages/HighAvailability/target";

void SetHostname(const std::string &name) {
    ASSERT_EQ(sethostname(name.data(), name.size()), 0) << name;
}

void Foreign(const std::string &path) {
    ASSERT_EQ(lchown(path.c_str(), 1000, 1000), 0) << path;
}

struct Stat {
    uid_t uid;
    mode_t mode;
};
Stat StatOf(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return {st.st_uid, st.st_mode & 07777};
}

}  // namespace

TEST(HALog, OneLineWithTheLevelWordSourceAndLine) {
    SyslogCapture log;
    HALog(LOG_WARNING, "[HA-%s] %s:%d: %s %d", "WARN", "node.cpp", 12, "text", 3);
    // A library message: its source's base name and line.
    FILE *handle = nullptr;
    EXPECT_EQ(HAResourceLock(&handle, 16, 0), -1);
    const std::vector<SyslogCapture::Line> lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, LOG_USER | LOG_WARNING);
    EXPECT_EQ(lines[0].message, "[HA-WARN] node.cpp:12: text 3");
    EXPECT_EQ(lines[1].priority, LOG_USER | LOG_ERR);
    EXPECT_TRUE(
        std::regex_match(lines[1].message, std::regex(R"(\[HA-ERROR\] ha_resource_lock\.cpp:\d+: )"
                                                      R"(Error file lock type : 16)")))
        << lines[1].message;
}

TEST(HAFormat, BoundedTexts) {
    char buf[8];
    EXPECT_EQ(HASnprintf(buf, sizeof buf, "%s", "1234567"), 7);
    EXPECT_STREQ(buf, "1234567");
    EXPECT_EQ(HASnprintf(buf, sizeof buf, "%s", "12345678"), -1);
    EXPECT_EQ(HASnprintf(buf, 0, "%s", ""), -1);

    EXPECT_EQ(HAStringFormat("%s-%d", "a", 7), "a-7");
    const std::string big(5000, 'x');
    EXPECT_EQ(HAStringFormat("%s", big.c_str()), std::string(4095, 'x'));
}

// The name the pair knows: the original-name files first (their line end
// removed), else the system's host name without its domain.
TEST(HAHostname, FilesThenTheSystemName) {
    MakeDirs("/run/vornsdk/lock");
    WriteFile(kHostLock, "");
    const struct {
        const char *name;
        std::optional<std::string> tmpFile, libFile;
        bool tmpForeign;
        std::string system;
        int result;
        std::string expected;
    } cases[] = {
        {"line with LF", "nas-a\n", "nas-b\n", false, "nas1.lab", 1, "nas-a"},
        {"line with CR LF", "nas-a\r\n", std::nullopt, false, "nas1.lab", 1, "nas-a"},
        {"line without end", "nas-a", std::nullopt, false, "nas1.lab", 1, "nas-a"},
        {"second file", std::nullopt, "nas-b\n", false, "nas1.lab", 1, "nas-b"},
        {"empty first line", "\nnas-a\n", "nas-b\n", false, "nas1.lab", 1, "nas1"},
        {"empty file", "", std::nullopt, false, "nas1.lab", 1, "nas1"},
        {"foreign file in /tmp", "evil\n", "nas-b\n", true, "nas1.lab", 1, "nas-b"},
        {"no file, domain cut", std::nullopt, std::nullopt, false, "nas1.lab.example", 1, "nas1"},
        {"no file, no domain", std::nullopt, std::nullopt, false, "nas2", 1, "nas2"},
        {"longest name", std::nullopt, std::nullopt, false, std::string(63, 'n'), 1,
         std::string(63, 'n')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(kHostTmp.c_str());
        unlink(kHostLib.c_str());
        if (c.tmpFile)
            WriteFile(kHostTmp, *c.tmpFile);
        if (c.tmpForeign)
            Foreign(kHostTmp);
        if (c.libFile)
            WriteFile(kHostLib, *c.libFile);
        SetHostname(c.system);
        char buf[HA_HOSTNAME_LEN];
        std::memset(buf, 'z', sizeof buf);
        EXPECT_EQ(HAHostnameGet(buf), c.result);
        EXPECT_EQ(std::string(buf), c.expected);
        EXPECT_EQ(HAHostnameStringGet(), c.expected);
    }
}

TEST(HAHostname, LinkedFileInTmpIsNotRead) {
    MakeDirs("/run/vornsdk/lock");
    WriteFile(kHostLock, "");
    WriteFile("/etc/ha-planted", "evil\n");
    ASSERT_EQ(symlink("/etc/ha-planted", kHostTmp.c_str()), 0);
    SetHostname("nas1.lab");
    EXPECT_EQ(HAHostnameStringGet(), "nas1");
}

// The system name is read under the shared host-name lock: an exclusive
// holder makes it fail after 5 s of 50 ms tries.
TEST(HAHostname, SystemNameNeedsTheHostLock) {
    MakeDirs("/run/vornsdk/lock");
    WriteFile(kHostLock, "");
    SetHostname("nas1.lab");
    FlockHolder holder(kHostLock);
    RecordedWaits waits;
    SyslogCapture log;
    char buf[HA_HOSTNAME_LEN] = "";
    EXPECT_EQ(HANetLnxGetHostname(buf), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_LOCK);
    EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>(101, 50000));
    EXPECT_EQ(HAHostnameGet(buf), -1);
    EXPECT_TRUE(log.Contains(R"(^\[HA-ERROR\] util\.cpp:\d+: Failed to get hostname\.\[0x0400 )"))
        << Joined(log.Messages());
    holder.Release();
    EXPECT_EQ(HANetLnxGetHostname(buf), 1);
    EXPECT_STREQ(buf, "nas1");
    EXPECT_EQ(HANetLnxGetHostname(nullptr), -1);
    EXPECT_EQ(HAHostnameGet(nullptr), -1);
}

TEST(HAInterface, KindAndIndexByName) {
    const struct {
        const char *name;
        int kind;
        int result;
        int index;
        uint32_t code;  // recorded on failure (0: a logged index failure)
    } cases[] = {
        {"eth0", HA_IF_ETH, 0, 0, 0},
        {"ntb_eth3", HA_IF_ETH, 0, 3, 0},
        {"ovs_eth3", HA_IF_OVS_ETH, 0, 3, 0},
        {"ovs_bond12", HA_IF_OVS_BOND, 0, 12, 0},
        {"bond1", HA_IF_BOND, 0, 1, 0},
        {"eth", HA_IF_ETH, -1, 0, 0},
        {"wlan0", HA_IF_OTHER, -1, 0, ERR_IF_KIND},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VLIBCErrSet(ERR_NONE, "", 0);
        SyslogCapture log;
        EXPECT_EQ(HAInterfaceKindGet(c.name), c.kind);
        HA_IF_INFO info{-1, -1};
        EXPECT_EQ(HAInterfaceParse(c.name, &info), c.result);
        if (c.result == 0) {
            EXPECT_EQ(info.kind, c.kind);
            EXPECT_EQ(info.index, c.index);
        } else if (c.code) {
            EXPECT_EQ(VLIBCErrGet(), c.code);
            EXPECT_TRUE(log.Messages().empty());
        } else {
            EXPECT_TRUE(log.Contains(std::string(R"(: Failed to get index from )") + c.name + "$"));
        }
    }
    EXPECT_EQ(HAInterfaceKindGet(nullptr), HA_IF_OTHER);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    HA_IF_INFO info{};
    EXPECT_EQ(HAInterfaceParse(nullptr, &info), -1);
}

TEST(HAEnv, PathForTheClusterTools) {
    const std::string sbin = kPkg + "/sbin";
    const std::string usrBin = kPkg + "/usr/bin";
    const struct {
        const char *name;
        std::optional<std::string> path;
        std::string expected;
    } cases[] = {
        {"unset", std::nullopt, "/usr/bin:" + usrBin + ":" + sbin + ":/usr/local/bin"},
        {"empty", "", "/usr/bin:" + usrBin + ":" + sbin + ":/usr/local/bin"},
        {"none of the parts", "/bin:/sbin",
         "/usr/bin:" + usrBin + ":" + sbin + ":/bin:/sbin:/usr/local/bin"},
        {"partial", "/bin:/usr/bin:/sbin",
         usrBin + ":" + sbin + ":/bin:/usr/bin:/sbin:/usr/local/bin"},
        {"full", sbin + ":" + usrBin + ":/usr/bin:/bin:/usr/local/bin",
         sbin + ":" + usrBin + ":/usr/bin:/bin:/usr/local/bin"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.path)
            setenv("PATH", c.path->c_str(), 1);
        else
            unsetenv("PATH");
        unsetenv("OCF_ROOT");
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            EXPECT_EQ(HAEnvPrepare(), 0);
            EXPECT_EQ(std::string(getenv("PATH")), c.expected);
            EXPECT_STREQ(getenv("OCF_ROOT"), (kPkg + "/lib/ocf/").c_str());
        }
    }
    setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);

    std::string value = "old";
    EXPECT_EQ(HAEnvGet("HA_TEST_UNSET", value), 1);
    EXPECT_EQ(value, "");
    setenv("HA_TEST_SET", "v", 1);
    EXPECT_EQ(HAEnvGet("HA_TEST_SET", value), 0);
    EXPECT_EQ(value, "v");
    EXPECT_EQ(HAEnvGet("", value), -1);
    setenv("HA_TEST_SET", std::string(4096, 'x').c_str(), 1);
    EXPECT_EQ(HAEnvGet("HA_TEST_SET", value), -1);
}

TEST(HAFile, LineExist) {
    WriteFile("/var/lib/ha/list", "  10.0.0.1 \r\n\n\t10.0.0.2\n10.0.0.30");
    for (const char *ip : {"10.0.0.1", "10.0.0.2", "10.0.0.30"})
        EXPECT_EQ(HAFileLineExist("/var/lib/ha/list", ip), 1) << ip;
    for (const char *text : {"10.0.0.3", "", "10.0.0"})
        EXPECT_EQ(HAFileLineExist("/var/lib/ha/list", text), 0) << text;
    EXPECT_EQ(HAFileLineExist("/var/lib/ha/absent", "x"), 0);
    EXPECT_EQ(HAFileLineExist(nullptr, "x"), 0);
}

TEST(HAFile, FirstLinePop) {
    const std::string path = "/var/lib/ha/queue";
    WriteFile(path, "first\nsecond\nthird", 0640);
    ASSERT_EQ(chown(path.c_str(), 1000, 1000), 0);
    char buf[32] = "";
    EXPECT_EQ(HAFileFirstLinePop(path.c_str(), buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "first\n");
    EXPECT_EQ(ReadFile(path), "second\nthird");
    EXPECT_EQ(StatOf(path).uid, 1000u);
    EXPECT_EQ(StatOf(path).mode, 0640u);

    // A first line longer than buf leaves the file whole; buf gets its start.
    WriteFile(path, "0123456789\nnext\n");
    char small[5] = "";
    EXPECT_EQ(HAFileFirstLinePop(path.c_str(), small, sizeof small), 0);
    EXPECT_STREQ(small, "0123");
    EXPECT_EQ(ReadFile(path), "next\n");

    EXPECT_EQ(HAFileFirstLinePop(path.c_str(), buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "next\n");
    EXPECT_EQ(ReadFile(path), "");
    // Nothing left: buf untouched, the file stays empty.
    EXPECT_EQ(HAFileFirstLinePop(path.c_str(), buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "next\n");
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_EQ(ListDir("/var/lib/ha"), std::vector<std::string>{"queue"});

    EXPECT_EQ(HAFileFirstLinePop("/var/lib/ha/absent", buf, sizeof buf), -1);
    EXPECT_EQ(HAFileFirstLinePop(path.c_str(), nullptr, 4), -1);
    EXPECT_EQ(HAFileFirstLinePop(path.c_str(), buf, 0), -1);
    EXPECT_EQ(HAFileFirstLinePop(nullptr, buf, 4), -1);
}

TEST(HABinding, ProgressInTheStatusFile) {
    int progress = -1;
    SyslogCapture log;
    EXPECT_EQ(HABindingProgressGet(&progress), -1);
    EXPECT_EQ(progress, 0);
    EXPECT_TRUE(log.Contains(R"(: Failed to get binding progress \[0x)"));
    EXPECT_EQ(HAIsBinding(), 0);

    EXPECT_EQ(HABindingProgressSet(3), 0);
    EXPECT_EQ(HAUnbindingProgressSet(5), 0);
    EXPECT_EQ(ReadFile(kStatus), "BINDING=\"3\"\nUNBINDING=\"5\"\n");
    EXPECT_EQ(HABindingProgressGet(&progress), 0);
    EXPECT_EQ(progress, 3);
    EXPECT_EQ(HAUnbindingProgressGet(&progress), 0);
    EXPECT_EQ(progress, 5);
    EXPECT_EQ(HAIsBinding(), 1);
    EXPECT_EQ(HABindingProgressSet(7), 0);
    EXPECT_EQ(HAIsBinding(), 0);
    WriteFile(kPassiveBinding, "");
    EXPECT_EQ(HAIsBinding(), 1);
    Foreign(kPassiveBinding);
    EXPECT_EQ(HAIsBinding(), 0);

    // Another user's status file counts as absent and is replaced on write.
    WriteFile(kStatus, "BINDING=\"2\"\nOTHER=1\n");
    Foreign(kStatus);
    EXPECT_EQ(HABindingProgressGet(&progress), -1);
    EXPECT_EQ(HAIsBinding(), 0);
    EXPECT_EQ(HAUnbindingProgressSet(1), 0);
    EXPECT_EQ(ReadFile(kStatus), "UNBINDING=\"1\"\n");
    EXPECT_EQ(StatOf(kStatus).uid, 0u);

    WriteFile(kStatus, "BINDING=x\n");
    EXPECT_EQ(HABindingProgressGet(&progress), 0);
    EXPECT_EQ(progress, 0);
}

TEST(HAPairIp, AddressesOfBothBoxes) {
    WriteFile("/var/lib/ha/ip.local", "169.254.1.1\n");
    WriteFile("/var/lib/ha/ip.remote", " 169.254.1.2 \n");
    WriteFile("/etc.defaults/vorninfo.conf", "support_ha=\"no\"\n");
    EXPECT_EQ(HAIsPairIp("169.254.1.1"), 0);  // HA does not run

    unlink("/tmp/.ha.not.running");
    WriteFile("/tmp/.ha.running", "");
    EXPECT_EQ(HAIsPairIp("169.254.1.1"), 1);
    EXPECT_EQ(HAIsPairIp("169.254.1.2"), 1);
    EXPECT_EQ(HAIsPairIp("169.254.1.3"), 0);
    EXPECT_EQ(HAIsPairIp(nullptr), 0);

    EXPECT_EQ(HAIsSafeMode(), 0);
    WriteFile("/var/lib/ha/ha.safemode.info", "");
    EXPECT_EQ(HAIsSafeMode(), 1);
    unlink("/tmp/.ha.running");
    EXPECT_EQ(HAIsSafeMode(), 0);
}

// Per index the plain group, then the bond group; at most the caller's 12 rows.
TEST(HAEnabledInterfaces, RowsInIndexOrder) {
    SetPairRunning(true);
    WritePairConf(
        "ha_if_enabled0=\"true\"\nha_if0=\"eth0\"\nha_ip0=\"10.0.0.1\"\nha_netmask0=\"255.0.0.0\"\n"
        "ha_bond_if_enabled0=\"true\"\nha_bond_if0=\"bond0\"\nha_bond_ip0=\"10.9.0.1\"\n"
        "ha_bond_netmask0=\"255.255.0.0\"\n"
        "ha_if_enabled3=\"true\"\nha_if3=\"eth3\"\nha_netmask3=\"255.255.255.0\"\n"
        "ha_if_enabled4=\"TRUE\"\nha_if4=\"eth4\"\n");
    HA_IF_ADDR rows[HA_IF_ADDR_ROWS + 1];
    std::memset(rows, 'q', sizeof rows);
    {
        SyslogCapture log;
        ASSERT_EQ(HAEnabledInterfacesGet(rows, HA_IF_ADDR_ROWS), 3);
        EXPECT_STREQ(rows[0].name, "eth0");
        EXPECT_STREQ(rows[0].address, "10.0.0.1");
        EXPECT_STREQ(rows[0].netmask, "255.0.0.0");
        EXPECT_STREQ(rows[1].name, "bond0");
        EXPECT_STREQ(rows[1].address, "10.9.0.1");
        EXPECT_STREQ(rows[1].netmask, "255.255.0.0");
        EXPECT_STREQ(rows[2].name, "eth3");
        EXPECT_STREQ(rows[2].address, "");
        EXPECT_STREQ(rows[2].netmask, "255.255.255.0");
        EXPECT_EQ(rows[2].reserved, 0);
        const HA_IF_ADDR empty{};
        for (int i = 3; i < HA_IF_ADDR_ROWS; ++i)
            EXPECT_EQ(std::memcmp(&rows[i], &empty, sizeof empty), 0) << i;
        EXPECT_EQ(rows[HA_IF_ADDR_ROWS].name[0], 'q');
        EXPECT_TRUE(
            log.Contains(R"(^\[HA-ERROR\] util\.cpp:\d+: Failed to get ip from conf\. 3\.$)"));
        EXPECT_TRUE(log.Contains(R"(: Failed to get if from conf\. 1\.$)"));
        EXPECT_TRUE(log.Contains(R"(: Failed to get bond if from conf\. 1\.$)"));
    }

    // All 24 enabled: the first 12 in order, nothing past the rows.
    std::string conf;
    for (int i = 0; i < 12; ++i) {
        const std::string n = std::to_string(i);
        conf += "ha_if_enabled" + n + "=\"true\"\nha_if" + n + "=\"eth" + n + "\"\n";
        conf += "ha_bond_if_enabled" + n + "=\"true\"\nha_bond_if" + n + "=\"bond" + n + "\"\n";
    }
    WritePairConf(conf);
    unlink(kPairConfCache.c_str());
    std::memset(rows, 'q', sizeof rows);
    SyslogCapture log;
    ASSERT_EQ(HAEnabledInterfacesGet(rows, HA_IF_ADDR_ROWS), 12);
    for (int i = 0; i < 12; ++i)
        EXPECT_STREQ(rows[i].name, ((i % 2 ? "bond" : "eth") + std::to_string(i / 2)).c_str());
    EXPECT_EQ(rows[HA_IF_ADDR_ROWS].name[0], 'q');
    EXPECT_FALSE(AnyMatch(log.Messages(), "conf\\. 6\\."));

    EXPECT_EQ(HAEnabledInterfacesGet(rows, 11), -1);
    EXPECT_EQ(HAEnabledInterfacesGet(nullptr, 12), -1);
}
