/*
 * Checks which processes get a raised priority and what they get back afterwards. RunAs() starts
 * priority-report under a chosen program name and parses the lines it prints, one per moment of
 * measurement. A separate process is used because the raise acts on the process itself and depends
 * on its argv[0]. The last test calls HAGetPriority directly and compares its results with what
 * the system reports.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vornha/ha.h>

#include "appliance.h"

using namespace vorn::test;

namespace {

const std::string kReport = BuiltProgram("priority-report");
constexpr char kWorker[] = "vornscgi_VORN.Storage.CGI.x";

struct Priority {
    int nice = 0;
    long ioprio = 0;
    int oomScoreAdj = 0;
    // Lets EXPECT_EQ compare all three values at once, so a change in any of them fails the test.
    bool operator==(const Priority &) const = default;
};

// GoogleTest finds this by its name and prints failures with it. The I/O priority is shown in hex
// because its class sits in the bits from 13 up.
void PrintTo(const Priority &p, std::ostream *os) {
    *os << "nice " << p.nice << ", ioprio 0x" << std::hex << p.ioprio << std::dec
        << ", oom_score_adj " << p.oomScoreAdj;
}

std::vector<Priority> RunAs(const std::string &name, const std::vector<std::string> &mode) {
    std::vector<std::string> argv = {kReport, "--as", name};
    argv.insert(argv.end(), mode.begin(), mode.end());
    const RunResult r = RunProgram(argv);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Priority> lines;
    std::istringstream in(r.out);
    Priority p;
    // Reading stops at the first line that does not parse, so callers assert the number of lines
    // before they index the result.
    while (in >> p.nice >> p.ioprio >> p.oomScoreAdj)
        lines.push_back(p);
    return lines;
}

// What the restore gives back: an I/O class of 0 ("none") cannot be set and
// comes back as best effort at its level.
Priority Restored(Priority before) {
    if ((before.ioprio >> 13) == 0)
        before.ioprio |= 0x4000;
    return before;
}

// Lowering oom_score_adj below what the process started with takes
// CAP_SYS_RESOURCE; where the tests run without it the raise leaves that
// value alone (both writes are refused).
bool CanLowerOomScore() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("CapEff:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> 24) & 1;
    }
    return false;
}

class PriorityRaise : public testing::Test {
  protected:
    // Runs before each test of the fixture, so a test may remove the running flag without
    // affecting the next one.
    void SetUp() override {
        unlink("/tmp/.ha.not.running");
        WriteFile("/tmp/.ha.running", "");
    }
};

}  // namespace

TEST_F(PriorityRaise, StorageWorkerRunsRaisedAndIsRestored) {
    const bool oom = CanLowerOomScore();
    if (!oom)
        RecordProperty("oom_score_adj", "not lowered: no CAP_SYS_RESOURCE");
    // "early" leaves the raised scope by a return inside a loop, so the third line shows that the
    // restore does not depend on reaching the end.
    for (const char *mode : {"wrap", "early"}) {
        SCOPED_TRACE(mode);
        const std::vector<Priority> lines = RunAs(kWorker, {mode});
        ASSERT_EQ(lines.size(), 3u);
        // 0x2000 is class 1, real time, at level 0.
        const Priority raised{-15, 0x2000, oom ? -900 : lines[0].oomScoreAdj};
        EXPECT_EQ(lines[1], raised);
        EXPECT_EQ(lines[2], Restored(lines[0]));
    }
    // The other prefix of the storage workers.
    const std::vector<Priority> lines = RunAs("vornscgi_VORN.Core.Storage.Volume", {"wrap"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].nice, -15);
    EXPECT_EQ(lines[1].ioprio, 0x2000);
}

TEST_F(PriorityRaise, OtherCallersAreLeftAlone) {
    // Two names differ from a worker's prefix near its end, one is unrelated, and the last has the
    // prefix but not at its start.
    for (const char *name : {"vornscgi_VORN.Storage.CGx", "vornscgi_VORN.Core.Storag", "updater",
                             "xvornscgi_VORN.Storage.CGI.x"}) {
        SCOPED_TRACE(name);
        const std::vector<Priority> lines = RunAs(name, {"wrap"});
        ASSERT_EQ(lines.size(), 3u);
        // Compared with the first line itself and not with Restored(): without a raise nothing is
        // written back, so even class "none" stays as it was.
        EXPECT_EQ(lines[1], lines[0]);
        EXPECT_EQ(lines[2], lines[0]);
    }
    // A storage worker while HA does not run.
    unlink("/tmp/.ha.running");
    const std::vector<Priority> lines = RunAs(kWorker, {"wrap"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_EQ(lines[2], lines[0]);
}

TEST_F(PriorityRaise, IoClassNoneIsSetAsBestEffort) {
    const std::vector<Priority> lines = RunAs("updater", {"set", "0x0004"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].ioprio, 0x4004);
    EXPECT_EQ(lines[0].nice, 0);
    const std::vector<Priority> rt = RunAs("updater", {"set", "0x2003"});
    ASSERT_EQ(rt.size(), 1u);
    EXPECT_EQ(rt[0].ioprio, 0x2003);
}

// Saved: nice value, I/O priority and oom_score_adj; oom_adj stays unsaved
// where oom_score_adj can be read.
TEST(PrioritySave, SavesWhatCanBeRestored) {
    // Starting values that the call has to overwrite, except for oomAdj, whose INT_MIN must
    // survive.
    int nice = 1, ioprio = -2, oomScoreAdj = INT_MIN, oomAdj = INT_MIN;
    EXPECT_EQ(HAGetPriority(&nice, &ioprio, &oomScoreAdj, &oomAdj), 1);
    EXPECT_EQ(nice, getpriority(PRIO_PROCESS, 0));
    EXPECT_EQ(ioprio, syscall(SYS_ioprio_get, 1, getpid()));
    EXPECT_EQ(std::to_string(oomScoreAdj) + "\n", ReadFile("/proc/self/oom_score_adj"));
    EXPECT_EQ(oomAdj, INT_MIN);

    // Clears the error first, so that the code read below comes from the call with the null
    // pointer.
    VLIBCErrSet(ERR_NONE, "", 0);
    EXPECT_EQ(HAGetPriority(nullptr, &ioprio, &oomScoreAdj, &oomAdj), 0);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}
