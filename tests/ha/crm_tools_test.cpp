#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <vornha/ha.h>

#include "appliance.h"
#include "ha_pair.h"
#include "log_match.h"
#include "wait_record.h"

using namespace vorn::test;

namespace {

const std::string kBin = "/var/packages/HighAvailability/target/usr/bin/";
const std::string kLog = "/run/crm/log";
const std::string kWorkDir = "/run/crm/wd";
const std::string kNodeStatus = "/tmp/ha/ha_node_status";
const std::string kConf =
    "host0=\"nas-a\"\nhost1=\"nas-b\"\ndrbd_ip0=\"169.254.1.1\"\ndrbd_ip1=\"169.254.1.2\"\n";
// There is no host1 line, so on nas-a the partner has no name, while the local node still has one.
const std::string kNoRemote = "host0=\"nas-a\"\ndrbd_ip0=\"169.254.1.1\"\n";
// A host name that would end the query's quotes and select every element.
const std::string kBadName = "a\"]|//*";

constexpr uint64_t kSecond = 1000000;

// One call as the stand-ins log it: the tool, how it was run, its arguments.
// "run" keeps the caller's environment and directory (the plain runner and
// the pipes); "std" starts in "/" with only PATH (the standard runner).
std::string Call(const std::string &tool, const std::string &runner,
                 const std::vector<std::string> &args) {
    // This has to match, byte for byte, what the printf in SetUp writes. For example, crm run with
    // node, delete, nas-b gives "crm run", a tab, "node", a tab, "delete", a tab, "nas-b". The
    // tabs keep an argument with blanks in it distinct from two arguments.
    std::string line = tool + " " + runner;
    for (const std::string &arg : args)
        line += "\t" + arg;
    return line;
}

// A final newline adds no empty line, and an empty text gives no lines at all, so the size of the
// result is the number of calls logged. A blank line in the middle would be kept, and a last line
// without a newline counts too.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    for (size_t pos = 0; pos < text.size();) {
        const size_t end = text.find('\n', pos);
        // Without a further newline, end is npos and the count is far too large, but substr cuts
        // it at the end of the text.
        lines.push_back(text.substr(pos, end - pos));
        pos = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

uint64_t Total(const std::vector<uint64_t> &waits) {
    // The type of the start value is the type of the sum, so it has to be 64 bits wide like the
    // waits.
    return std::accumulate(waits.begin(), waits.end(), uint64_t{0});
}

// %ID and %NODE are filled in by Replaced. The rest is compared literally, so even the blank
// before each ">" has to stay as the library writes it.
const std::string kConstraintXml =
    "<configuration ><constraints ><rsc_location id=\"%ID\" node=\"%NODE\" rsc=\"DUMMY_START\" "
    "score=\"-INFINITY\"/></constraints></configuration>";

// The search starts from the beginning after each replacement, so the loop ends only if the new
// text does not contain the searched one. That holds for %ID and %NODE with the ids and host names
// used here.
std::string Replaced(std::string text, const std::string &what, const std::string &with) {
    for (size_t pos; (pos = text.find(what)) != std::string::npos;)
        text.replace(pos, what.size(), with);
    return text;
}

// The delete of a constraint id and the check that follows it.
std::vector<std::string> ConstraintDelete(const std::string &id) {
    // Two log lines per delete: the edit keeps the caller's environment, while the check goes
    // through the standard runner. The id stands in single quotes in the XPath, which is why an id
    // with such a quote is refused.
    return {Call("cibadmin", "run", {"--delete", "--xpath", "//rsc_location[@id='" + id + "']"}),
            Call("cibadmin", "std", {"-Ql", "--xpath", "//rsc_location[@id='" + id + "']"})};
}

// Expected calls for removing rules 0 to 8 in rule order, two per rule. With a host that makes 18
// calls. With an empty host the RULE_SB rule is left out, as its id cannot be built without a
// name, and 16 remain.
std::vector<std::string> RemoveAllCalls(const std::string &host) {
    std::vector<std::string> calls;
    for (const char *id :
         {"RULE_SYNC_DONE", "RULE_CONF_SYNC_DONE", "RULE_SPACE_SYNC", "RULE_SERV_FAIL",
          "RULE_MEMSIZE", "RULE_PING_SERVER", "RULE_SB", "RULE_VER_MISMATCH", "RULE_TEMP"}) {
        if (std::string(id) == "RULE_SB") {
            if (host.empty())
                continue;
            // Null marks the one id that is put together from the host, such as RULE_SB_nas-b. The
            // comparison above has to come first, because a std::string must not be made from a
            // null pointer.
            id = nullptr;
        }
        for (const std::string &c : ConstraintDelete(id ? id : "RULE_SB_" + host))
            calls.push_back(c);
    }
    return calls;
}

std::string Locate(const std::string &resource) {
    return Call("crm_resource", "run", {"--resource", resource, "--locate"});
}

// The host stands in double quotes here, unlike the ids in ConstraintDelete, so a host name with a
// double quote could change what the query selects.
std::string FailedOpQuery(const std::string &host) {
    return Call("cibadmin", "run",
                {"--query", "--local", "--xpath",
                 "//node_state[@id=\"" + host + "\"]//nvpair[contains(@id,\"fail-count\")]"});
}

// A pair of nas-a (this box, host0) and nas-b, both daemons alive and both
// nodes online, with the cluster tools as stand-ins that log every call in
// one list and answer by a shell fragment of the test (none: exit 0).
class CrmTools : public ::testing::Test {
  protected:
    // The state is written before any library call, and the call log is emptied so that calls of
    // an earlier test cannot be counted in this one.
    void SetUp() override {
        MakeDirs(kWorkDir);
        MakeDirs("/var/lib/ha");
        WriteFile(kLog, "");
        Conf(kConf);
        SetPairRunning(true);
        SetBoxName("nas-a");
        // The test's own process id belongs to a live process, so a check of the daemon finds it
        // running. A test that wants the daemon gone overwrites the file with 0.
        WriteFile("/var/run/corosync.pid", std::to_string(getpid()) + "\n");
        WriteFile("/var/run/pacemaker.pid", std::to_string(getpid()) + "\n");
        NodeStatus("nas-a: ONLINE\nnas-b: ONLINE\n");
        // A marker in the caller's environment: a tool that sees it was run with that environment,
        // one that does not was started with a fresh one.
        setenv("CRM_TEST_CALLER", "1", 1);
        // A fatal failure in SetUp keeps the test body from running, which matters because in the
        // wrong directory the runner names in the log would be wrong.
        ASSERT_EQ(chdir(kWorkDir.c_str()), 0);
        for (const char *tool : {"cibadmin", "crm", "crm_resource", "crm_node", "corosync-objctl"})
            tools_.emplace_back(
                kBin + tool, "", 0,
                std::string(
                    "if [ \"$PWD\" = / ] && [ -z \"${CRM_TEST_CALLER+x}\" ]; then r=std\n") +
                    "elif [ \"$PWD\" != / ] && [ -n \"${CRM_TEST_CALLER+x}\" ]; then r=run\n" +
                    "else r=other; fi\n" + "{ printf '%s %s' \"" + tool +
                    "\" $r; for a; do printf '\\t%s' \"$a\"; done; echo; } >> " + kLog + "\n" +
                    "[ -f /run/crm/" + tool + ".sh ] && . /run/crm/" + tool + ".sh\n" + "exit 0");
    }
    // The environment belongs to the whole test process, so the marker would otherwise be seen by
    // tests that run later.
    void TearDown() override { unsetenv("CRM_TEST_CALLER"); }

