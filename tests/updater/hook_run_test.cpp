// `updater -k pre` and `updater -k post` on a simulated appliance that is the
// active node of a pair running the built-in pair software, with the
// virtual-machine cluster on and a vault still sealed with the old key: every
// tool a hook runs is a stand-in that notes its call in one shared log, so
// the rows' effects are seen in table order.
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "appliance.h"
#include "ha_pair.h"
#include "log_match.h"
#include "pki_vault.h"
#include "simulated_appliance.h"

using namespace vorn::test;

namespace {

using Bytes = std::vector<unsigned char>;

const std::string kOrder = "/run/hook-order";
const std::string kCluster = "/var/packages/Virtualization/target/bin/vornccctool";
const std::string kPrepare = "/usr/vorn/bin/vorncccupgradeprepare";
const std::string kGuest = "/var/packages/Virtualization/target/bin/vorncccguest";
const std::string kPairTool = "/usr/vorn/vornha/sbin/vornha";
const std::string kHandler = "/usr/vorn/vornha/sbin/handle_ais.sh";
const std::string kRsync = "/usr/bin/rsync";
const std::string kCrmNode = "/usr/bin/crm_node";
const std::string kWebApi = "/usr/vorn/bin/vornwebapi";
const std::string kDiskInfo = "/tmp/ha/info_hd.remote";
const std::string kKeptDiskInfo = "/var/lib/ha/info_hd.remote";
const std::string kPackageCopy = "/var/packages/Docker/target/lib/libvornpki.so";

// A stand-in line that notes the call in the shared log.
const std::string kNote = "echo \"$0 $*\" >> " + kOrder + "\n";

std::vector<std::string> Order() {
    std::vector<std::string> lines;
    std::ifstream in(kOrder);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

Bytes Digest(const Bytes &input, size_t len) {
    Bytes out(len);
    crypto_generichash(out.data(), len, input.data(), input.size(), nullptr, 0);
    return out;
}

// The key of older builds on this box: serial and MAC pieces, then a digest
// of "/proc/cpuinfo" without the lines that change while it runs.
Bytes LegacyKey() {
    Bytes serial(PKI_VAULT_PIECE_LEN), mac(PKI_VAULT_PIECE_LEN);
    EXPECT_EQ(PKIVaultSerialPieceGet(serial.data(), serial.size()), 1);
    EXPECT_EQ(PKIVaultMacHash(mac.data(), mac.size()), 1);
    Bytes cpuinfo;
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        if (line.find("cpu MHz\t\t:") != std::string::npos ||
            line.find("bogomips\t:") != std::string::npos)
            continue;
        line += '\n';
        cpuinfo.insert(cpuinfo.end(), line.begin(), line.end());
    }
    Bytes pieces = serial;
    pieces.insert(pieces.end(), mac.begin(), mac.end());
    const Bytes cpu = Digest(cpuinfo, PKI_VAULT_PIECE_LEN);
    pieces.insert(pieces.end(), cpu.begin(), cpu.end());
    return Digest(pieces, PKI_VAULT_KEY_LEN);
}

struct Pair {
    int rsync = 0;  // its exit status
    const char *build = "23000";
};

class HookRun : public ::testing::Test {
  protected:
    void Build(const Pair &pair) {
        ApplianceSetup setup;
        setup.box.buildnumber = pair.build;
        setup.box.conf = "support_spectre_meltdown_mitigation=\"yes\"\n";
        box_ = std::make_unique<SimulatedAppliance>(setup);
        ASSERT_NE(sodium_init(), -1);
        ::unlink(kOrder.c_str());

        // The virtual-machine cluster on, of more than one host.
        WriteFile("/usr/vorn/etc/ccc/cccinfo.conf", "runccc=\"yes\"\n");
        tools_.emplace_back(kCluster, "", 0, kNote + "[ \"$1\" = --cluster-size ] && exit 2\n");
        tools_.emplace_back(kPrepare, "", 0, kNote);
        tools_.emplace_back(kGuest, "", 0, kNote);

        // This box "nas1" is the active node of a running pair with "nas2"
        // as its passive server.
        SetPairRunning(true);
        WriteFile("/tmp/ha_role_active", "");
        SetBoxName("nas1");
        WritePairConf("host0=\"nas1\"\nhost1=\"nas2\"\n");
        ::unlink(kPairConfCache.c_str());
        for (const char *pidFile : {"/var/run/corosync.pid", "/var/run/pacemaker.pid"})
            WriteFile(pidFile, std::to_string(getpid()) + "\n");
        MakeDirs("/tmp/ha");
        WriteFile("/tmp/ha/ha_node_status", "nas1: ONLINE\nnas2: ONLINE\n");
        WriteFile(kDiskInfo, "disk info of nas2\n");
        MakeDirs("/var/lib/ha");
        ::unlink(kKeptDiskInfo.c_str());
        tools_.emplace_back(kPairTool, "", 0,
                            kNote +
                                "case \"$1\" in --status) echo healthy;; --remote-name) echo "
                                "nas2;; --remote-drbdip) echo 10.0.0.2;; esac\n");
        WriteFile(kHandler, "#!/bin/sh\ncase \"$(head -c 8 \"$1\")\" in\n\"STRUCT  \") ;;\nesac\n",
                  0755);
        tools_.emplace_back(kRsync, "", pair.rsync, kNote);
        // The partner answers a web-API request at once, into the reply file
        // named by the request's process id.
        tools_.emplace_back(kCrmNode, "", 0,
                            kNote +
                                "if [ \"$1\" = --node ]; then\n"
                                "  pid=$(printf '%s' \"$4\" | cut -c 9-16 | tr -d ' ')\n"
                                "  echo '{\"success\":true}' > /tmp/ha/ha.webapi.return.$pid\n"
                                "fi\n");
        tools_.emplace_back(
            kWebApi, R"({"data":{"enable_spectre_meltdown_mitigation":true},"success":true})", 0,
            kNote);

        // A vault of the old key, and a package's private copy of the PKI
        // library.
        SetKernelEntry("vorn_serial", "2150ABC123456\n");
        SetKernelEntry("vorn_internal_netif_num", "1\n");
        SetKernelEntry("vorn_mac_addresses", "001132a1b2c3\n");
        const std::string bytes(PKI_VAULT_RECORD_LEN, 'r');
        record_.assign(bytes.begin(), bytes.end());
        Bytes nonce(PKI_VAULT_NONCE_LEN);
        ASSERT_EQ(PKIVaultNonceGet(nonce.data(), nonce.size()), 1);
        const Bytes key = LegacyKey();
        legacy_.assign(PKI_VAULT_FILE_LEN, '\0');
        crypto_secretbox_easy(reinterpret_cast<unsigned char *>(legacy_.data()), record_.data(),
                              record_.size(), nonce.data(), key.data());
        box_->Boot().Put(BootDevice::kBoot, {{"Sone.9", legacy_}});
        WriteFile(kPackageCopy, "private copy");

        patch_.dir = "/volume1/upd@te";
        patch_.program = MakePatch(patch_.dir);
    }

