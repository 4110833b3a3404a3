#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <vlibc/err.h>
#include <vlibc/file.h>

#include "appliance.h"

using namespace vorn::test;

namespace {

struct stat Stat(const std::string &path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

bool SameTime(const timespec &a, const timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

TEST(FileTouch, CreatesAMissingFile) {
    umask(027);
    MakeDirs("/tmp/d");
    EXPECT_EQ(VLIBCFileTouch("/tmp/d/marker"), 0);
    struct stat st = Stat("/tmp/d/marker");
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(FileTouch, LeavesARegularFileAlone) {
    // Content, times and mode stay, also when the file cannot be written to
    // and when it is reached through a link.
    WriteFile("/tmp/old", "content", 0444);
    const timespec old_times[2] = {{1000000, 5}, {2000000, 7}};
    ASSERT_EQ(utimensat(AT_FDCWD, "/tmp/old", old_times, 0), 0);
    ASSERT_EQ(symlink("/tmp/old", "/tmp/link"), 0);
    const struct stat before = Stat("/tmp/old");
    for (const char *path : {"/tmp/old", "/tmp/link"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(VLIBCFileTouch(path), 0);
        const struct stat after = Stat("/tmp/old");
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_TRUE(SameTime(after.st_atim, before.st_atim));
        EXPECT_TRUE(SameTime(after.st_mtim, before.st_mtim));
        EXPECT_TRUE(SameTime(after.st_ctim, before.st_ctim));
        EXPECT_EQ(after.st_mode, before.st_mode);
    }
    EXPECT_EQ(ReadFile("/tmp/old"), "content");
}

namespace {

struct Refusal {
    const char *name;
    std::function<void()> setup;
    const char *path;
    const char *errno_text;
    std::function<void()> check;  // what must hold afterwards
};

}  // namespace

TEST(FileTouch, RefusesWhatIsNoRegularFile) {
    // None of these may block, follow a link or count as done.
    alarm(20);
    int reader = -1;
    const Refusal cases[] = {
        {"missing directory", [] {}, "/tmp/none/marker", "No such file or directory",
         [] { EXPECT_FALSE(Exists("/tmp/none")); }},
        {"dangling link", [] { ASSERT_EQ(symlink("/tmp/target", "/tmp/dangling"), 0); },
         "/tmp/dangling", "Too many levels of symbolic links",
         [] {
             EXPECT_FALSE(Exists("/tmp/target"));
             EXPECT_TRUE(S_ISLNK(Stat("/tmp/dangling").st_mode));
         }},
        {"link to a FIFO",
         [] {
             ASSERT_EQ(mkfifo("/tmp/fifo0", 0600), 0);
             ASSERT_EQ(symlink("/tmp/fifo0", "/tmp/fifolink"), 0);
         },
         "/tmp/fifolink", "Too many levels of symbolic links", [] {}},
        {"FIFO without a reader", [] { ASSERT_EQ(mkfifo("/tmp/fifo1", 0600), 0); }, "/tmp/fifo1",
         "No such device or address", [] { EXPECT_TRUE(S_ISFIFO(Stat("/tmp/fifo1").st_mode)); }},
        {"FIFO with a reader",
         [&reader] {
             ASSERT_EQ(mkfifo("/tmp/fifo2", 0600), 0);
             reader = open("/tmp/fifo2", O_RDONLY | O_NONBLOCK);
             ASSERT_GE(reader, 0);
         },
         "/tmp/fifo2", "File exists",
         [&reader] {
             char c;
             EXPECT_EQ(read(reader, &c, 1), 0);  // nothing was written into it
             close(reader);
         }},
        {"directory", [] { MakeDirs("/tmp/dir"); }, "/tmp/dir", "Is a directory",
         [] { EXPECT_TRUE(S_ISDIR(Stat("/tmp/dir").st_mode)); }},
        {"device node", [] {}, "/dev/null", "File exists", [] {}},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        VLIBCErrSet(ERR_LOCK, "sentinel", 1);
        SyslogCapture log;
        EXPECT_EQ(VLIBCFileTouch(c.path), -1);
        EXPECT_EQ(VLIBCErrGet(), ERR_LOCK);  // nothing recorded
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_EQ(log.Messages()[0].substr(log.Messages()[0].find(' ')),
                  std::string(" file exist: ") + c.path + ", errno=" + c.errno_text);
        EXPECT_TRUE(log.Contains(R"(^file_touch\.cpp:\d+ )"));
        c.check();
    }
    alarm(0);
}

TEST(FileTouch, NullPath) {
    SyslogCapture log;
    EXPECT_EQ(VLIBCFileTouch(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCErrFileGet(), std::string("file_touch.cpp"));
    EXPECT_TRUE(log.Contains(R"(^file_touch\.cpp:\d+ Bad parameters$)"));
}