    // The cache file goes together with the old configuration, so a test that changes hosts
    // halfway cannot be answered with the hosts from before.
    static void Conf(const std::string &text) {
        WritePairConf(text);
        unlink(kPairConfCache.c_str());
    }
    static void NodeStatus(const std::string &text) {
        MakeDirs("/tmp/ha");
        WriteFile(kNodeStatus, text);
    }
    // The shell fragment that answers the tool's calls ("$1" its first
    // argument; it ends with exit).
    static void Answer(const std::string &tool, const std::string &fragment) {
        WriteFile("/run/crm/" + tool + ".sh", fragment + "\n");
    }
    // crm_resource locates the resources on `host` (none: runs nowhere).
    static void Located(const std::string &host, const std::string &resources = "*") {
        // The second argument is the resource name, as the calls have the form --resource NAME
        // --locate. The resources text becomes a shell case pattern: "*" matches each name, "A|B"
        // either of two. Names that do not match get exit 234 and no output, which stands for a
        // resource that runs nowhere. A later call replaces the whole answer instead of adding to
        // it.
        Answer("crm_resource", "case \"$2\" in " + resources +
                                   ") printf ' resource %s is running on: " + host +
                                   "\\n' \"$2\"; exit 0;; esac; exit 234");
    }
    static std::vector<std::string> Calls() { return Lines(ReadFile(kLog)); }
    static void ClearCalls() { WriteFile(kLog, ""); }

