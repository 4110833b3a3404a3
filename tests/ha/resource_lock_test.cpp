#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <vornha/ha.h>

#include "appliance.h"
#include "log_match.h"
#include "wait_record.h"

using namespace vorn::test;

namespace {

const std::string kUpgradeLock = "/tmp/ha/.ha.upgrade.lock";
constexpr uint64_t kSecond = 1000000;

// A child that takes the lock of `type`, says "held", and lets go when told.
int HoldUntilTold(ChildProcess &self, int type) {
    FILE *handle = nullptr;
    if (HAResourceLock(&handle, type, 0) != 0)
        return 1;
    self.Send("held");
    self.Receive();
    return HAResourceUnlock(&handle) == 0 ? 0 : 2;
}

}  // namespace

TEST(HAResourceLock, TableOfSixteenRows) {
    const char *const files[] = {
        ".ha.space.lock",         ".ha.hdinfoset.lock",
        ".ha.mdinfoset.lock",     ".ha.ifinfoset.lock",
        ".ha.nodeinfoset.lock",   ".ha.upgrade.lock",
        ".ha.vornlog.send.lock",  ".ha.space.check.task.lock",
        ".ha.load_overview.lock", ".ha.load_space.lock",
        ".ha.crm_operation.lock", ".ha.disk_info.lock",
        ".ha.hb_operation.lock",  ".ha.user_action_impact_conf.lock",
        ".ha.hotspare_conf.lock", ".ha.switchover.check.lock",
    };
    for (int type = 0; type < 16; ++type) {
        SCOPED_TRACE(type);
        EXPECT_EQ(HAResourceLockIndex(type), type);
        FILE *handle = nullptr;
        ASSERT_EQ(HAResourceLock(&handle, type, 0), 0);
        ASSERT_NE(handle, nullptr);
        // The lock is on that file: another open file of it cannot take it.
        const std::string path = std::string("/tmp/ha/") + files[type];
        {
            FILE *other = fopen(path.c_str(), "r");
            ASSERT_NE(other, nullptr);
            EXPECT_NE(flock(fileno(other), LOCK_EX | LOCK_NB), 0);
            fclose(other);
        }
        EXPECT_EQ(HAResourceUnlock(&handle), 0);
        EXPECT_EQ(handle, nullptr);
    }
    struct stat st {};
    ASSERT_EQ(lstat("/tmp/ha", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(ListDir("/tmp/ha").size(), 16u);

    SyslogCapture log;
    FILE *handle = nullptr;
    EXPECT_EQ(HAResourceLockIndex(16), -1);
    EXPECT_EQ(HAResourceLockIndex(-1), -1);
    EXPECT_EQ(HAResourceLock(&handle, 16, 0), -1);
    EXPECT_EQ(HAResourceLock(nullptr, 0, 0), -1);
    EXPECT_EQ(HAResourceUnlock(&handle), -1);
    EXPECT_EQ(HAResourceUnlock(nullptr), -1);
    ExpectInOrder(log.Messages(),
                  {R"(\[HA-ERROR\] ha_resource_lock\.cpp:\d+: Error file lock type : 16)",
                   R"(\[HA-ERROR\] ha_resource_lock\.cpp:\d+: Error parameter)"});
}

// T seconds: T+1 tries with a wait of 1 s between two; 0: one try; negative:
// until the holder lets go.
TEST(HAResourceLock, HeldByAnotherProcess) {
    ChildProcess holder([](ChildProcess &self) { return HoldUntilTold(self, HA_LOCK_UPGRADE); });
    ASSERT_EQ(holder.Receive(), "held");
    {
        RecordedWaits waits;
        FILE *handle = reinterpret_cast<FILE *>(1);
        EXPECT_EQ(HAResourceLock(&handle, HA_LOCK_UPGRADE, 2), -1);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>(2, kSecond));
        EXPECT_EQ(HAResourceLock(&handle, HA_LOCK_UPGRADE, 0), -1);
        EXPECT_EQ(waits.Microseconds().size(), 2u);
        // Other rows are other locks.
        EXPECT_EQ(HAResourceLock(&handle, HA_LOCK_SPACE, 0), 0);
        EXPECT_EQ(HAResourceUnlock(&handle), 0);
    }
    RecordedWaits waits;
    waits.OnWait([&](size_t count, uint64_t) {
        if (count == 3) {
            holder.Send("release");
            EXPECT_EQ(holder.Wait(), 0);
        }
    });
    FILE *handle = nullptr;
    EXPECT_EQ(HAResourceLock(&handle, HA_LOCK_UPGRADE, -1), 0);
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(waits.Microseconds(), std::vector<uint64_t>(3, kSecond));
    EXPECT_EQ(HAResourceUnlock(&handle), 0);
}

// The locks belong to the open file: two handles of one process exclude
// each other too.
TEST(HAResourceLock, TwoHandlesOfOneProcess) {
    RecordedWaits waits;
    FILE *first = nullptr;
    FILE *second = nullptr;
    ASSERT_EQ(HAResourceLock(&first, HA_LOCK_CRM_OPERATION, 0), 0);
    EXPECT_EQ(HAResourceLock(&second, HA_LOCK_CRM_OPERATION, 1), -1);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(HAResourceUnlock(&first), 0);
    EXPECT_EQ(HAResourceLock(&second, HA_LOCK_CRM_OPERATION, 0), 0);
    EXPECT_EQ(HAResourceUnlock(&second), 0);
}

// What the lock file holds stays; a link at its name fails the lock and
// leaves its target as it was.
TEST(HAResourceLock, LockFilesAreNeverTruncatedOrFollowed) {
    MakeDirs("/tmp/ha");
    WriteFile(kUpgradeLock, "content\n");
    FILE *handle = nullptr;
    ASSERT_EQ(HAResourceLock(&handle, HA_LOCK_UPGRADE, 0), 0);
    EXPECT_EQ(ReadFile(kUpgradeLock), "content\n");
    EXPECT_EQ(HAResourceUnlock(&handle), 0);

    unlink(kUpgradeLock.c_str());
    WriteFile("/etc/ha-victim", "keep\n");
    ASSERT_EQ(symlink("/etc/ha-victim", kUpgradeLock.c_str()), 0);
    SyslogCapture log;
    EXPECT_EQ(HAResourceLock(&handle, HA_LOCK_UPGRADE, 0), -1);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(ReadFile("/etc/ha-victim"), "keep\n");
    EXPECT_TRUE(log.Contains(R"(^\[HA-ERROR\] ha_resource_lock\.cpp:\d+: failed to fopen )"
                             R"(/tmp/ha/\.ha\.upgrade\.lock, errno=)"))
        << Joined(log.Messages());
}

// Only a root-owned real directory holds the lock files: a link at its name
// is replaced by one, another user's directory fails the lock.
TEST(HAResourceLock, LockDirectoryMustBeTheSystemsOwn) {
    MakeDirs("/etc/ha-elsewhere");
    ASSERT_EQ(symlink("/etc/ha-elsewhere", "/tmp/ha"), 0);
    FILE *handle = nullptr;
    ASSERT_EQ(HAResourceLock(&handle, HA_LOCK_UPGRADE, 0), 0);
    EXPECT_EQ(HAResourceUnlock(&handle), 0);
    EXPECT_TRUE(ListDir("/etc/ha-elsewhere").empty());
    struct stat st {};
    ASSERT_EQ(lstat("/tmp/ha", &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    RemoveTree("/tmp/ha");
    MakeDirs("/tmp/ha/inside");
    ASSERT_EQ(chown("/tmp/ha", 1000, 1000), 0);
    EXPECT_EQ(HAResourceLock(&handle, HA_LOCK_UPGRADE, 0), -1);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(ListDir("/tmp/ha"), std::vector<std::string>{"inside"});
}
