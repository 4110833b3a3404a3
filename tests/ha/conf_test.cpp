#include <gtest/gtest.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <vlibc/hash.h>
#include <vornha/ha.h>

#include "appliance.h"
#include "ha_pair.h"
#include "log_match.h"

using namespace vorn::test;

namespace {

const std::string kCustom40 = "CUSTOM-SERIAL-0123456789-ABCDEFGHIJKLMNO";

const std::string kFixture =
    "# pair configuration\n"
    "drbd_if=\"eth1\"\n"
    "drbd_ip0=\"169.254.1.1\"\n"
    "drbd_ip1=\"169.254.1.2\"\n"
    "drbd_netmask=\"\"\n"
    "host0=\"nas-a\"\n"
    "host1=\"nas-b\"\n"
    "ip0=\"10.0.0.1\"\n"
    "ip1=\"10.0.0.2\"\n"
    "corosync_key=\"k3y\"\n"
    "ha_sn=\"PAIRSN01\"\n"
    "ha_sn_custom=\"" +
    kCustom40 +
    "\"\n"
    "ha_hostname=\"nas-ha\"\n"
    "ha_if_main=\"eth0\"\n"
    "is_hybrid=\"true\"\n"
    "ha_ip11=\"10.0.11.1\"\n"
    "ha_ip12=\"10.0.12.1\"\n"
    "ha_if2=\"eth2\"\n"
    "ha_ip2=\"10.0.2.1\"\n"
    "ha_netmask2=\"255.255.0.0\"\n"
    "ha_if_enabled2=\"true\"\n"
    "ha_bond_ip1=\"10.1.1.1\"\n"
    "ha_bond_netmask1=\"255.0.0.0\"\n"
    "ha_bond_if_enabled1=\"false\"\n"
    "mac0_2=\"00:11:22:33:44:02\"\n"
    "mac1_2=\"00:11:22:33:44:12\"\n";

std::optional<std::string> Cache() {
    if (!Exists(kPairConfCache))
        return std::nullopt;
    return ReadFile(kPairConfCache);
}

struct Stat {
    uid_t uid;
    gid_t gid;
    mode_t mode;
    bool operator==(const Stat &) const = default;
};
Stat StatOf(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

bool RootFile(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0;
}

class PairConf : public ::testing::Test {
  protected:
    void SetUp() override {
        WritePairConf(kFixture);
        SetPairRunning(true);
        SetBoxName("nas-a");
    }
};

std::string Get(int type, int idx = 0, int len = 64, int *result = nullptr) {
    std::vector<char> buf(static_cast<size_t>(len > 0 ? len : 1) + 1, 'z');
    const int r = HAConfGet(type, idx, buf.data(), len);
    if (result)
        *result = r;
    return r == 0 ? std::string(buf.data()) : std::string();
}

}  // namespace

// One value by type: aliases follow this box's place in the pair, every type
// but the corosync key lands in the cache as "%s=%s\n".
TEST_F(PairConf, ReadsByTypeAndFillsTheCache) {
    const struct {
        const char *name;
        const char *box;
        int type, idx, len;
        int result;
        const char *value;
        std::optional<std::string> cache;
        const char *log;  // a message that must come, or null
    } cases[] = {
        {"plain", "nas-a", HA_CONF_SN, 0, 64, 0, "PAIRSN01", "ha_sn=PAIRSN01\n", nullptr},
        {"cut to len", "nas-a", HA_CONF_HOST0, 0, 4, 0, "nas", "host0=nas-a\n", nullptr},
        {"indexed 11", "nas-a", HA_CONF_IP, 11, 64, 0, "10.0.11.1", "ha_ip11=10.0.11.1\n", nullptr},
        {"indexed 12", "nas-a", HA_CONF_IP, 12, 64, -1, "", std::nullopt,
         "Failed to get the key of conf type 31, idx 12$"},
        {"empty value", "nas-a", HA_CONF_DRBD_NETMASK, 0, 64, 0, "", "drbd_netmask=\n", nullptr},
        {"absent key", "nas-a", HA_CONF_MODEL, 0, 64, -1, "", std::nullopt, nullptr},
        {"corosync key", "nas-a", HA_CONF_COROSYNC_KEY, 0, 64, 0, "k3y", std::nullopt, nullptr},
        {"local host on host0", "nas-a", HA_CONF_LOCAL_HOST, 0, 64, 0, "nas-a", "host0=nas-a\n",
         nullptr},
        {"remote host on host0", "nas-a", HA_CONF_REMOTE_HOST, 0, 64, 0, "nas-b",
         "host0=nas-a\nhost1=nas-b\n", nullptr},
        {"local host on host1", "nas-b", HA_CONF_LOCAL_HOST, 0, 64, 0, "nas-b",
         "host0=nas-a\nhost1=nas-b\n", nullptr},
        {"local ip on host1", "nas-b", HA_CONF_LOCAL_IP, 0, 64, 0, "10.0.0.2",
         "host0=nas-a\nip1=10.0.0.2\n", nullptr},
        {"remote DRBD address on host0", "nas-a", HA_CONF_REMOTE_DRBD_IP, 0, 64, 0, "169.254.1.2",
         "host0=nas-a\ndrbd_ip1=169.254.1.2\n", nullptr},
        {"remote MAC group on host1", "nas-b", HA_CONF_REMOTE_MAC, 2, 64, 0, "00:11:22:33:44:02",
         "host0=nas-a\nmac0_2=00:11:22:33:44:02\n", nullptr},
        {"type 49", "nas-a", HA_CONF_INVALID, 0, 64, -1, "", std::nullopt,
         "Failed to map conf type 49 to real conf type$"},
        {"len 0", "nas-a", HA_CONF_SN, 0, 0, -1, "", std::nullopt, "Invalid argument$"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(kPairConfCache.c_str());
        SetBoxName(c.box);
        SyslogCapture log;
        int result = 99;
        EXPECT_EQ(Get(c.type, c.idx, c.len, &result), c.value);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Cache(), c.cache);
        if (c.log) {
            EXPECT_TRUE(log.Contains(c.log)) << Joined(log.Messages());
        }
    }
}

// The custom serial into 31 bytes is a fixed field: no terminator behind a
// value of 31 characters or more.
TEST_F(PairConf, CustomSerialFixedFieldOf31) {
    char buf[40];
    std::memset(buf, 'z', sizeof buf);
    ASSERT_EQ(HAConfGet(HA_CONF_SN_CUSTOM, 0, buf, 31), 0);
    EXPECT_EQ(std::string(buf, 31), kCustom40.substr(0, 31));
    EXPECT_EQ(buf[31], 'z');

    EXPECT_EQ(Get(HA_CONF_SN_CUSTOM, 0, 32), kCustom40.substr(0, 31));
    EXPECT_EQ(Get(HA_CONF_SN_CUSTOM, 0, 10), kCustom40.substr(0, 9));

    WritePairConf("ha_sn_custom=\"SHORT\"\n");
    unlink(kPairConfCache.c_str());
    std::memset(buf, 'z', sizeof buf);
    ASSERT_EQ(HAConfGet(HA_CONF_SN_CUSTOM, 0, buf, 31), 0);
    EXPECT_EQ(std::string(buf, 31), std::string("SHORT") + std::string(26, '\0'));
}

// The system's own cache answers before the file; the corosync key never
// comes from it; another user's file or a link there is no cache and is
// replaced by a fresh one.
TEST_F(PairConf, CacheOnlyWhenItIsTheSystemsOwn) {
    WriteFile(kPairConfCache, "ha_sn=CACHED\ncorosync_key=planted\n");
    EXPECT_EQ(Get(HA_CONF_SN), "CACHED");
    EXPECT_EQ(Get(HA_CONF_COROSYNC_KEY), "k3y");
    // A key the cache lacks comes from the file and joins the cache.
    EXPECT_EQ(Get(HA_CONF_HOST1), "nas-b");
    EXPECT_EQ(Cache(), "ha_sn=CACHED\ncorosync_key=planted\nhost1=nas-b\n");

    WriteFile(kPairConfCache, "ha_sn=EVIL\n", 0666);
    ASSERT_EQ(chown(kPairConfCache.c_str(), 1000, 1000), 0);
    EXPECT_EQ(Get(HA_CONF_SN), "PAIRSN01");
    EXPECT_TRUE(RootFile(kPairConfCache));
    EXPECT_EQ(Cache(), "ha_sn=PAIRSN01\n");

    unlink(kPairConfCache.c_str());
    WriteFile("/etc/ha-victim", "ha_sn=EVIL\n");
    ASSERT_EQ(symlink("/etc/ha-victim", kPairConfCache.c_str()), 0);
    EXPECT_EQ(Get(HA_CONF_SN), "PAIRSN01");
    EXPECT_EQ(ReadFile("/etc/ha-victim"), "ha_sn=EVIL\n");
    EXPECT_TRUE(RootFile(kPairConfCache));
    EXPECT_EQ(Cache(), "ha_sn=PAIRSN01\n");
}

// A failed cache write does not fail the read.
TEST_F(PairConf, CacheThatCannotBeWrittenStillReads) {
    unlink(kPairConfCache.c_str());
    MakeDirs(kPairConfCache + "/sub");
    SyslogCapture log;
    EXPECT_EQ(Get(HA_CONF_SN), "PAIRSN01");
    EXPECT_TRUE(log.Contains(R"(^\[HA-ERROR\] conf\.cpp:\d+: Failed to set key$)"))
        << Joined(log.Messages());
}

TEST_F(PairConf, SetWritesTheFileThenTheCache) {
    ASSERT_EQ(chown(kPairConf.c_str(), 0, 100), 0);
    ASSERT_EQ(chmod(kPairConf.c_str(), 0640), 0);
    const Stat before = StatOf(kPairConf);
    EXPECT_EQ(Get(HA_CONF_SN), "PAIRSN01");

    // Cached type: both files, in the file's own line format.
    EXPECT_EQ(HAConfSet(HA_CONF_SN, 0, "NEWSN"), 0);
    EXPECT_NE(ReadFile(kPairConf).find("\nha_sn=\"NEWSN\"\n"), std::string::npos);
    EXPECT_EQ(Cache(), "ha_sn=\"NEWSN\"\n");
    EXPECT_EQ(Get(HA_CONF_SN), "NEWSN");
    EXPECT_EQ(StatOf(kPairConf), before);

    // The corosync key: the file only.
    EXPECT_EQ(HAConfSet(HA_CONF_COROSYNC_KEY, 0, "n3w"), 0);
    EXPECT_NE(ReadFile(kPairConf).find("\ncorosync_key=\"n3w\"\n"), std::string::npos);
    EXPECT_EQ(Cache(), "ha_sn=\"NEWSN\"\n");

    // An alias writes the real key of this box's side; an absent key is appended.
    EXPECT_EQ(HAConfSet(HA_CONF_LOCAL_MAC, 5, "aa:bb:cc:dd:ee:05"), 0);
    const std::string text = ReadFile(kPairConf);
    EXPECT_TRUE(text.ends_with("\nmac0_5=\"aa:bb:cc:dd:ee:05\"\n")) << text;

    // A line feed would add a line of its own: refused, nothing changed.
    const std::string conf = ReadFile(kPairConf);
    const std::optional<std::string> cache = Cache();
    SyslogCapture log;
    EXPECT_EQ(HAConfSet(HA_CONF_SN, 0, "X\nha_sn_custom=EVIL"), -1);
    EXPECT_EQ(ReadFile(kPairConf), conf);
    EXPECT_EQ(Cache(), cache);
    EXPECT_TRUE(log.Contains(R"(^\[HA-ERROR\] conf\.cpp:\d+: Failed to set key: ha_sn$)"))
        << Joined(log.Messages());
    EXPECT_EQ(HAConfSet(HA_CONF_SN, 0, nullptr), -1);
    EXPECT_EQ(HAConfSet(HA_CONF_IP, 12, "10.0.0.1"), -1);
}

TEST_F(PairConf, StagedWriteRemovesTheCache) {
    EXPECT_EQ(Get(HA_CONF_SN), "PAIRSN01");
    ASSERT_TRUE(Cache());
    SZ_HASH *hash = VLIBCSzHashAlloc(1024);
    ASSERT_NE(hash, nullptr);
    // Any index of 0 or more, and no alias.
    EXPECT_EQ(HAConfHashSet(&hash, HA_CONF_IP, "10.0.12.9", 12), 0);
    EXPECT_EQ(HAConfHashSet(&hash, HA_CONF_SN, "STAGED", 3), 0);
    SyslogCapture log;
    EXPECT_EQ(HAConfHashSet(&hash, HA_CONF_IP, "x", -1), -1);
    EXPECT_TRUE(log.Contains(R"(: Invalid index: -1$)")) << Joined(log.Messages());
    EXPECT_EQ(HAConfHashSet(&hash, HA_CONF_LOCAL_HOST, "x", 0), -1);
    EXPECT_EQ(HAConfHashSet(&hash, HA_CONF_SN, nullptr, 0), -1);
    EXPECT_EQ(HAConfHashSet(nullptr, HA_CONF_SN, "x", 0), -1);

    EXPECT_EQ(HAConfHashCommit(hash), 0);
    EXPECT_FALSE(Cache());
    const std::string text = ReadFile(kPairConf);
    EXPECT_NE(text.find("\nha_ip12=\"10.0.12.9\"\n"), std::string::npos);
    EXPECT_NE(text.find("\nha_sn=\"STAGED\"\n"), std::string::npos);
    EXPECT_EQ(Get(HA_CONF_SN), "STAGED");

    // Without a cache to remove: a warning, still done.
    unlink(kPairConfCache.c_str());
    EXPECT_EQ(HAConfHashSet(&hash, HA_CONF_SN0, "S0", 0), 0);
    EXPECT_EQ(HAConfHashCommit(hash), 0);
    EXPECT_TRUE(log.Contains(R"(^\[HA-WARN\] conf\.cpp:\d+: Failed to remove /tmp/\.ha\.conf: )"
                             R"(No such file or directory$)"))
        << Joined(log.Messages());
    EXPECT_EQ(HAConfHashCommit(nullptr), -1);
    VLIBCSzHashFree(hash);
}

// The whole record: 161 keys in the file's line format, never the corosync
// key; owner and mode of the file kept; the cache removed.
TEST_F(PairConf, WholeRecordWriteAndRead) {
    WritePairConf("# keep\ncorosync_key=\"k3y\"\nhost0=\"old\"\n");
    ASSERT_EQ(chown(kPairConf.c_str(), 0, 100), 0);
    ASSERT_EQ(chmod(kPairConf.c_str(), 0640), 0);
    const Stat before = StatOf(kPairConf);
    EXPECT_EQ(Get(HA_CONF_HOST0), "old");

    HA_CONF conf{};
    std::snprintf(conf.host0, sizeof conf.host0, "nas-a");
    std::snprintf(conf.corosync_key, sizeof conf.corosync_key, "LEAK");
    std::snprintf(conf.lan_num, sizeof conf.lan_num, "4");
    for (int i = 0; i < HA_CONF_IF_COUNT; ++i) {
        std::snprintf(conf.ha_if[i], sizeof conf.ha_if[i], "eth%d", i);
        std::snprintf(conf.mac1[i], sizeof conf.mac1[i], "00:00:00:00:01:%02d", i);
    }
    // A field filled to its end is taken up to its width.
    std::memset(conf.ha_sn_custom, 'C', sizeof conf.ha_sn_custom);
    ASSERT_EQ(HAConfWrite(&conf), 0);
    EXPECT_FALSE(Cache());
    EXPECT_EQ(StatOf(kPairConf), before);

    const std::string text = ReadFile(kPairConf);
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = text.find('\n', pos);
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    ASSERT_EQ(lines.size(), 2u + 161u);
    EXPECT_EQ(lines[0], "# keep");
    EXPECT_EQ(lines[1], "corosync_key=\"k3y\"");
    EXPECT_EQ(lines[2], "host0=\"nas-a\"");
    EXPECT_EQ(CountMatching(lines, "corosync_key=.*"), 1u);
    EXPECT_EQ(CountMatching(lines, "[a-z0-9_]+=\"[^\"]*\""), lines.size() - 1);
    EXPECT_EQ(CountMatching(lines, "ha_if11=\"eth11\""), 1u);
    EXPECT_EQ(CountMatching(lines, "mac1_11=\"00:00:00:00:01:11\""), 1u);
    EXPECT_EQ(CountMatching(lines, "ha_sn_custom=\"" + std::string(32, 'C') + "\""), 1u);
    EXPECT_EQ(CountMatching(lines, "lan_num=\"4\""), 1u);
    EXPECT_EQ(Get(HA_CONF_HOST0), "nas-a");

    // Read back: every field, the corosync key from the file; cut to the
    // field width.
    HA_CONF read{};
    EXPECT_EQ(HAConfRead(&read), 0);
    EXPECT_STREQ(read.host0, "nas-a");
    EXPECT_STREQ(read.corosync_key, "k3y");
    EXPECT_STREQ(read.ha_if[7], "eth7");
    EXPECT_STREQ(read.mac1[11], "00:00:00:00:01:11");
    EXPECT_STREQ(read.ha_sn_custom, std::string(31, 'C').c_str());
    EXPECT_STREQ(read.lan_num, "4");
    EXPECT_EQ(HAConfWrite(nullptr), -1);
    EXPECT_EQ(HAConfRead(nullptr), -1);
}

// Absent keys leave their fields as they were: at debug level for the plain
// keys, at error level for the indexed ones.
TEST_F(PairConf, RecordReadOfAFileWithoutKeys) {
    WritePairConf("# nothing\nother=\"1\"\n");
    HA_CONF conf;
    std::memset(&conf, 'q', sizeof conf);
    const HA_CONF before = conf;
    SyslogCapture log;
    EXPECT_EQ(HAConfRead(&conf), -1);
    EXPECT_EQ(std::memcmp(&conf, &before, sizeof conf), 0);
    const std::vector<SyslogCapture::Line> lines = log.Lines();
    size_t debug = 0, error = 0;
    for (const auto &line : lines) {
        if (AnyMatch({line.message}, "There is no key:drbd_if$")) {
            EXPECT_EQ(line.priority & 7, LOG_DEBUG);
        }
        if (AnyMatch({line.message}, "There is no key:ha_if0$")) {
            EXPECT_EQ(line.priority & 7, LOG_ERR);
        }
        debug += (line.priority & 7) == LOG_DEBUG;
        error += (line.priority & 7) == LOG_ERR;
    }
    EXPECT_EQ(debug, 30u);
    EXPECT_EQ(error, 11u * 12u);

    WritePairConf("ha_mac_3=\"00:00:00:00:00:03\"\n");
    EXPECT_EQ(HAConfRead(&conf), 0);
    EXPECT_STREQ(conf.ha_mac[3], "00:00:00:00:00:03");
    EXPECT_EQ(conf.ha_mac[2][0], 'q');
}

TEST_F(PairConf, ResetToThePackageDefault) {
    EXPECT_EQ(Get(HA_CONF_SN), "PAIRSN01");
    MakeDirs("/var/packages/HighAvailability/target/etc");
    WriteFile(kPairConfDefault, "host0=\"\"\nlan_num=\"2\"\n");
    EXPECT_EQ(HAConfReset(), 0);
    EXPECT_EQ(ReadFile(kPairConf), "host0=\"\"\nlan_num=\"2\"\n");
    EXPECT_FALSE(Cache());
    EXPECT_EQ(Get(HA_CONF_SN), "");
}

// Without a package default every key of the file is blanked, the corosync
// key too; comments stay and no key is added.
TEST_F(PairConf, ResetBlanksEveryKey) {
    WritePairConf("# keep\nhost0=\"nas-a\"\ncorosync_key=\"k3y\"\nha_ip3 = 10.0.3.1\n");
    EXPECT_EQ(Get(HA_CONF_HOST0), "nas-a");
    EXPECT_EQ(HAConfReset(), 0);
    EXPECT_EQ(ReadFile(kPairConf), "# keep\nhost0=\"\"\ncorosync_key=\"\"\nha_ip3=\"\"\n");
    EXPECT_FALSE(Cache());
    EXPECT_EQ(Get(HA_CONF_HOST0), "");
}

TEST_F(PairConf, HostNames) {
    char buf[64];
    SyslogCapture log;
    EXPECT_EQ(HAConfHostGet(buf, 63, true), -1);
    EXPECT_TRUE(log.Contains(R"(^\[HA-ERROR\] conf\.cpp:\d+: Invalid argument$)"));

    EXPECT_EQ(HAConfHostGet(buf, sizeof buf, true), 0);
    EXPECT_STREQ(buf, "nas-a");
    EXPECT_EQ(HAConfHostGet(buf, sizeof buf, false), 0);
    EXPECT_STREQ(buf, "nas-b");

    // Not running: this box's short name, for the partner too.
    SetPairRunning(false);
    SetBoxName("box7.lab");
    EXPECT_EQ(HAConfHostGet(buf, sizeof buf, true), 0);
    EXPECT_STREQ(buf, "box7");
    EXPECT_EQ(HAConfHostGet(buf, sizeof buf, false), 0);
    EXPECT_STREQ(buf, "box7");

    EXPECT_EQ(HAConfHaHostnameGet(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "nas-ha");
    EXPECT_EQ(HAConfHaHostnameSet("nas-pair"), 0);
    EXPECT_EQ(HAConfHaHostnameGet(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "nas-pair");
    EXPECT_EQ(HAConfHeartbeatIfGet(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "eth1");
    EXPECT_EQ(HAConfMainIfGet(buf, sizeof buf), -1);
    SetPairRunning(true);
    EXPECT_EQ(HAConfMainIfGet(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "eth0");
}

TEST_F(PairConf, InterfaceValues) {
    char ip[20], mask[20];
    int enabled = -1;
    EXPECT_EQ(HAConfInterfaceGet("eth2", ip, sizeof ip, mask, sizeof mask, &enabled), 0);
    EXPECT_STREQ(ip, "10.0.2.1");
    EXPECT_STREQ(mask, "255.255.0.0");
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(HAConfInterfaceGet("ovs_bond1", ip, sizeof ip, mask, sizeof mask, &enabled), 0);
    EXPECT_STREQ(ip, "10.1.1.1");
    EXPECT_EQ(enabled, 0);

    SyslogCapture log;
    EXPECT_EQ(HAConfInterfaceGet("wlan0", ip, sizeof ip, mask, sizeof mask, &enabled), -1);
    EXPECT_EQ(HAConfInterfaceGet("eth3", ip, sizeof ip, mask, sizeof mask, &enabled), -1);
    EXPECT_TRUE(log.Contains(R"(: Failed to parse interface wlan0$)"));
    EXPECT_TRUE(log.Contains(R"(: Failed to get ip from conf\. \[eth3\] 3\.$)"))
        << Joined(log.Messages());

    char buf[64];
    const struct {
        int field;
        const char *name;
        int result;
        const char *value;
    } cases[] = {
        {0, "eth2", 0, "eth2"},
        {1, "ntb_eth2", 0, "10.0.2.1"},
        {2, "ovs_eth2", 0, "255.255.0.0"},
        {3, "bond1", 0, "false"},
        {1, "ovs_bond1", 0, "10.1.1.1"},
        {4, "eth2", -1, ""},
        {1, "eth", -1, ""},
        {1, "eth12", -1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " " + c.name);
        std::strcpy(buf, "");
        EXPECT_EQ(HAConfInterfaceValueGet(c.field, c.name, buf, sizeof buf), c.result);
        EXPECT_STREQ(buf, c.value);
    }

    SetPairRunning(false);
    EXPECT_EQ(HAConfInterfaceGet("eth2", ip, sizeof ip, mask, sizeof mask, &enabled), -1);
}

// The remote side's items, by this box's place: host1's when this box is host0.
TEST_F(PairConf, RemoteClear) {
    std::string conf = kFixture;
    for (int i = 0; i < 12; ++i)
        conf += "mac1_" + std::to_string(i) + "=\"00:00:00:00:01:00\"\n";
    WritePairConf(conf);
    EXPECT_EQ(HAConfRemoteClear(), 0);
    const std::string text = ReadFile(kPairConf);
    for (const std::string line :
         {"is_hybrid=\"false\"", "host1=\"\"", "ip1=\"\"", "mac1_0=\"\"", "mac1_11=\"\"",
          "host0=\"nas-a\"", "ip0=\"10.0.0.1\"", "mac0_2=\"00:11:22:33:44:02\""})
        EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line;

    // The first failure stops the clearing.
    ASSERT_EQ(unlink(kPairConf.c_str()), 0);
    MakeDirs(kPairConf);
    SyslogCapture log;
    EXPECT_EQ(HAConfRemoteClear(), -1);
    EXPECT_TRUE(log.Contains(R"(^\[HA-ERROR\] conf\.cpp:\d+: failed to clean is_hybrid\.$)"))
        << Joined(log.Messages());
    EXPECT_FALSE(log.Contains("failed to clean remote"));
}

// The original address: from the configuration while the pair runs, else
// from the interface itself (a veth end named "ovs_eth0" in the sandbox's own
// network namespace).
TEST_F(PairConf, OriginalMacFromConfigurationOrInterface) {
    for (const std::vector<std::string> &argv : std::vector<std::vector<std::string>>{
             {"/usr/sbin/ip", "link", "add", "veth-a", "type", "veth", "peer", "name", "veth-b"},
             {"/usr/sbin/ip", "link", "set", "veth-a", "name", "ovs_eth0"},
             {"/usr/sbin/ip", "link", "set", "ovs_eth0", "address", "02:1a:2b:3c:4d:5e"}}) {
        const RunResult r = RunProgram(argv);
        ASSERT_EQ(r.status, 0) << argv[3] << ": " << r.err;
    }
    char buf[18];
    SetPairRunning(false);
    SyslogCapture log;
    EXPECT_EQ(HAOriginalMacGet(0, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "02:1a:2b:3c:4d:5e");
    EXPECT_TRUE(log.Contains(R"(^\[HA-INFO\] conf\.cpp:\d+: HA is not running$)"));
    EXPECT_EQ(HAOriginalMacGet(1, buf, sizeof buf), -1);
    EXPECT_TRUE(log.Contains(R"(^\[HA-ERROR\] conf\.cpp:\d+: Failed to get original mac: )"
                             R"(ovs_eth1\. No such device$)"))
        << Joined(log.Messages());
    // The whole address or nothing.
    EXPECT_EQ(HAOriginalMacGet(0, buf, 17), -1);

    // Running: the configuration's value; without one, the interface's.
    SetPairRunning(true);
    WritePairConf(kFixture + "ha_mac_0=\"00:11:22:33:44:00\"\n");
    EXPECT_EQ(HAOriginalMacGet(0, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "00:11:22:33:44:00");
    unlink(kPairConfCache.c_str());
    WritePairConf(kFixture);
    EXPECT_EQ(HAOriginalMacGet(0, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "02:1a:2b:3c:4d:5e");
    EXPECT_EQ(HAOriginalMacGet(0, nullptr, 18), -1);
}

// A full /tmp: the value reaches the file, and the cache, which would keep
// answering the old value, goes.
TEST_F(PairConf, SetWithACacheThatCannotBeWritten) {
    MountTmpfs("/tmp", 64 * 1024, "mode=1777");
    WriteFile(kPairConfCache, "ha_sn=OLD\n");
    EXPECT_EQ(Get(HA_CONF_SN), "OLD");
    {
        FILE *filler = fopen("/tmp/filler", "w");
        ASSERT_NE(filler, nullptr);
        const std::string block(4096, 'f');
        while (fwrite(block.data(), 1, block.size(), filler) == block.size() &&
               fflush(filler) == 0) {
        }
        fclose(filler);
    }
    SyslogCapture log;
    EXPECT_EQ(HAConfSet(HA_CONF_SN, 0, "NEW"), -1);
    EXPECT_TRUE(log.Contains(R"(^\[HA-ERROR\] conf\.cpp:\d+: Failed to set key: ha_sn$)"))
        << Joined(log.Messages());
    EXPECT_NE(ReadFile(kPairConf).find("\nha_sn=\"NEW\"\n"), std::string::npos);
    EXPECT_FALSE(Cache());
    EXPECT_EQ(Get(HA_CONF_SN), "NEW");
}