    std::vector<StandIn> tools_;
};

// --- queries -------------------------------------------------------------------------

TEST_F(CrmTools, QueriesRunTheirToolWithTheExactXPath) {
    // The eight fixed ids come first and RULE_SB with the host name last, so the order differs
    // from the rule numbers. The node condition is joined with "and", so a rule placed on the
    // other node does not count.
    const std::string ruleXPath =
        "//rsc_location[(@id=\"RULE_SYNC_DONE\" or @id=\"RULE_CONF_SYNC_DONE\" or "
        "@id=\"RULE_SPACE_SYNC\" or @id=\"RULE_SERV_FAIL\" or @id=\"RULE_MEMSIZE\" or "
        "@id=\"RULE_PING_SERVER\" or @id=\"RULE_VER_MISMATCH\" or @id=\"RULE_TEMP\" or "
        "@id=\"RULE_SB_nas-b\") and (@node=\"nas-b\")]";
    // The exit field is what cibadmin returns and result what the function should make of it: 0
    // means found and gives 1, another status gives 0. The admin epoch row is the exception, as it
    // is an edit and hands the tool's status through, 3 for 3. An empty call means that only the
    // number of calls is checked, and an empty log that messages are not. In these rows node type
    // 1 stands for nas-a, this box, and 2 for nas-b.
    const struct {
        const char *name;
        std::function<int()> query;
        int exit;
        int result;
        std::string call;
        std::vector<std::string> log;
    } cases[] = {
        {"target role",
         [] { return HACrmTargetRoleExist("DRBD"); },
         0,
         1,
         Call("cibadmin", "run",
              {"-Ql", "--xpath",
               "//nvpair[@id=\"DRBD-meta_attributes-target-role\" and @name=\"target-role\"]"}),
         {}},
        {"no target role", [] { return HACrmTargetRoleExist("DRBD"); }, 1, 0, "", {}},
        {"constraint id",
         [] { return HACrmConstraintIdExist("RULE_TEMP"); },
         0,
         1,
         Call("cibadmin", "std", {"-Ql", "--xpath", "//rsc_location[@id='RULE_TEMP']"}),
         {}},
        {"no constraint id", [] { return HACrmConstraintIdExist("RULE_TEMP"); }, 6, 0, "", {}},
        {"ip unmanaged",
         [] { return HACrmIpIsUnmanaged(); },
         0,
         1,
         Call("cibadmin", "run",
              {"-Ql", "--xpath",
               "//nvpair[@id=\"IP-meta_attributes-is-managed\" and @name=\"is-managed\" and "
               "@value=\"false\"]"}),
         {}},
        {"ip managed", [] { return HACrmIpIsUnmanaged(); }, 1, 0, "", {}},
        {"admin epoch",
         [] { return HACrmAdminEpochIncrease(); },
         3,
         3,
         Call("cibadmin", "std",
              {"--modify", "--xml-text", "<cib admin_epoch=\"admin_epoch++\"/>"}),
         {}},
        {"failed op local",
         [] { return HACrmNodeFailedOpExist(1); },
         0,
         1,
         FailedOpQuery("nas-a"),
         {R"(\[HA-INFO\] libcrm\.cpp:\d+: Query failed operations with XPath: //node_state\[@id="nas-a"\]//nvpair\[contains\(@id,"fail-count"\)\])"}},
        {"no failed op remote",
         [] { return HACrmNodeFailedOpExist(2); },
         1,
         0,
         FailedOpQuery("nas-b"),
         {}},
        {"node exists",
         [] { return HACrmIsNodeExist(2); },
         0,
         1,
         Call("cibadmin", "run", {"--query", "--local", "--xpath", "//node[@id=\"nas-b\"]"}),
         {R"(\[HA-DEBUG\] libcrm\.cpp:\d+: HACrmIsNodeExist: 2)",
          R"(\[HA-INFO\] libcrm\.cpp:\d+: Query node existence with XPath: //node\[@id="nas-b"\])"}},
        {"constraint on node",
         [] { return HACrmConstraintExist(1, 6); },
         0,
         1,
         Call("cibadmin", "run",
              {"--query", "--xpath", "//rsc_location[@id=\"RULE_SB_nas-a\" and @node=\"nas-a\"]"}),
         {}},
        {"no constraint on remote",
         [] { return HACrmConstraintExist(2, 0); },
         1,
         0,
         Call("cibadmin", "run",
              {"--query", "--xpath", "//rsc_location[@id=\"RULE_SYNC_DONE\" and @node=\"nas-b\"]"}),
         {}},
        {"rule on node",
         [] { return HACrmNodeRuleExist(2); },
         0,
         1,
         Call("cibadmin", "std", {"--query", "--local", "--xpath", ruleXPath}),
         {}},
        {"no rule on node", [] { return HACrmNodeRuleExist(2); }, 1, 0, "", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearCalls();
        Answer("cibadmin", "exit " + std::to_string(c.exit));
        // Created anew for each row, so messages of the previous query cannot satisfy this one.
        SyslogCapture log;
        EXPECT_EQ(c.query(), c.result);
        const std::vector<std::string> calls = Calls();
        // This has to be fatal, because the next check reads the first entry, which does not exist
        // if no tool was run.
        ASSERT_EQ(calls.size(), 1u) << Joined(calls);
        if (!c.call.empty()) {
            EXPECT_EQ(calls[0], c.call);
        }
        if (!c.log.empty())
            ExpectInOrder(log.Messages(), c.log);
    }
}

TEST_F(CrmTools, QueriesWithoutHostRunNothing) {
    // With host1 missing, a query about node type 2 has no name to put into its XPath. It has to
    // answer 0 without running a tool, since an XPath with an empty name would ask something else.
    Conf(kNoRemote);
    NodeStatus("nas-a: ONLINE\n");
    SyslogCapture log;
    EXPECT_EQ(HACrmNodeFailedOpExist(2), 0);
    EXPECT_EQ(HACrmIsNodeExist(2), 0);
    EXPECT_EQ(HACrmNodeRuleExist(2), 0);
    // Node type 5 is neither 1 nor 2; it gets the same answer as a missing host.
    EXPECT_EQ(HACrmNodeFailedOpExist(5), 0);
    // A pair without a passive server: 0 before the host is asked for.
    ASSERT_EQ(HAPairStatusGet(), HA_PAIR_STATUS_NO_PASSIVE);
    EXPECT_EQ(HACrmConstraintExist(2, 0), 0);
    // The capture covers the whole test so far, so this also shows that the three queries above
    // say nothing about a missing name.
    EXPECT_FALSE(log.Contains("Failed to get host name of node type"));
    // Not a pair (a daemon gone): the host is asked for and missing.
    WriteFile("/var/run/pacemaker.pid", "0\n");
    EXPECT_EQ(HACrmConstraintExist(2, 0), 0);
    EXPECT_TRUE(
        log.Contains(R"(^\[HA-ERROR\] libcrm\.cpp:\d+: Failed to get host name of node type 2$)"));
    // A rule without an id.
    EXPECT_EQ(HACrmConstraintExist(1, 9), 0);
    // The log was not cleared in between, so this covers all the queries above, including the one
    // for rule 9, which has no id.
    EXPECT_TRUE(Calls().empty()) << Joined(Calls());
}

// Only rule 6 uses the name: rule 4 gives RULE_MEMSIZE although "nas2" is passed, while rule 6
// without a name, or with one that holds a single quote, has no id. Numbers above 8 and below 0
// are refused whether a name is given or not.
TEST(HACrmConstraintId, RulesToIds) {
    const struct {
        int rule;
        const char *name;
        const char *id;  // null: no id
    } cases[] = {
        {0, nullptr, "RULE_SYNC_DONE"},
        {1, nullptr, "RULE_CONF_SYNC_DONE"},
        {2, nullptr, "RULE_SPACE_SYNC"},
        {3, nullptr, "RULE_SERV_FAIL"},
        {4, "nas2", "RULE_MEMSIZE"},
        {5, nullptr, "RULE_PING_SERVER"},
        {6, "nas2", "RULE_SB_nas2"},
        {6, nullptr, nullptr},
        {6, "", nullptr},
        {6, "a'b", nullptr},
        {7, nullptr, "RULE_VER_MISMATCH"},
        {8, nullptr, "RULE_TEMP"},
        {9, "nas2", nullptr},
        {12, nullptr, nullptr},
        {-1, nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rule);
        char buf[1024] = "untouched";
        EXPECT_EQ(HACrmConstraintIdGet(buf, c.rule, c.name), c.id != nullptr);
        // The buffer is only compared where an id is expected; after a refusal nothing may be
        // assumed about what is in it.
        if (c.id) {
            EXPECT_STREQ(buf, c.id);
        }
    }
    // An id of 1023 characters fits, one more does not.
    char buf[1024];
    // "RULE_SB_" has 8 characters, so 1015 more make 1023 and the ending null fills the 1024th
    // byte. With 1016 the text alone takes up the whole buffer and no room is left for the null.
    EXPECT_TRUE(HACrmConstraintIdGet(buf, 6, std::string(1023 - 8, 'n').c_str()));
    EXPECT_FALSE(HACrmConstraintIdGet(buf, 6, std::string(1024 - 8, 'n').c_str()));
}

// --- constraint edits -------------------------------------------------------------------

TEST_F(CrmTools, ConstraintSetAddsAndRemoves) {
    // Add: the create, then its check finds the id.
    Answer("cibadmin", "exit 0");
    SyslogCapture log;
    RecordedWaits waits;
    // The arguments are add (1) or remove (0), the node type and the rule, so this adds rule 3,
    // RULE_SERV_FAIL, against nas-b.
    EXPECT_EQ(HACrmConstraintSet(1, 2, 3), 0);
    EXPECT_EQ(
        Calls(),
        (std::vector<std::string>{
            Call("cibadmin", "run",
                 {"--create", "-X",
                  Replaced(Replaced(kConstraintXml, "%ID", "RULE_SERV_FAIL"), "%NODE", "nas-b")}),
            Call("cibadmin", "std", {"-Ql", "--xpath", "//rsc_location[@id='RULE_SERV_FAIL']"}),
        }));
    EXPECT_TRUE(log.Contains(
        R"(^\[HA-INFO\] libcrm\.cpp:\d+: Add constraint RULE_SERV_FAIL on node nas-b$)"));

    // Remove: the check no longer finds it; rule 6 names the node.
    Answer("cibadmin", "[ \"$1\" = -Ql ] && exit 1; exit 0");
    // The answer set just before tells the two kinds of call apart by the first argument: the -Ql
    // check fails, meaning the id is gone, while the delete itself succeeds.
    ClearCalls();
    EXPECT_EQ(HACrmConstraintSet(0, 2, 6), 0);
    EXPECT_EQ(Calls(), ConstraintDelete("RULE_SB_nas-b"));
    EXPECT_TRUE(log.Contains(R"(^\[HA-INFO\] libcrm\.cpp:\d+: Remove constraint RULE_SB_nas-b$)"));
    // Covers the add and the remove: both checks were met on the first run, so there was no reason
    // to wait between runs.
    EXPECT_TRUE(waits.Microseconds().empty());

    // Without the remote's name: removing rules 0, 2 and 3 needs none,
    // adding and rule 6 do.
    Conf(kNoRemote);
    // The same removal works without the partner's name because these ids hold no host. An edit
    // that refused here would leave the constraints behind after the partner has left the
    // configuration.
    ClearCalls();
    EXPECT_EQ(HACrmConstraintSet(0, 2, 0), 0);
    EXPECT_EQ(HACrmConstraintSet(0, 2, 2), 0);
    EXPECT_EQ(HACrmConstraintSet(0, 2, 3), 0);
    std::vector<std::string> expected = ConstraintDelete("RULE_SYNC_DONE");
    for (const char *id : {"RULE_SPACE_SYNC", "RULE_SERV_FAIL"})
        for (const std::string &c : ConstraintDelete(id))
            expected.push_back(c);
    EXPECT_EQ(Calls(), expected);
    ClearCalls();
    // Both have to fail before a tool is run: rule 6 needs the name for its id, and an add needs
    // it for the node attribute. Each one logs the missing name, which makes the two messages
    // counted below.
    EXPECT_EQ(HACrmConstraintSet(0, 2, 6), -1);
    EXPECT_EQ(HACrmConstraintSet(1, 2, 3), -1);
    EXPECT_EQ(
        CountMatching(log.Messages(),
                      R"(\[HA-ERROR\] libcrm\.cpp:\d+: Failed to get host name of node type 2)"),
        2u);
    // No id.
    EXPECT_EQ(HACrmConstraintSet(0, 1, 9), -1);
    EXPECT_TRUE(Calls().empty()) << Joined(Calls());
}

// An edit whose check never gives the expected answer: five runs 3 s apart,
// and still 0.
TEST_F(CrmTools, ConstraintSetRetryRunsOut) {
    // An add is done only when its check exits with 0, so a tool that fails each time can never
    // satisfy it.
    Answer("cibadmin", "exit 1");
    SyslogCapture log;
    RecordedWaits waits;
    EXPECT_EQ(HACrmConstraintSet(1, 1, 0), 0);
    // Four waits for five runs: there is none after the last run, since nothing would follow it.
    EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>(4, 3 * kSecond));
    const std::vector<std::string> calls = Calls();
    // Five runs of two calls each, the create and its check. The creates therefore sit at the even
    // positions that the loop looks at.
    ASSERT_EQ(calls.size(), 10u);
    for (size_t i = 0; i < calls.size(); i += 2)
        EXPECT_EQ(calls[i].substr(0, 25), "cibadmin run\t--create\t-X\t") << i;
    // The line about the added constraint is logged after the timeout, so its presence in the log
    // does not prove that the constraint was found.
    ExpectInOrder(log.Messages(),
                  {R"(\[HA-ERROR\] libcrm\.cpp:\d+: check RULE_SYNC_DONE timeout)",
                   R"(\[HA-INFO\] libcrm\.cpp:\d+: Add constraint RULE_SYNC_DONE on node nas-a)"});
}

// Another process holds the crm-operation lock: 10 s of tries, the message,
// and the edits go on without it.
TEST_F(CrmTools, BusyCrmLockIsLoggedAndTheEditGoesOn) {
    // For a removal, a failing query is the wanted answer, so the only waits in this test are
    // those for the lock.
    Answer("cibadmin", "exit 1");
    // The lock stays held until Release, so each try in the two calls below fails.
    FlockHolder holder("/tmp/ha/.ha.crm_operation.lock");
    SyslogCapture log;
    RecordedWaits waits;
    EXPECT_EQ(HACrmConstraintSet(0, 1, 8), 0);
    EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>(10, kSecond));
    EXPECT_TRUE(
        log.Contains(R"(^\[HA-ERROR\] libcrm\.cpp:\d+: Failed to lock for setting constraint$)"));
    EXPECT_EQ(Calls(), ConstraintDelete("RULE_TEMP"));