    // The vault as it is now: sealed with this box's key, holding the record.
    bool VaultResealed() {
        if (PKIVaultOpen() != 1)
            return false;
        Bytes out(PKI_VAULT_RECORD_LEN);
        const bool resealed =
            PKIVaultIsNew() == 1 && PKIVaultLoad(out.data(), out.size()) == 1 && out == record_;
        EXPECT_EQ(PKIVaultClose(), 1);
        return resealed;
    }

    std::unique_ptr<SimulatedAppliance> box_;
    std::vector<StandIn> tools_;
    GeneratedPatch patch_;
    Bytes record_;
    std::string legacy_;
};

// The cluster's preparation on a build it is incompatible with.
const std::vector<std::string> kPrepareRows = {kCluster + " --cluster-size", kPrepare + " "};
// The pair's push ("/bin" is where the pair hook runs crm_node from).
const std::vector<std::string> kPairRows = {
    kPairTool + " --status",
    kPairTool + " --remote-name",
    kPairTool + " --remote-drbdip",
    kRsync +
        " --port=874 -ltsRcp --password-file=/usr/vorn/vornha/etc/confsync/rsync.pw "
        "/tmp/ha/handle_ais.sh root@10.0.0.2::vornha_root",
    "/bin/crm_node --node=nas2 --mesg=UPDT_PRE",
};

std::vector<std::string> Then(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string HookLine(std::string_view text) {
    return "updater_hook\\.cpp:\\d+ " + Escaped(text);
}

TEST_F(HookRun, PreHooksRunInTableOrder) {
    Build({});
    const UpgradeRun run = RunUpgrade(patch_, {"-k", "pre"});
    EXPECT_EQ(run.status, 0) << Joined(run.syslog);

    std::vector<std::string> order = Order();
    ASSERT_EQ(order.size(), kPrepareRows.size() + kPairRows.size() + 3) << Joined(order);
    const std::string request = order.back();
    order.pop_back();
    std::vector<std::string> want = Then(kPrepareRows, kPairRows);
    want.push_back(kWebApi + " --exec api=VORN.Core.Hardware.SpectreMeltdown method=get version=1");
    want.push_back(kPairTool + " --remote-name");
    EXPECT_EQ(order, want);
    EXPECT_TRUE(request.starts_with(kCrmNode + " --node nas2 --mesg API_REQ ")) << request;
    EXPECT_TRUE(
        request.ends_with("--exec api=VORN.Core.Hardware.SpectreMeltdown method=set "
                          "version=1 enable_spectre_meltdown_mitigation=true"))
        << request;

    EXPECT_EQ(ReadFile(kKeptDiskInfo), "disk info of nas2\n");
    EXPECT_TRUE(VaultResealed());
    EXPECT_FALSE(Exists(kPackageCopy));
    // The partner answered at once: nothing waited for.
    EXPECT_TRUE(run.waits.empty());
    ExpectInOrder(run.syslog, {".*CCC upgrade prepare success",
                               HookLine("execute hook action for version: 23722"),
                               HookLine("execute hook action for version: 25000"),
                               ".*Succeeded in synchronizing KPTI setting"});
    EXPECT_EQ(CountMatching(run.syslog, "updater_hook\\.cpp:.*failed.*"), 0u) << Joined(run.syslog);
}

TEST_F(HookRun, FailingPairHookStopsTheRest) {
    Build({.rsync = 23});
    const UpgradeRun run = RunUpgrade(patch_, {"-k", "pre"});
    EXPECT_EQ(run.status, 255);
    std::vector<std::string> want = Then(kPrepareRows, kPairRows);
    want.pop_back();  // the push failed: no message to the partner
    EXPECT_EQ(Order(), want) << "rows after the pair's push do not run";
    EXPECT_FALSE(Exists(kKeptDiskInfo));
    EXPECT_EQ(box_->Boot().Files(BootDevice::kBoot).at("Sone.9"), legacy_);
    EXPECT_TRUE(Exists(kPackageCopy));
    ExpectInOrder(run.syslog,
                  {".*Failed to sync the updated handle ais file to remote",
                   HookLine("failed to execute action: 0"),
                   HookLine("upgrade flow is interruptted by hard type pre-hook, err=255")});
}

TEST_F(HookRun, NewerBuildRunsNeitherVaultNorMitigation) {
    Build({.build = "26000"});
    const UpgradeRun run = RunUpgrade(patch_, {"-k", "pre"});
    EXPECT_EQ(run.status, 0) << Joined(run.syslog);
    // A build the cluster is compatible with: the guests are shut down.
    EXPECT_EQ(Order(), Then({kGuest + " -S"}, kPairRows));
    EXPECT_EQ(ReadFile(kKeptDiskInfo), "disk info of nas2\n");
    EXPECT_EQ(box_->Boot().Files(BootDevice::kBoot).at("Sone.9"), legacy_);
    EXPECT_TRUE(Exists(kPackageCopy));
    EXPECT_EQ(CountMatching(run.syslog, HookLine("execute hook action for version: ") + ".*"), 0u);
}

TEST_F(HookRun, PostHookRollsBackAndAlwaysEndsWithZero) {
    Build({});
    UpgradeRun run = RunUpgrade(patch_, {"-k", "post"});
    EXPECT_EQ(run.status, 0) << Joined(run.syslog);
    EXPECT_EQ(Order(), std::vector<std::string>{kCluster + " --zem-upgrade-prepare-rollback"});

    // Without the cluster tool the rollback fails, which is only logged.
    ::unlink(kCluster.c_str());
    run = RunUpgrade(patch_, {"-k", "post"});
    EXPECT_EQ(run.status, 0);
    ExpectInOrder(run.syslog,
                  {"updater_hook_post_lib\\.cpp:\\d+ Failed to rollback upgrade prepare, ret: -1",
                   HookLine("failed to execute action: 0"),
                   HookLine("post-hook of version 0 failed, err=255")});
}

}  // namespace
