#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <vornha/ha.h>

#include "appliance.h"
#include "ha_pair.h"
#include "log_match.h"
#include "wait_record.h"

using namespace vorn::test;

namespace {

const std::string kBin = "/var/packages/HighAvailability/target/usr/bin/";
const std::string kAgent =
    "/var/packages/HighAvailability/target/lib/ocf/resource.d/vornatic/IPaddr2";
const std::string kOcfRoot = "/var/packages/HighAvailability/target/lib/ocf";
const std::string kFlag = "/tmp/ha/skip_change_ha_hostname";
// Shared by the stand-ins: the IP's is-managed value as the last edit left
// it, and the order of all calls.
const std::string kManaged = "/run/crm/managed";
const std::string kOrder = "/run/crm/order";
const std::string kAgentSaw = "/run/crm/agent";

const std::string kIsManagedFalse =
    "//nvpair[@id=\"IP-meta_attributes-is-managed\" and @name=\"is-managed\" and "
    "@value=\"false\"]";

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = text.find('\n', pos);
        lines.push_back(text.substr(pos, end - pos));
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

std::vector<std::string> CrmSet(const char *value) {
    return {kBin + "crm_resource", "--resource", "IP", "--set-parameter", "is-managed", "--meta",
            "--parameter-value",   value};
}
std::vector<std::string> Query() {
    return {kBin + "cibadmin", "-Ql", "--xpath", kIsManagedFalse};
}

// The cluster tools of a pair: crm_resource records the is-managed value it
// is given, cibadmin's query matches while it is "false" (never, with
// `queryMatches` false), the agent notes what it saw and fails `agentFails`.
class IpRestart : public ::testing::Test {
  protected:
    void SetUp() override {
        MakeDirs("/run/crm");
        MakeDirs("/tmp/ha");
        WriteFile(kManaged, "true\n");
        WriteFile(kOrder, "");
        WriteFile(kAgentSaw, "");
        WritePairConf("host0=\"nas-a\"\nhost1=\"nas-b\"\n");
        SetPairRunning(true);
        SetBoxName("nas-a");
        unsetenv("OCF_ROOT");
    }

    void Tools(bool queryMatches = true, const std::string &agentFails = "") {
        crm_.emplace_back(kBin + "crm_resource", "", 0,
                          "echo crm_resource >> " + kOrder + "\n" +
                              "for last; do :; done; echo \"$last\" > " + kManaged);
        crm_.emplace_back(
            kBin + "cibadmin", "", 0,
            "echo cibadmin >> " + kOrder + "\n" +
                (queryMatches ? "[ \"$(cat " + kManaged + ")\" = false ] && exit 0\n" : "") +
                "exit 1");
        crm_.emplace_back(
            kAgent, "", 0,
            "echo \"IPaddr2 $1\" >> " + kOrder + "\n" + "echo \"$1 ${OCF_ROOT-unset} $([ -f " +
                kFlag + " ] && echo flag)\" >> " + kAgentSaw + "\n" +
                (agentFails.empty() ? "" : "[ \"$1\" = " + agentFails + " ] && exit 1\n") +
                "exit 0");
    }
    const StandIn &CrmResource() const { return crm_[0]; }
    const StandIn &Cibadmin() const { return crm_[1]; }
    const StandIn &Agent() const { return crm_[2]; }

    std::vector<StandIn> crm_;
};

}  // namespace

// A disabled bond: only its enabled flag is written, then the IP is
// unmanaged, stopped, started and managed again.
TEST_F(IpRestart, DisabledBondWritesItsFlagAndRestartsTheIp) {
    Tools();
    setenv("OCF_ROOT", "/opt/ocf/", 1);
    RecordedWaits waits;
    ASSERT_EQ(HAConfInterfaceSet("bond1", "10.1.1.1", "255.0.0.0", 0), 0);
    EXPECT_EQ(ReadFile(kPairConf),
              "host0=\"nas-a\"\nhost1=\"nas-b\"\nha_bond_if_enabled1=\"false\"\n");
    EXPECT_EQ(Lines(ReadFile(kOrder)),
              (std::vector<std::string>{"crm_resource", "cibadmin", "IPaddr2 stop", "IPaddr2 start",
                                        "crm_resource", "cibadmin"}));
    EXPECT_EQ(CrmResource().Calls(),
              (std::vector<std::vector<std::string>>{CrmSet("false"), CrmSet("true")}));
    EXPECT_EQ(Cibadmin().Calls(), (std::vector<std::vector<std::string>>{Query(), Query()}));
    EXPECT_EQ(Agent().Calls(),
              (std::vector<std::vector<std::string>>{{kAgent, "stop"}, {kAgent, "start"}}));
    // The agent saw the root without its slash and the flag; both are gone after.
    EXPECT_EQ(
        Lines(ReadFile(kAgentSaw)),
        (std::vector<std::string>{"stop " + kOcfRoot + " flag", "start " + kOcfRoot + " flag"}));
    EXPECT_STREQ(getenv("OCF_ROOT"), "/opt/ocf/");
    EXPECT_FALSE(Exists(kFlag));
    EXPECT_TRUE(waits.Microseconds().empty());
    EXPECT_EQ(ReadFile(kManaged), "true\n");
}