    ClearCalls();
    EXPECT_EQ(HACrmStateClean(), 0);
    EXPECT_TRUE(log.Contains(R"(^\[HA-ERROR\] libcrm\.cpp:\d+: Failed to lock for clean state$)"));
    // Seven steps of two calls each, the full sequence for checks that are met at once: not
    // getting the lock leaves no step out.
    EXPECT_EQ(Calls().size(), 14u);
    // The waits add up over the test: 10 for the constraint edit and 10 more for the clean-up,
    // which shows that both try equally long for the same lock.
    EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>(20, kSecond));

    // Free again: no tries, no message.
    holder.Release();
    EXPECT_EQ(HACrmConstraintSet(0, 1, 8), 0);
    // Still the 20 waits from before, so the free lock was taken at the first try.
    EXPECT_EQ(waits.Microseconds().size(), 20u);
    EXPECT_EQ(CountMatching(log.Messages(), R"(.*Failed to lock for setting constraint)"), 1u);
}

TEST_F(CrmTools, RemoveAllRemovesRulesZeroToEight) {
    Answer("cibadmin", "[ \"$1\" = -Ql ] && exit 1; exit 0");
    SyslogCapture log;
    // The partner's name goes into the RULE_SB id only; the other eight deletes are the same for
    // either node.
    EXPECT_EQ(HACrmConstraintRemoveAll(2), 0);
    EXPECT_EQ(Calls(), RemoveAllCalls("nas-b"));
    EXPECT_TRUE(log.Contains(R"(^\[HA-NOTICE\] libcrm\.cpp:\d+: crm remove constraint: 2$)"));
}

// --- state clean-up ------------------------------------------------------------------------

std::vector<std::string> StateCleanPass(const std::string &what) {
    // One run of a clean-up step, an edit followed by its check. A name with "cli-" is a
    // constraint that crm deletes and the standard runner looks up. "is-managed" is an attribute
    // of DRBD and is looked up only with the value false. Another name is a resource that loses
    // its target-role.
    const std::string kDeleteParam = "--delete-parameter";
    if (what.starts_with("cli-"))
        return {Call("crm", "run", {"configure", "delete", what}),
                Call("cibadmin", "std", {"-Ql", "--xpath", "//rsc_location[@id='" + what + "']"})};
    if (what == "is-managed")
        return {Call("crm_resource", "run",
                     {"--resource", "DRBD", kDeleteParam, "is-managed", "--meta"}),
                Call("cibadmin", "run",
                     {"-Ql", "--xpath",
                      "//nvpair[@id=\"DRBD-meta_attributes-is-managed\" and @name=\"is-managed\" "
                      "and @value=\"false\"]"})};
    return {
        Call("crm_resource", "run", {"--resource", what, kDeleteParam, "target-role", "--meta"}),
        Call("cibadmin", "run",
             {"-Ql", "--xpath",
              "//nvpair[@id=\"" + what + "-meta_attributes-target-role\" and " +
                  "@name=\"target-role\"]"})};
}

// The order is part of what is tested. DRBD has two steps, first its target-role and then
// is-managed, so a message that names only the resource shows up twice for it.
const std::vector<std::string> kCleanSteps = {"cli-standby-DUMMY_START",
                                              "cli-prefer-DUMMY_START",
                                              "INFO_SET",
                                              "CONF_SYNC",
                                              "CHECKPOINT_LAST",
                                              "DRBD",
                                              "is-managed"};

TEST_F(CrmTools, StateCleanRunsItsSevenRetriesInOrder) {
    // Every query finds nothing: each check is met at once.
    Answer("cibadmin", "exit 1");
    RecordedWaits waits;
    // A failing query means that the constraint or attribute is absent, which is what each step
    // wants. One run per step makes 14 calls.
    EXPECT_EQ(HACrmStateClean(), 0);
    std::vector<std::string> expected;
    for (const std::string &step : kCleanSteps)
        for (const std::string &c : StateCleanPass(step))
            expected.push_back(c);
    EXPECT_EQ(Calls(), expected);
    EXPECT_TRUE(waits.Microseconds().empty());
}

TEST_F(CrmTools, StateCleanRetriesRunOutAndStill0) {
    // Every query matches: no check is ever met.
    Answer("cibadmin", "exit 0");
    SyslogCapture log;
    RecordedWaits waits;
    EXPECT_EQ(HACrmStateClean(), 0);
    // Each step uses up its own five runs before the next one starts, so the passes are nested
    // inside the steps: 7 times 5 runs of two calls, 70 in all.
    std::vector<std::string> expected;
    for (const std::string &step : kCleanSteps)
        for (int pass = 0; pass < 5; ++pass)
            for (const std::string &c : StateCleanPass(step))
                expected.push_back(c);
    EXPECT_EQ(Calls(), expected);
    // Four waits of 3 s in each of the seven steps, 28 in all. Moving on to the next step costs no
    // wait.
    EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>(7 * 4, 3 * kSecond));
    ExpectInOrder(log.Messages(), {
                                      R"(.*: check cli-standby-DUMMY_START timeout)",
                                      R"(.*: check cli-prefer-DUMMY_START timeout)",
                                      R"(.*: check INFO_SET timeout)",
                                      R"(.*: check CONF_SYNC timeout)",
                                      R"(.*: check CHECKPOINT_LAST timeout)",
                                      R"(.*: check DRBD timeout)",
                                      R"(.*: check DRBD timeout)",
                                  });
}

// --- node list ----------------------------------------------------------------------------------

