#include <gtest/gtest.h>

#include <climits>

#include <vornha/ccc.h>

#include "appliance.h"
#include "tool_calls.h"
#include "updater_ccc.h"

using namespace vorn::test;

namespace {

const std::string kVersion = "/etc.defaults/VERSION";
const std::string kUpgradingMarker = "/usr/vorn/etc/ccc/incompatible.upgrading";
const std::string kCluster = "/var/packages/Virtualization/target/bin/vornccctool";
const std::string kPrepare = "/usr/vorn/bin/vorncccupgradeprepare";

// What the upgrade sequence makes of the cluster's preparation: the stage's
// exit status for each answer of the preparation tool.
TEST(CccExitCodeTest, PreparationAnswersBecomeExitStatus) {
    const struct {
        const char *name;
        bool upgrading;
        bool versionFile;
        int answer;  // of the preparation tool; -9 dies of SIGKILL
        int status;
    } cases[] = {
        {"prepared", false, true, 0, 0},      {"already under way", false, true, 1, 0},
        {"already marked", true, true, 2, 0}, {"answers 2", false, true, 2, 56},
        {"answers 3", false, true, 3, 58},    {"answers 4", false, true, 4, 57},
        {"answers 5", false, true, 5, 57},    {"answers 255", false, true, 255, 57},
        {"tool killed", false, true, -9, 57}, {"verdict unknown", false, false, 0, 57},
    };
    ToolCalls tools;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree(kVersion);
        RemoveTree(kUpgradingMarker);
        if (c.versionFile)
            WriteFile(kVersion, "buildnumber=23000\n");
        if (c.upgrading)
            WriteFile(kUpgradingMarker, "");
        tools.Add(kCluster, {{"--cluster-size", 2}});
        tools.Add(kPrepare, {{"", c.answer}});
        EXPECT_EQ(UPDTCCCPrepareExitCode(CCCUpgradePrepare()), c.status);
    }
    // Results no tool gives still map to the generic failure.
    for (int result : {INT_MIN, -2, INT_MAX})
        EXPECT_EQ(UPDTCCCPrepareExitCode(result), 57) << result;
}

}  // namespace