TEST_F(IpRestart, EnabledEthernetWritesItsGroup) {
    Tools();
    SyslogCapture log;
    ASSERT_EQ(HAConfInterfaceSet("eth2", "10.0.2.1", "255.255.0.0", 1), 0);
    EXPECT_EQ(ReadFile(kPairConf),
              "host0=\"nas-a\"\nhost1=\"nas-b\"\nha_if2=\"eth2\"\nha_ip2=\"10.0.2.1\"\n"
              "ha_netmask2=\"255.255.0.0\"\nha_if_enabled2=\"true\"\n");
    EXPECT_EQ(Agent().Calls().size(), 2u);
    // No OCF_ROOT before: none after.
    EXPECT_EQ(getenv("OCF_ROOT"), nullptr);
    ExpectInOrder(log.Messages(), {R"(\[HA-NOTICE\] libcrm\.cpp:\d+: HA crm unmanage IP)",
                                   R"(\[HA-NOTICE\] libcrm\.cpp:\d+: HA crm manage IP)"});

    char ip[20], mask[20];
    int enabled = 0;
    EXPECT_EQ(HAConfInterfaceGet("eth2", ip, sizeof ip, mask, sizeof mask, &enabled), 0);
    EXPECT_STREQ(ip, "10.0.2.1");
    EXPECT_EQ(enabled, 1);
}

// A query that never matches: five runs, 3 s apart, then the restart goes on.
TEST_F(IpRestart, RetryGivesUpAfterFivePasses) {
    Tools(false);
    RecordedWaits waits;
    SyslogCapture log;
    ASSERT_EQ(HAIpRestart(), 0);
    EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>(4, 3000000));
    // Unmanage: 5 passes; manage: the first check already gives "managed".
    const std::vector<std::vector<std::string>> calls = CrmResource().Calls();
    ASSERT_EQ(calls.size(), 6u);
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(calls[i], CrmSet("false")) << i;
    EXPECT_EQ(calls[5], CrmSet("true"));
    EXPECT_EQ(Cibadmin().Calls().size(), 6u);
    EXPECT_EQ(CountMatching(log.Messages(), R"(\[HA-ERROR\] libcrm\.cpp:\d+: check IP timeout)"),
              1u);
    EXPECT_EQ(Agent().Calls().size(), 2u);
}

// A failed start leaves the IP unmanaged; the flag goes all the same.
TEST_F(IpRestart, FailingAgentLeavesTheIpUnmanaged) {
    Tools(true, "start");
    SyslogCapture log;
    EXPECT_EQ(HAConfInterfaceSet("eth2", "10.0.2.1", "255.255.0.0", 1), -1);
    EXPECT_EQ(CrmResource().Calls(), (std::vector<std::vector<std::string>>{CrmSet("false")}));
    EXPECT_EQ(ReadFile(kManaged), "false\n");
    EXPECT_FALSE(Exists(kFlag));
    ExpectInOrder(log.Messages(),
                  {R"(\[HA-ERROR\] libcrm\.cpp:\d+: Failed to start IP, funcRet = 1)",
                   R"(\[HA-ERROR\] libcrm\.cpp:\d+: Failed to start ip)",
                   R"(\[HA-ERROR\] conf\.cpp:\d+: Failed to restart ip\.)"});

    // A failed stop: no start.
    crm_.clear();
    Tools(true, "stop");
    EXPECT_EQ(HAIpRestart(), -1);
    EXPECT_EQ(Agent().Calls(), (std::vector<std::vector<std::string>>{{kAgent, "stop"}}));
    EXPECT_FALSE(Exists(kFlag));
    EXPECT_TRUE(log.Contains(R"(: Failed to stop ip$)"));
}