TEST_F(CrmTools, NodeListTakesThreeFieldLinesButLostNodes) {
    const struct {
        const char *name;
        std::string out;
        int exit;
        int result;
        std::set<std::string> nodes;
    } cases[] = {
        {"lost node", "1 nas-a member\n2 nas-b lost\n", 0, 1, {"nas-a"}},
        {"trimmed and blank lines",
         "  1 nas-a member \t\n\n   \n2 nas-b member",
         0,
         2,
         {"nas-a", "nas-b"}},
        {"two and four fields", "1 nas-a\n2 nas-b member extra\n3 nas-c member\n", 0, 1, {"nas-c"}},
        {"a double blank is an empty field", "1  nas-a member\n", 0, 0, {}},
        {"nothing listed", "", 0, 0, {}},
        {"failing tool", "1 nas-a member\n", 1, -1, {"before"}},
        {"killed tool", "1 nas-a member\n", -9, -1, {"before"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearCalls();
        Answer("crm_node", "printf '" + c.out + "'\n" +
                               (c.exit < 0 ? "kill -9 $$" : "exit " + std::to_string(c.exit)));
        // An entry that no row lists: it has to vanish when the tool succeeds, even with an empty
        // list, and stay when the tool fails, although valid lines were printed before the
        // failure.
        std::set<std::string> nodes = {"before"};
        EXPECT_EQ(HACrmNodeListGet(&nodes), c.result);
        EXPECT_EQ(nodes, c.nodes);
        EXPECT_EQ(Calls(), std::vector<std::string>{Call("crm_node", "run", {"--list"})});
    }
    EXPECT_EQ(HACrmNodeListGet(nullptr), -1);
}

// --- standby -----------------------------------------------------------------------------------

std::string Standby(const std::string &host) {
    return Call("crm", "std", {"node", "standby", host});
}

TEST_F(CrmTools, StandbyWaitsUntilTheGroupLeaves) {
    // Located until the third wait; then none of the five is on the host.
    Located("nas-b");
    Answer("cibadmin", "exit 1");
    RecordedWaits waits;
    // The count starts at 1. Three checks find DUMMY_START on nas-b, each followed by another
    // standby and a wait of 1 s; the change during the third wait lets the fourth check go on
    // through all five resources.
    waits.OnWait([](size_t count, uint64_t) {
        if (count == 3)
            Located("nas-a");
    });
    SyslogCapture log;
    // The result is 1 only because the query for failed operations, made after the group has left,
    // finds nothing.
    EXPECT_EQ(HACrmStandby(2), 1);
    EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>(3, kSecond));
    std::vector<std::string> expected = {Standby("nas-b")};
    // A check stops at the first resource still on the host, so DUMMY_START is the only one asked
    // for while the group is there.
    for (int check = 0; check < 3; ++check) {
        expected.push_back(Locate("DUMMY_START"));
        expected.push_back(Standby("nas-b"));
    }
    for (const char *r : {"DUMMY_START", "CHECKPOINT_LAST", "CONF_SYNC", "DRBD", "INFO_SET"})
        expected.push_back(Locate(r));
    // The local node's failed operations decide, whatever node was put in standby.
    expected.push_back(FailedOpQuery("nas-a"));
    EXPECT_EQ(Calls(), expected);
    EXPECT_TRUE(log.Contains(R"(^\[HA-DEBUG\] libcrm\.cpp:\d+: HACrmStandby 2$)"));
    // The marker file belongs to the timeout alone, so a standby that worked must not leave one.
    EXPECT_FALSE(Exists("/var/lib/ha/ha_standby_failed-nas-b"));
}

TEST_F(CrmTools, StandbyGroupGoneAtOnceButLocalFailedOperation) {
    // CONF_SYNC runs on nas-a, which must not count as still being on nas-b: the resource is
    // located, but on another host. The check therefore passes at once, and the 0 comes from the
    // failed operation alone.
    Located("nas-a", "CONF_SYNC");
    Answer("cibadmin", "exit 0");
    SyslogCapture log;
    RecordedWaits waits;
    EXPECT_EQ(HACrmStandby(2), 0);
    EXPECT_EQ(Calls(), (std::vector<std::string>{Standby("nas-b"), Locate("DUMMY_START"),
                                                 Locate("CHECKPOINT_LAST"), Locate("CONF_SYNC"),
                                                 Locate("DRBD"), Locate("INFO_SET"),
                                                 FailedOpQuery("nas-a")}));
    EXPECT_TRUE(log.Contains(R"(^\[HA-ERROR\] libcrm\.cpp:\d+: Local has failed CRM operation$)"));
    EXPECT_TRUE(waits.Microseconds().empty());
}

TEST_F(CrmTools, StandbyTimesOutAfter1202Checks) {
    // One resource left on the host is enough to keep the wait going to its end.
    Located("nas-b", "DUMMY_START");
    SyslogCapture log;
    RecordedWaits waits;
    EXPECT_EQ(HACrmStandby(2), 0);
    // One wait fewer than the 1202 checks, as the last check is followed by the timeout and not by
    // another standby.
    EXPECT_EQ(waits.Microseconds().size(), 1201u);
    EXPECT_EQ(Total(waits.Microseconds()), 1201 * kSecond);
    // The standby before every sleep; after the last check the clear-state.
    std::vector<std::string> expected = {Standby("nas-b")};
    for (int check = 1; check < 1202; ++check) {
        expected.push_back(Locate("DUMMY_START"));
        expected.push_back(Standby("nas-b"));
    }
    expected.push_back(Locate("DUMMY_START"));
    expected.push_back(Call("crm", "std", {"-F", "node", "clearstate", "nas-b"}));
    EXPECT_EQ(Calls(), expected);
    // The file name contains the host name, which is one reason why names with a path in them have
    // to be refused.
    EXPECT_TRUE(Exists("/var/lib/ha/ha_standby_failed-nas-b"));
    EXPECT_TRUE(
        log.Contains(R"(^\[HA-ERROR\] libcrm\.cpp:\d+: crm standby timeout \(host: nas-b\)$)"));
    // After a timeout the failed operations are not asked for, so this message must not hide the
    // real cause.
    EXPECT_FALSE(log.Contains("failed CRM operation"));
}

// --- node online ------------------------------------------------------------------------------

std::string Online(const std::string &host) {
    return Call("crm", "std", {"node", "online", host});
}
// Node online clears the state through the caller's runner, while the clear-state after a standby
// timeout goes through the standard one. The two expected lines are therefore not interchangeable.
std::string ClearState(const std::string &host) {
    return Call("crm", "run", {"-F", "node", "clearstate", host});
}

TEST_F(CrmTools, NodeOnlineSteps) {
    // In the first row the status turns online during the second wait, and yet there are three
    // runs and three waits, so a wait also follows once the node is online. The second row shows
    // the same with its single wait. A status line without a state ends the retries early. The
    // last row gives up after 6 runs, 5 notices and 4 waits. The function returns 1 in each row,
    // the timeout included, so a caller cannot tell them apart by the result.
    const struct {
        const char *name;
        size_t changeAt;           // after this many waits (0: never)
        std::string changeTo;      // the node status file then
        size_t onlines;            // "node online" runs
        size_t waits;              // of 10 s
        std::vector<int> retries;  // notices
        bool timeout;
    } cases[] = {
        {"online after two renewals", 2, "nas-a: ONLINE\nnas-b: ONLINE\n", 3, 3, {0, 1}, false},
        {"online at once", 0, "", 1, 1, {}, false},
        {"status gone", 1, "nas-a: ONLINE\nnas-b:\n", 2, 1, {0, 1}, false},
        {"never online", 0, "", 6, 4, {0, 1, 2, 3, 4}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ClearCalls();
        // The node must not be online at the start, or nothing would be run at all. The row that
        // succeeds at once starts as OFFLINE STANDBY, which also counts as not online.
        NodeStatus(std::string("nas-a: ONLINE\nnas-b: ") +
                   (c.changeAt == 0 && c.onlines == 1 ? "OFFLINE STANDBY\n" : "OFFLINE\n"));
        RecordedWaits waits;
        // "online at once": online as soon as the first run was made.
        if (c.onlines == 1)
            Answer("crm", "[ \"$2\" = online ] && printf 'nas-a: ONLINE\\nnas-b: ONLINE\\n' > " +
                              kNodeStatus + "; exit 0");
        else
            Answer("crm", "exit 0");
        // The row is captured by reference, which is fine because the recorder lives no longer
        // than this turn of the loop.
        waits.OnWait([&c](size_t count, uint64_t) {
            if (c.changeAt && count == c.changeAt)
                NodeStatus(c.changeTo);
        });
        SyslogCapture log;
        EXPECT_EQ(HACrmNodeOnline(2), 1);
        std::vector<std::string> expected = {ClearState("nas-b")};
        for (size_t i = 0; i < c.onlines; ++i)
            expected.push_back(Online("nas-b"));
        EXPECT_EQ(Calls(), expected);
        EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>(c.waits, 10 * kSecond));
        std::vector<std::string> notices;
        for (const int n : c.retries)
            notices.push_back(R"(\[HA-NOTICE\] libcrm\.cpp:\d+: node online retry: )" +
                              std::to_string(n));
        ExpectInOrder(log.Messages(), notices);
        // The order check above does not rule out extra notices, so the exact number is compared
        // as well.
        EXPECT_EQ(CountMatching(log.Messages(), R"(.*node online retry: \d+)"), c.retries.size());
        EXPECT_EQ(log.Contains(R"(^\[HA-ERROR\] libcrm\.cpp:\d+: node online timeout: 6$)"),
                  c.timeout);
    }
}

TEST_F(CrmTools, NodeOnlineLeavesAnOnlineOrUnnamedNode) {
    SyslogCapture log;
    // The fixture starts with nas-b online, so there is nothing to do. A node without a name also
    // gives 1, and neither case may reach a tool.
    EXPECT_EQ(HACrmNodeOnline(2), 1);
    EXPECT_TRUE(log.Contains(R"(^\[HA-DEBUG\] libcrm\.cpp:\d+: Remote node is online$)"));
    Conf(kNoRemote);
    EXPECT_EQ(HACrmNodeOnline(2), 1);
    EXPECT_TRUE(Calls().empty()) << Joined(Calls());
}

// --- resource wait -----------------------------------------------------------------------------

TEST_F(CrmTools, ResourcesReadyWhenTheEndRunsHere) {
    Answer("cibadmin", "exit 1");
    Located("nas-b", "DUMMY_START");  // DUMMY_END nowhere
    RecordedWaits waits;
    // DUMMY_END is found in the third pass, after two passes that each asked for failed operations
    // and then waited 30 s. The second query for it, right after it is found, asks whether it runs
    // on this box, and that ends the wait with 1.
    waits.OnWait([](size_t count, uint64_t) {
        if (count == 2)
            Located("nas-a", "DUMMY_END");
    });
    EXPECT_EQ(HACrmResourcesReadyWait(), 1);
    EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>(2, 30 * kSecond));
    EXPECT_EQ(Calls(), (std::vector<std::string>{Locate("DUMMY_END"), FailedOpQuery("nas-a"),
                                                 Locate("DUMMY_END"), FailedOpQuery("nas-a"),
                                                 Locate("DUMMY_END"), Locate("DUMMY_END")}));
}

