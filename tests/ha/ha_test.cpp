#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <vornha/ha.h>

#include "appliance.h"

using namespace vorn::test;

namespace {

const std::string kRunning = "/tmp/.ha.running";
const std::string kNotRunning = "/tmp/.ha.not.running";
const std::string kRoleActive = "/tmp/ha_role_active";
const std::string kPlatform = "/etc.defaults/vorninfo.conf";
const std::string kSwitch = "/etc/vorninfo.conf";
const std::string kVictim = "/etc/ha-victim";

enum class Marker { kNone, kRoot, kForeign, kLink };

// What may stand at a marker's name: nothing, the system's own file, another
// user's file, or a link to a root-owned file.
void Plant(const std::string &path, Marker marker) {
    switch (marker) {
        case Marker::kNone:
            return;
        case Marker::kRoot:
            WriteFile(path, "");
            return;
        case Marker::kForeign:
            WriteFile(path, "");
            ASSERT_EQ(chown(path.c_str(), 1000, 1000), 0);
            return;
        case Marker::kLink:
            WriteFile(kVictim, "keep\n");
            ASSERT_EQ(symlink(kVictim.c_str(), path.c_str()), 0);
            return;
    }
}

// A regular file owned by root: what the library itself trusts.
bool RootFile(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0;
}

void Reset() {
    for (const std::string &path :
         {kRunning, kNotRunning, kRoleActive, kPlatform, kSwitch, kVictim})
        unlink(path.c_str());
}

// "" leaves the key out of the file.
void WriteKeys(const char *supportHa, const char *runha) {
    WriteFile(kPlatform, std::string("unique=\"vorn_x86_v1\"\n") +
                             (*supportHa ? "support_ha=\"" + std::string(supportHa) + "\"\n" : ""));
    WriteFile(kSwitch, *runha ? "runha=\"" + std::string(runha) + "\"\n" : "");
}

}  // namespace

TEST(HARunning, MarkersAndPlatformKeys) {
    const struct {
        const char *name;
        Marker running, notRunning, role;
        const char *supportHa, *runha;
        int isRunning, isActive;
        bool negativeAfter;  // a root-owned not-running marker stands afterwards
    } cases[] = {
        {"no marker, HA on", Marker::kNone, Marker::kNone, Marker::kNone, "yes", "yes", 1, 0,
         false},
        {"no marker, switched off", Marker::kNone, Marker::kNone, Marker::kNone, "yes", "no", 0, 0,
         true},
        {"no marker, no switch", Marker::kNone, Marker::kNone, Marker::kNone, "yes", "", 0, 0,
         true},
        {"no marker, no support", Marker::kNone, Marker::kNone, Marker::kNone, "no", "yes", 0, 0,
         true},
        {"running marker", Marker::kRoot, Marker::kNone, Marker::kRoot, "", "", 1, 1, false},
        {"running marker wins", Marker::kRoot, Marker::kRoot, Marker::kNone, "", "", 1, 0, true},
        {"foreign running marker", Marker::kForeign, Marker::kNone, Marker::kRoot, "", "", 0, 0,
         true},
        {"linked running marker", Marker::kLink, Marker::kNone, Marker::kRoot, "", "", 0, 0, true},
        {"not-running marker", Marker::kNone, Marker::kRoot, Marker::kRoot, "yes", "yes", 0, 0,
         true},
        {"foreign not-running marker, HA on", Marker::kNone, Marker::kForeign, Marker::kNone, "yes",
         "yes", 1, 0, false},
        {"foreign not-running marker, HA off", Marker::kNone, Marker::kForeign, Marker::kNone, "",
         "", 0, 0, true},
        {"linked not-running marker", Marker::kNone, Marker::kLink, Marker::kNone, "", "", 0, 0,
         true},
        {"foreign role marker", Marker::kRoot, Marker::kNone, Marker::kForeign, "", "", 1, 0,
         false},
        {"linked role marker", Marker::kNone, Marker::kNone, Marker::kLink, "yes", "yes", 1, 0,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        WriteKeys(c.supportHa, c.runha);
        Plant(kRunning, c.running);
        Plant(kNotRunning, c.notRunning);
        Plant(kRoleActive, c.role);

        EXPECT_EQ(HAIsRunning(), c.isRunning);
        EXPECT_EQ(HAIsRoleActive(), c.isActive);
        EXPECT_EQ(RootFile(kNotRunning), c.negativeAfter);
        // A planted link is replaced, never written through.
        if (Exists(kVictim)) {
            EXPECT_EQ(ReadFile(kVictim), "keep\n");
        }
    }
}

// The negative answer sticks until something else removes its marker.
TEST(HARunning, NegativeAnswerIsKept) {
    Reset();
    WriteKeys("yes", "");
    EXPECT_EQ(HAIsRunning(), 0);
    ASSERT_TRUE(RootFile(kNotRunning));

    WriteKeys("yes", "yes");
    EXPECT_EQ(HAIsRunning(), 0);
    WriteFile(kRoleActive, "");
    EXPECT_EQ(HAIsRoleActive(), 0);

    unlink(kNotRunning.c_str());
    EXPECT_EQ(HAIsRunning(), 1);
    EXPECT_EQ(HAIsRoleActive(), 1);
    EXPECT_FALSE(Exists(kNotRunning));
}