// A write that fails is not reported as done, though the IP is restarted.
TEST_F(IpRestart, FailedWriteStillRestartsButFails) {
    Tools();
    SyslogCapture log;
    EXPECT_EQ(HAConfInterfaceSet("eth2", "10.0.2.1\nha_if_enabled3=true", "255.255.0.0", 1), -1);
    EXPECT_EQ(ReadFile(kPairConf),
              "host0=\"nas-a\"\nhost1=\"nas-b\"\nha_if2=\"eth2\"\nha_netmask2=\"255.255.0.0\"\n"
              "ha_if_enabled2=\"true\"\n");
    EXPECT_TRUE(log.Contains(R"(\[HA-ERROR\] conf\.cpp:\d+: Failed to set config:31\. idx:2\.$)"))
        << Joined(log.Messages());
    EXPECT_EQ(Agent().Calls().size(), 2u);
    EXPECT_FALSE(log.Contains("Failed to restart ip"));
}

TEST_F(IpRestart, RefusedBeforeAnyWrite) {
    Tools();
    const std::string before = ReadFile(kPairConf);
    SyslogCapture log;
    EXPECT_EQ(HAConfInterfaceSet("wlan0", "10.0.2.1", "255.255.0.0", 1), -1);
    EXPECT_TRUE(log.Contains(R"(: Failed to parse interface wlan0$)"));
    EXPECT_EQ(HAConfInterfaceSet(nullptr, "10.0.2.1", "255.255.0.0", 1), -1);
    SetPairRunning(false);
    EXPECT_EQ(HAConfInterfaceSet("eth2", "10.0.2.1", "255.255.0.0", 1), -1);
    EXPECT_TRUE(log.Contains(R"(\[HA-ERROR\] conf\.cpp:\d+: ha not runnign$)"));
    EXPECT_EQ(ReadFile(kPairConf), before);
    EXPECT_TRUE(Agent().Calls().empty());

    // Without the flag's directory nothing is run.
    SetPairRunning(true);
    RemoveTree("/tmp/ha");
    EXPECT_EQ(HAIpRestart(), -1);
    EXPECT_TRUE(CrmResource().Calls().empty());
    EXPECT_TRUE(Agent().Calls().empty());
}

// The edit holds the crm-operation lock; a busy lock is waited for 10 s and
// then gone without.
TEST_F(IpRestart, ManagedSetUnderTheCrmLock) {
    Tools();
    FlockHolder holder("/tmp/ha/.ha.crm_operation.lock");
    RecordedWaits waits;
    SyslogCapture log;
    EXPECT_EQ(HACrmIpUnmanage(), 0);
    EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>(10, 1000000));
    EXPECT_TRUE(
        log.Contains(R"(\[HA-ERROR\] libcrm\.cpp:\d+: Failed to lock file for operating IP$)"))
        << Joined(log.Messages());
    EXPECT_EQ(CrmResource().Calls(), (std::vector<std::vector<std::string>>{CrmSet("false")}));
    EXPECT_EQ(HACrmResourceIsManaged("IP"), 0);
    holder.Release();
    EXPECT_EQ(HACrmIpManage(), 0);
    EXPECT_EQ(HACrmResourceIsManaged("IP"), 1);
    EXPECT_EQ(waits.Microseconds().size(), 10u);
}

// A storage worker's call runs with the raised priority, which its tools
// inherit, and gets its own back afterwards; other callers keep theirs.
TEST_F(IpRestart, StorageWorkerRaisedForTheCall) {
    Tools();
    StandIn crm(kBin + "crm_resource", "", 0,
                "for last; do :; done; echo \"$last\" > " + kManaged + "\nnice >> /run/crm/nice");
    for (const char *name : {"vornscgi_VORN.Storage.CGI.x", "updater"}) {
        SCOPED_TRACE(name);
        WriteFile("/run/crm/nice", "");
        const RunResult r =
            RunProgram({BuiltProgram("priority-report"), "--as", name, "interface-set"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> reports = Lines(r.out);
        ASSERT_EQ(reports.size(), 2u) << r.out;
        // Nice value and oom_score_adj as before (an I/O class "none" comes
        // back as best effort).
        const auto niceAndOom = [](const std::string &line) {
            return line.substr(0, line.find(' ')) + line.substr(line.rfind(' '));
        };
        EXPECT_EQ(niceAndOom(reports[0]), niceAndOom(reports[1]));
        const bool worker = std::string(name) != "updater";
        EXPECT_EQ(Lines(ReadFile("/run/crm/nice")),
                  std::vector<std::string>(2, worker ? "-15" : "0"));
    }
}