TEST_F(CrmTools, ResourcesReadyWhenTheBaseRunsHere) {
    Answer("cibadmin", "exit 1");
    // DUMMY_END runs, but on the partner, so the first wait ends at once and the function goes on
    // to the four base resources on this box.
    Located("nas-b", "DUMMY_END");
    RecordedWaits waits;
    // The new answer replaces the old one, so DUMMY_END no longer runs anywhere. That does no
    // harm, as it is not asked for again in this phase.
    waits.OnWait([](size_t count, uint64_t) {
        if (count == 1)
            Located("nas-a", "CONF_SYNC|INFO_SET|CHECKPOINT_LAST|DRBD");
    });
    EXPECT_EQ(HACrmResourcesReadyWait(), 1);
    EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>(1, 30 * kSecond));
    // Two queries for DUMMY_END, one for whether it runs at all and one for whether it runs here.
    // The base check stops at CONF_SYNC in the first pass; only when each resource is found does
    // it reach DRBD.
    EXPECT_EQ(Calls(), (std::vector<std::string>{Locate("DUMMY_END"), Locate("DUMMY_END"),
                                                 Locate("CONF_SYNC"), FailedOpQuery("nas-a"),
                                                 Locate("CONF_SYNC"), Locate("INFO_SET"),
                                                 Locate("CHECKPOINT_LAST"), Locate("DRBD")}));
}

TEST_F(CrmTools, ResourcesReadyStopsAtALocalFailedOperation) {
    Answer("cibadmin", "exit 0");
    // No resource has the name NONE, so each query for a location fails.
    Located("nas-b", "NONE");
    SyslogCapture log;
    RecordedWaits waits;
    EXPECT_EQ(HACrmResourcesReadyWait(), 0);
    // The failed operation is looked at before the first wait, so a cluster that cannot start its
    // resources does not hold the caller for the full time.
    EXPECT_EQ(Calls(), (std::vector<std::string>{Locate("DUMMY_END"), FailedOpQuery("nas-a")}));
    EXPECT_TRUE(log.Contains(R"(^\[HA-ERROR\] libcrm\.cpp:\d+: Local has failed operation$)"));
    EXPECT_TRUE(waits.Microseconds().empty());
}

// Nothing ever runs: 162 passes, 12 passes, then the local node is brought
// online again.
TEST_F(CrmTools, ResourcesReadyWaitRunsOut) {
    Answer("cibadmin", "exit 1");
    Located("nas-b", "NONE");
    // This box has to be offline here, or the attempt to bring it online would find it online and
    // run nothing.
    NodeStatus("nas-a: OFFLINE\nnas-b: ONLINE\n");
    SyslogCapture log;
    RecordedWaits waits;
    EXPECT_EQ(HACrmResourcesReadyWait(), 0);
    // 162 and 12 passes have 161 and 11 waits between them, since no wait follows the last pass of
    // either phase.
    std::vector<uint64_t> expected(161 + 11, 30 * kSecond);
    expected.insert(expected.end(), 4, 10 * kSecond);  // the node online's steps
    EXPECT_EQ(waits.Microseconds(), expected);
    std::vector<std::string> calls;
    for (int pass = 0; pass < 162; ++pass) {
        calls.push_back(Locate("DUMMY_END"));
        calls.push_back(FailedOpQuery("nas-a"));
    }
    calls.push_back(Locate("DUMMY_END"));  // on this box?
    for (int pass = 0; pass < 12; ++pass) {
        calls.push_back(Locate("CONF_SYNC"));
        calls.push_back(FailedOpQuery("nas-a"));
    }
    // The same sequence as in the row "never online" above: one clear-state, six runs and four
    // waits.
    calls.push_back(ClearState("nas-a"));
    for (int run = 0; run < 6; ++run)
        calls.push_back(Online("nas-a"));
    EXPECT_EQ(Calls(), calls);
    ExpectInOrder(
        log.Messages(),
        {R"(\[HA-ERROR\] libcrm\.cpp:\d+: Timed out on checking DUMMY_END)",
         R"(\[HA-ERROR\] libcrm\.cpp:\d+: Timed out on checking all end, try to online again)",
         R"(\[HA-ERROR\] libcrm\.cpp:\d+: node online timeout: 6)"});
}

TEST_F(CrmTools, ResourcesReadyWithoutLocalHost) {
    // The box is neither of the configured names, so it is taken for host1, which is missing.
    // Without a local name no location can be compared, and the function gives up before it runs a
    // tool.
    SetBoxName("nas-c");
    Conf("host0=\"nas-a\"\n");
    SyslogCapture log;
    EXPECT_EQ(HACrmResourcesReadyWait(), 0);
    EXPECT_TRUE(log.Contains(R"(^\[HA-ERROR\] libcrm\.cpp:\d+: Failed to get local hostname$)"));
    EXPECT_TRUE(Calls().empty());
}

// --- partner removal -------------------------------------------------------------------------

