/*
 * Checks which paths count as trusted and how a file is opened so that it ends up as root's own. A
 * table plants a different kind of entry at one fixed path, and two parameterised tests run over
 * each row. Entries that are not root's regular file must be replaced and not written through, and
 * what cannot be replaced makes the open fail.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include <vlibc/file.h>

#include "appliance.h"
#include "case_name.h"

using namespace vorn::test;

namespace {

const std::string kPath = "/tmp/state";
const std::string kTarget = "/var/target";

// One row: what to put at kPath, and the answers expected from the file test and the directory
// test. No row expects 1 from both.
struct Planted {
    const char *name;
    std::function<void()> plant;
    int trusted_file;
    int trusted_dir;
};

void Own(const std::string &path, uid_t uid) {
    // lchown never follows a link, so a link planted here could not pass the ownership on to its
    // target.
    ASSERT_EQ(lchown(path.c_str(), uid, uid), 0);
}

const Planted kPlanted[] = {
    {"nothing", [] {}, 0, 0},
    {"root_file", [] { WriteFile(kPath, "old\n"); }, 1, 0},
    {"foreign_file",
     [] {
         WriteFile(kPath, "old\n", 0666);
         Own(kPath, 1000);
     },
     0, 0},
    {"link_to_root_file",
     [] {
         WriteFile(kTarget, "target\n");
         ASSERT_EQ(symlink(kTarget.c_str(), kPath.c_str()), 0);
     },
     0, 0},
    {"fifo", [] { ASSERT_EQ(mkfifo(kPath.c_str(), 0666), 0); }, 0, 0},
    {"root_dir", [] { MakeDirs(kPath, 0755); }, 0, 1},
    {"foreign_dir",
     [] {
         MakeDirs(kPath, 0777);
         Own(kPath, 1000);
     },
     0, 0},
    {"link_to_root_dir",
     [] {
         MakeDirs("/var/targetdir");
         ASSERT_EQ(symlink("/var/targetdir", kPath.c_str()), 0);
     },
     0, 0},
};

class Trust : public testing::TestWithParam<Planted> {};

}  // namespace

TEST_P(Trust, CountsOnlyRootsOwnFilesAndDirectories) {
    GetParam().plant();
    EXPECT_EQ(VLIBCFileIsTrusted(kPath.c_str()), GetParam().trusted_file);
    EXPECT_EQ(VLIBCDirIsTrusted(kPath.c_str()), GetParam().trusted_dir);
}

TEST_P(Trust, OpenOwnWritesOnlyARootFileOfItsOwn) {
    GetParam().plant();
    // A trusted file is kept and appended to; anything else gives way to a new file.
    const bool kept = GetParam().trusted_file == 1;
    const int fd = VLIBCFileOpenOwn(kPath.c_str(), O_WRONLY | O_APPEND, 0600);
    ASSERT_GE(fd, 0) << strerror(errno);
    ASSERT_EQ(write(fd, "new\n", 4), 4);
    close(fd);
    struct stat st {};
    // lstat would show a link that was left in place, where stat would show its target.
    ASSERT_EQ(lstat(kPath.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(ReadFile(kPath), kept ? "old\nnew\n" : "new\n");
    // The requested mode is checked for a new file only, since a kept file was created with its
    // own mode.
    if (!kept) {
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    // Only the row with a link to a file creates the target, and nothing may have been written
    // through that link.
    if (Exists(kTarget)) {
        EXPECT_EQ(ReadFile(kTarget), "target\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Planted, Trust, testing::ValuesIn(kPlanted), RowName());

TEST(OpenOwn, TruncatesOnlyAfterTheTest) {
    WriteFile(kPath, "foreign\n", 0666);
    ASSERT_EQ(chown(kPath.c_str(), 1000, 1000), 0);
    // An open descriptor stays with the old file even after its name is removed or given to
    // another.
    const int link = open(kPath.c_str(), O_RDONLY);  // another user's view of the old file
    ASSERT_GE(link, 0);
    const int fd = VLIBCFileOpenOwn(kPath.c_str(), O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    char buf[16] = {};
    // All 8 bytes of "foreign\n" are still there; truncating during the open would have left 0.
    EXPECT_EQ(pread(link, buf, sizeof buf, 0), 8);  // the foreign file was replaced, not cut
    close(link);

    // The counterpart: a file of root's own is really cut to nothing.
    WriteFile(kPath, "root's\n");
    const int own = VLIBCFileOpenOwn(kPath.c_str(), O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(own, 0);
    close(own);
    EXPECT_EQ(ReadFile(kPath), "");
}

TEST(OpenOwn, RefusesWhatCannotBeReplaced) {
    // A directory with something inside cannot simply be removed to make room.
    MakeDirs(kPath + "/inside");
    EXPECT_EQ(VLIBCFileOpenOwn(kPath.c_str(), O_WRONLY, 0600), -1);
    EXPECT_EQ(VLIBCFileOpenOwn(nullptr, O_WRONLY, 0600), -1);
    EXPECT_EQ(VLIBCFileIsTrusted(nullptr), 0);
}
