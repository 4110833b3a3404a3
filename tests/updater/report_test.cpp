#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <vlibc/err.h>

#include "appliance.h"
#include "updater_report.h"
#include "wait_record.h"

using namespace vorn::test;

namespace {

const std::string kProgress = UPDT_PROGRESS_FILE;
const std::string kMessage = UPDT_MESSAGE_FILE;
const std::string kLog = UPDT_LOG_FILE;

ino_t Inode(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

bool IsRegular(const std::string &path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Records the pauses between lock tries (through the core wait); `on_sleep`
// runs at each one.
std::vector<uint64_t> g_sleeps;
std::function<void(size_t)> g_on_sleep;

class LockedWrite : public testing::Test {
  protected:
    void SetUp() override {
        g_sleeps.clear();
        g_on_sleep = nullptr;
        waits_.OnWait([](size_t, uint64_t usec) {
            g_sleeps.push_back(usec);
            if (g_on_sleep)
                g_on_sleep(g_sleeps.size());
        });
    }
    void TearDown() override { g_on_sleep = nullptr; }

    RecordedWaits waits_;
};

}  // namespace

TEST(Progress, LineFormat) {
    const struct {
        char stage;
        int value;
        const char *line;
    } cases[] = {
        {'A', 10, "A:10:      "},
        {'P', 0, "P:0:      "},
        {'P', 100, "P:100:      "},
        {'C', 250, "C:100:      "},
        {'A', -21, "A:-21:      "},
        {'C', -26, "C:-26:      "},
        {'S', 0, "S:0:      "},
        // Far outside the values in use: cut to the 15 characters of the buffer.
        {'A', INT_MIN, "A:-2147483648: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        unlink(kProgress.c_str());
        UPDTSetProgress(c.stage, c.value);
        EXPECT_EQ(ReadFile(kProgress), c.line);
    }
}

TEST(Progress, RewrittenInPlaceNeverTruncated) {
    UPDTSetProgress('P', 100);
    const ino_t inode = Inode(kProgress);
    ASSERT_EQ(chmod(kProgress.c_str(), 0640), 0);

    // The shorter line's blanks cover what is left of the longer one.
    UPDTSetProgress('C', 0);
    EXPECT_EQ(ReadFile(kProgress), "C:0:        ");
    UPDTSetProgress('A', -21);
    EXPECT_EQ(ReadFile(kProgress), "A:-21:      ");
    EXPECT_EQ(Inode(kProgress), inode);
    struct stat st {};
    ASSERT_EQ(stat(kProgress.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Whatever else stood there keeps its tail: readers stop at the second colon.
    WriteFile(kProgress, "R:0:      XXXXXXXXXX");
    UPDTSetProgress('P', 70);
    EXPECT_EQ(ReadFile(kProgress), "P:70:      XXXXXXXXX");
}

TEST_F(LockedWrite, BusyLockIsRetriedTwentyTimes) {
    WriteFile(kProgress, "A:10:      ");
    FlockHolder holder(kProgress);

    EXPECT_EQ(UPDTWriteFileLocked(kProgress.c_str(), "P:0:      ", 0), -2);
    EXPECT_TRUE(g_sleeps.empty());

    EXPECT_EQ(UPDTWriteFileLocked(kProgress.c_str(), "P:0:      ", 1), -2);
    EXPECT_EQ(g_sleeps, std::vector<uint64_t>(20, 337));
    EXPECT_EQ(ReadFile(kProgress), "A:10:      ");

    // Freed during the last pause: the last try still gets it.
    g_sleeps.clear();
    g_on_sleep = [&](size_t n) {
        if (n == 20)
            holder.Release();
    };
    EXPECT_EQ(UPDTWriteFileLocked(kProgress.c_str(), "P:0:      ", 1), 0);
    EXPECT_EQ(g_sleeps.size(), 20u);
    EXPECT_EQ(ReadFile(kProgress), "P:0:      " + std::string(" "));
}

TEST(ProgressLock, LineDroppedWhileHeldThenWrittenAfresh) {
    UPDTSetProgress('A', 10);
    {
        FlockHolder holder(kProgress);
        // The real pauses: 20 of them before the line is given up.
        auto start = std::chrono::steady_clock::now();
        UPDTSetProgress('P', 30);
        auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::microseconds(20 * 337));
        EXPECT_EQ(ReadFile(kProgress), "A:10:      ");
    }
    UPDTSetProgress('P', 40);
    EXPECT_EQ(ReadFile(kProgress), "P:40:      ");
}

TEST(ProgressLock, LinkAtThePathIsNotFollowed) {
    // A link to a file, and a dangling link to where a file would be created.
    WriteFile("/tmp/victim", "keep me\n", 0600);
    const struct {
        const char *target;
        const char *content;  // of the target afterwards; null: still absent
    } cases[] = {{"/tmp/victim", "keep me\n"}, {"/tmp/created-through-link", nullptr}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.target);
        unlink(kProgress.c_str());
        ASSERT_EQ(symlink(c.target, kProgress.c_str()), 0);
        UPDTSetProgress('A', 10);
        EXPECT_TRUE(IsRegular(kProgress));
        EXPECT_EQ(ReadFile(kProgress), "A:10:      ");
        if (c.content) {
            EXPECT_EQ(ReadFile(c.target), c.content);
        } else {
            EXPECT_FALSE(Exists(c.target));
        }
    }
}

TEST(ProgressLock, OpenAndWriteFailures) {
    MakeDirs("/tmp/a-directory");
    EXPECT_EQ(UPDTWriteFileLocked("/tmp/a-directory", "A:1:", 1), -1);
    EXPECT_EQ(UPDTWriteFileLocked("/tmp/no/such/dir/progress", "A:1:", 1), -1);
    EXPECT_EQ(UPDTWriteFileLocked("/dev/full", "A:1:", 1), -3);
    EXPECT_EQ(UPDTWriteFileLocked(nullptr, "A:1:", 1), -1);
    // Created when absent; no line end added.
    EXPECT_EQ(UPDTWriteFileLocked("/tmp/new.progress", "extramsg=\"x\"", 0), 0);
    EXPECT_EQ(ReadFile("/tmp/new.progress"), "extramsg=\"x\"");
}

TEST(Message, ExtramsgReplacedOtherKeysKept) {
    ASSERT_EQ(UPDTWriteMessage("Please upgrade first."), 1);
    EXPECT_EQ(ReadFile(kMessage), "extramsg=\"Please upgrade first.\"\n");

    WriteFile(kMessage, "before=1\nextramsg=\"old\"\nafter=2\nextramsg=\"older\"\n");
    ASSERT_EQ(UPDTWriteMessage("new one"), 1);
    EXPECT_EQ(ReadFile(kMessage), "before=1\nextramsg=\"new one\"\nafter=2\n");
}

TEST(Message, PlantedEntriesAreReplacedNotFollowed) {
    WriteFile("/tmp/secret", "password=hunter2\n", 0600);
    ASSERT_EQ(symlink("/tmp/secret", kMessage.c_str()), 0);
    ASSERT_EQ(UPDTWriteMessage("hello"), 1);
    EXPECT_TRUE(IsRegular(kMessage));
    EXPECT_EQ(ReadFile(kMessage), "extramsg=\"hello\"\n");
    EXPECT_EQ(ReadFile("/tmp/secret"), "password=hunter2\n");

    // A pipe would block the writer for good.
    unlink(kMessage.c_str());
    ASSERT_EQ(mkfifo(kMessage.c_str(), 0666), 0);
    ASSERT_EQ(UPDTWriteMessage("hello"), 1);
    EXPECT_EQ(ReadFile(kMessage), "extramsg=\"hello\"\n");

    unlink(kMessage.c_str());
    MakeDirs(kMessage);
    EXPECT_EQ(UPDTWriteMessage("hello"), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_OPEN);
}

TEST(Message, AnotherUsersFilesAreReplacedByRootsOwn) {
    // Another user's progress or message file (mode 0666, so that its owner
    // could rewrite what readers see) is not written to: the name gets a
    // file of root's, and the owner's descriptor no longer reaches it.
    AddUser("intruder", 1000, 1000);
    struct Case {
        std::string path;
        std::function<void()> write;
        std::string content;
    };
    const Case cases[] = {
        {kProgress, [] { UPDTSetProgress('C', 70); }, "C:70:      "},
        {kMessage, [] { ASSERT_EQ(UPDTWriteMessage("hello"), 1); }, "extramsg=\"hello\"\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        unlink(c.path.c_str());
        WriteFile(c.path, "extramsg=\"planted\"\n", 0666);
        ASSERT_EQ(chown(c.path.c_str(), 1000, 1000), 0);
        const int held = open(c.path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        c.write();
        ASSERT_EQ(pwrite(held, "X", 1, 0), 1);
        close(held);
        struct stat st {};
        ASSERT_EQ(lstat(c.path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(ReadFile(c.path), c.content);
    }
}

TEST(UpdateLog, StampedLinesAppended) {
    WriteFile(kLog, "earlier line\n");
    setenv("TZ", "EST5", 1);
    tzset();
    auto stamp = [] {
        char buf[64];
        std::time_t now = std::time(nullptr);
        struct tm local;
        localtime_r(&now, &local);
        std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &local);
        return std::string(buf);
    };
    const std::string before = stamp();
    UPDTLog("Start of the update...");
    UPDTLog(nullptr);
    UPDTLog("100% %s %n");
    const std::string after = stamp();

    std::vector<std::string> lines;
    std::istringstream text(ReadFile(kLog));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "earlier line");
    const std::pair<const std::string &, const char *> written[] = {
        {lines[1], "Start of the update..."}, {lines[2], "100% %s %n"}};
    for (const auto &[line, body] : written) {
        SCOPED_TRACE(line);
        const std::string when = line.substr(0, line.find('\t'));
        EXPECT_TRUE(when == before || when == after) << when;
        EXPECT_EQ(line.substr(when.size()), "\t" + std::string(body));
    }
}

TEST(UpdateLog, FailedAppendIsSilent) {
    MakeDirs(kLog);
    SyslogCapture syslog;
    UPDTLog("Start of the update...");
    EXPECT_TRUE(syslog.Messages().empty());
}