std::vector<std::string> DeletePass(const std::string &remote, const std::string &nodeId) {
    // One pass of removing the partner, in the order the calls are made. The cluster tools know
    // the partner partly by name and partly by node id: the id is used by the crm_node removal and
    // in the last key, the name by the other five.
    return {
        Call("crm", "run", {"-F", "node", "fence", remote}),
        Call("crm", "run", {"-F", "node", "clearstate", remote}),
        Call("crm", "run", {"node", "delete", remote}),
        Call("crm_node", "run", {"-R", nodeId, "--force"}),
        Call("cibadmin", "run",
             {"--delete", "--obj_type", "nodes", "--crm_xml", "<node uname=\"" + remote + "\"/>"}),
        Call("cibadmin", "run",
             {"--delete", "--obj_type", "status", "--crm_xml",
              "<node_state uname=\"" + remote + "\"/>"}),
        Call("corosync-objctl", "run", {"-d", "runtime.totem.pg.mrp.srp.members." + nodeId})};
}
const std::string kNodeList = Call("crm_node", "run", {"--list"});

// crm_node answers "--list" with the nodes of the file /run/crm/nodes.
void ListedNodes(const std::string &names) {
    // Ids count up from 1 and each node is a member: "nas-a nas-b" becomes "1 nas-a member" and "2
    // nas-b member". Names are separated by one blank.
    std::string text;
    int id = 1;
    for (size_t pos = 0; pos < names.size();) {
        // After the last name find gives npos, which min turns into the length, so that the step
        // past the blank ends the loop instead of wrapping around.
        const size_t end = std::min(names.find(' ', pos), names.size());
        text += std::to_string(id++) + " " + names.substr(pos, end - pos) + " member\n";
        pos = end + 1;
    }
    WriteFile("/run/crm/nodes", text);
}

// For the removal of the partner. The node list comes from a file that a test can rewrite during a
// wait, and by default the partner is already offline and no longer listed. Constraint checks are
// met at once, so the waits recorded here come from the removal itself.
class Unbind : public CrmTools {
  protected:
    void SetUp() override {
        CrmTools::SetUp();
        Answer("crm_node", "[ \"$1\" = --list ] && cat /run/crm/nodes; exit 0");
        Answer("cibadmin", "[ \"$1\" = -Ql ] && exit 1; exit 0");
        ListedNodes("nas-a");
        NodeStatus("nas-a: ONLINE\nnas-b: OFFLINE\n");
    }
};

// The partner is gone at once: the message, one delete pass, the list read
// again after 30 s, and the partner's constraints removed. The node id
// follows the partner's heartbeat address.
TEST_F(Unbind, PartnerGoneAtOnce) {
    for (const auto &[address, nodeId] :
         {std::pair<std::string, std::string>{"169.254.1.2", "33685161"},
          {"169.254.1.1", "16907945"},
          {"169.254.1.10", "33685161"}}) {
        SCOPED_TRACE(address);
        Conf("host0=\"nas-a\"\nhost1=\"nas-b\"\ndrbd_ip1=\"" + address + "\"\n");
        ClearCalls();
        SyslogCapture log;
        RecordedWaits waits;
        EXPECT_EQ(HAUnbindRemote("why"), 0);
        std::vector<std::string> expected = {
            Call("crm_node", "run", {"--node", "nas-b", "--mesg", "UNBIND  why"}), kNodeList};
        for (const std::string &c : DeletePass("nas-b", nodeId))
            expected.push_back(c);
        // The list is read twice after the delete pass, before and after the wait of 30 s. The
        // partner counts as removed only if it is missing both times.
        expected.push_back(kNodeList);
        expected.push_back(kNodeList);
        for (const std::string &c : RemoveAllCalls("nas-b"))
            expected.push_back(c);
        EXPECT_EQ(Calls(), expected);
        EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>{30 * kSecond});
        EXPECT_TRUE(log.Contains(R"(^\[HA-WARN\] libcrm\.cpp:\d+: HAUnbindRemote$)"));
        EXPECT_FALSE(log.Contains("waiting remote"));
        EXPECT_FALSE(log.Contains("Timed out"));
    }
}

// The partner goes offline after 40 s, is lost after 5 more, and its
// information is gone after the second delete pass.
TEST_F(Unbind, PartnerLeavesStepByStep) {
    NodeStatus("nas-a: ONLINE\nnas-b: ONLINE STANDBY\n");
    ListedNodes("nas-a nas-b");
    SyslogCapture log;
    RecordedWaits waits;
    // Waits 1 to 40 are for the partner going offline and 41 to 45 for it leaving the list. From
    // 46 on they are the 30 s waits of the delete passes, so the counts below are tied to those
    // sums.
    waits.OnWait([](size_t count, uint64_t) {
        if (count == 40)
            NodeStatus("nas-a: ONLINE\nnas-b: OFFLINE\n");
        if (count == 45)
            ListedNodes("nas-a");
        // The partner is missing right after the first pass but listed again by the end of the
        // wait, so a single look at the list would have ended the removal too early.
        if (count == 45 + 1) {  // back after the first pass, gone after the second
            ListedNodes("nas-a nas-b");
        }
        if (count == 45 + 2)
            ListedNodes("nas-a");
    });
    EXPECT_EQ(HAUnbindRemote("x"), 0);
    const std::vector<uint64_t> &w = waits.Microseconds();
    // Has to be fatal, as the slices below reach 45 entries into the list.
    ASSERT_EQ(w.size(), 40u + 5 + 3);
    EXPECT_EQ(std::vector<uint64_t>(w.begin(), w.begin() + 45), std::vector<uint64_t>(45, kSecond));
    EXPECT_EQ(std::vector<uint64_t>(w.begin() + 45, w.end()),
              std::vector<uint64_t>(3, 30 * kSecond));
    EXPECT_EQ(
        CountMatching(log.Messages(),
                      R"(\[HA-NOTICE\] libcrm\.cpp:\d+: waiting remote offline:nas-b:4\.\.\.\.)"),
        2u);  // passes 1 and 31
    EXPECT_EQ(CountMatching(log.Messages(),
                            R"(\[HA-NOTICE\] libcrm\.cpp:\d+: waiting remote lost:nas-b\.\.\.)"),
              1u);
    const std::vector<std::string> calls = Calls();
    // The first call of a pass stands for the whole pass: two passes although the list was empty
    // of the partner once before.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), DeletePass("nas-b", "33685161")[0]), 2);
    EXPECT_FALSE(log.Contains("Timed out"));
}

// Every wait runs out: 302 and 302 passes 1 s apart, 12 delete passes 30 s
// apart; still 0, and the constraints removed.
TEST_F(Unbind, EveryWaitRunsOut) {
    NodeStatus("nas-a: ONLINE\nnas-b: ONLINE\n");
    ListedNodes("nas-a nas-b");
    SyslogCapture log;
    RecordedWaits waits;
    EXPECT_EQ(HAUnbindRemote("x"), 0);
    // Each wait gives up after 302 passes with 301 waits between them, and the delete passes after
    // 12 with 11.
    std::vector<uint64_t> expected(301 + 301, kSecond);
    expected.insert(expected.end(), 11, 30 * kSecond);
    EXPECT_EQ(waits.Microseconds(), expected);
    std::vector<std::string> calls = {
        Call("crm_node", "run", {"--node", "nas-b", "--mesg", "UNBIND  x"})};
    // Only the wait for the partner to be lost reads the node list. The offline wait adds no line
    // to the call log, as no tool is run for it.
    for (int i = 0; i < 302; ++i)
        calls.push_back(kNodeList);
    for (int pass = 0; pass < 12; ++pass) {
        for (const std::string &c : DeletePass("nas-b", "33685161"))
            calls.push_back(c);
        calls.push_back(kNodeList);
    }
    for (const std::string &c : RemoveAllCalls("nas-b"))
        calls.push_back(c);
    EXPECT_EQ(Calls(), calls);
    const std::vector<std::string> messages = log.Messages();
    // One notice for each 30 passes, starting with the first: passes 1, 31 and so on up to 301
    // make 11.
    EXPECT_EQ(CountMatching(messages, R"(.*: waiting remote offline:nas-b:3\.\.\.\.)"), 11u);
    EXPECT_EQ(CountMatching(messages, R"(.*: waiting remote lost:nas-b\.\.\.)"), 11u);
    ExpectInOrder(
        messages,
        {R"(\[HA-ERROR\] libcrm\.cpp:\d+: Timed out on waiting remote offline: nas-b)",
         R"(\[HA-ERROR\] libcrm\.cpp:\d+: Timed out on waiting remote lost: nas-b)",
         R"(\[HA-ERROR\] libcrm\.cpp:\d+: Timed out on waiting remote info deleted: nas-b)",
         R"(\[HA-NOTICE\] libcrm\.cpp:\d+: crm remove constraint: 2)"});
}

// A node list that cannot be read ends the lost wait and counts as still
// listed in the delete passes.
TEST_F(Unbind, NodeListFailing) {
    // Only the list fails; the message and the delete calls still succeed, so just the reading of
    // the list is tested.
    Answer("crm_node", "[ \"$1\" = --list ] && exit 1; exit 0");
    SyslogCapture log;
    RecordedWaits waits;
    EXPECT_EQ(HAUnbindRemote("x"), 0);
    // No wait of 1 s is among them: the offline wait was met at once and the lost wait ended at
    // its first failed reading.
    EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>(11, 30 * kSecond));
    // One failed reading in the lost wait and one after each of the 12 delete passes.
    EXPECT_EQ(CountMatching(log.Messages(), R"(.*: Failed to get all locations)"), 1u + 12);
    EXPECT_TRUE(log.Contains(R"(: Timed out on waiting remote info deleted: nas-b$)"));
}

TEST_F(Unbind, StopsEarlyButRemovesTheConstraints) {
    RecordedWaits waits;
    // Each row stops before anything is sent to the partner, so the constraint deletes are the
    // only calls. The field remoteNamed tells whether the partner still has a usable name, which
    // decides if the RULE_SB constraint can be deleted with the others. The too long text has 1016
    // characters, which with the 8 of "UNBIND  " makes 1024.
    const struct {
        const char *name;
        std::string conf;
        std::string text;
        std::string message;
        bool remoteNamed;
    } cases[] = {
        {"no remote", kNoRemote, "x",
         R"(\[HA-ERROR\] libcrm\.cpp:\d+: Failed to get remote hostname)", false},
        {"empty remote", "host0=\"nas-a\"\nhost1=\"\"\n", "x",
         R"(\[HA-WARN\] libcrm\.cpp:\d+: No remote already)", false},
        {"message too long", kConf, std::string(1024 - 8, 'm'),
         R"(\[HA-ERROR\] libcrm\.cpp:\d+: Failed to prepare ais msg \[m+\])", true},
        {"no remote address", "host0=\"nas-a\"\nhost1=\"nas-b\"\n", "x",
         R"(\[HA-ERROR\] libcrm\.cpp:\d+: Failed to get remote hostname)", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Conf(c.conf);
        ClearCalls();
        SyslogCapture log;
        EXPECT_EQ(HAUnbindRemote(c.text.c_str()), -1);
        EXPECT_EQ(Calls(), RemoveAllCalls(c.remoteNamed ? "nas-b" : ""));
        ExpectInOrder(log.Messages(),
                      {R"(\[HA-WARN\] libcrm\.cpp:\d+: HAUnbindRemote)", c.message,
                       R"(\[HA-NOTICE\] libcrm\.cpp:\d+: crm remove constraint: 2)"});
    }
    // A message of 1023 characters fits.
    Conf(kConf);
    ClearCalls();
    // The 8 characters of the prefix and 1015 of the text make 1023, the longest message accepted.
    EXPECT_EQ(HAUnbindRemote(std::string(1023 - 8, 'm').c_str()), 0);
}

// --- host names that are no host names
// ------------------------------------------------------------

TEST_F(CrmTools, UnsafeHostNamesAreRefused) {
    Answer("cibadmin", "[ \"$1\" = -Ql ] && exit 1; exit 0");
    Located(kBadName);
    // The remote (host1) has the name.
    Conf("host0=\"nas-a\"\nhost1=\"" + kBadName + "\"\ndrbd_ip1=\"169.254.1.2\"\n");
    // The status file carries the same name, so the node would be found offline there and the
    // refusal has to come from the name itself.
    NodeStatus("nas-a: ONLINE\n" + kBadName + ": OFFLINE\n");
    SyslogCapture log;
    RecordedWaits waits;
    // The answers are the same as for a missing name: queries and the standby give 0, edits -1,
    // and node online 1.
    EXPECT_EQ(HACrmNodeFailedOpExist(2), 0);
    EXPECT_EQ(HACrmIsNodeExist(2), 0);
    EXPECT_EQ(HACrmConstraintExist(2, 0), 0);
    EXPECT_EQ(HACrmNodeRuleExist(2), 0);
    EXPECT_EQ(HACrmConstraintSet(1, 2, 0), -1);
    EXPECT_EQ(HACrmConstraintSet(0, 2, 6), -1);
    EXPECT_EQ(HACrmStandby(2), 0);
    EXPECT_EQ(HACrmNodeOnline(2), 1);
    EXPECT_TRUE(Calls().empty()) << Joined(Calls());
    // One from the query for a constraint and one from each of the two edits; the other functions
    // refuse the name without this message.
    EXPECT_EQ(CountMatching(log.Messages(), R"(.*: Failed to get host name of node type 2)"), 3u);

    // The partner's removal stops at the name; only the constraints that
    // name no node are removed.
    EXPECT_EQ(HAUnbindRemote("x"), -1);
    // Nothing was logged before this, so the 16 calls for the eight rules without a host are all
    // that the removal ran.
    EXPECT_EQ(Calls(), RemoveAllCalls(""));
    EXPECT_TRUE(log.Contains(R"(^\[HA-ERROR\] libcrm\.cpp:\d+: Failed to get remote hostname$)"));

    // The local node (host1 seen from a box that is not host0) has the name.
    SetBoxName("nas-c");
    // From here on the refused name belongs to node type 1, so the same rule is checked for the
    // local node.
    ClearCalls();
    EXPECT_EQ(HACrmNodeFailedOpExist(1), 0);
    EXPECT_EQ(HACrmConstraintSet(1, 1, 3), -1);
    EXPECT_EQ(HACrmStandby(1), 0);
    EXPECT_EQ(HACrmResourcesReadyWait(), 0);
    EXPECT_TRUE(Calls().empty()) << Joined(Calls());
    // Covers the whole test: a refused name has to end a function before its first wait, not after
    // the retries have run out.
    EXPECT_TRUE(waits.Microseconds().empty());

    // Other names that would reach an option, a file name or the XML.
    for (const char *name : {"-F", "../../tmp/x", "nas b", "nas\tb", "a<b", "a&b", "a'b", ""}) {
        SCOPED_TRACE(name);
        // The box is still nas-c, so host1 is the local node and type 1 asks for this name. An
        // empty name has to be refused in the same way as one with a quote or a path in it.
        Conf(std::string("host0=\"nas-a\"\nhost1=\"") + name + "\"\n");
        EXPECT_EQ(HACrmStandby(1), 0);
        EXPECT_EQ(HACrmIsNodeExist(1), 0);
    }
    EXPECT_TRUE(Calls().empty()) << Joined(Calls());
}

}  // namespace
