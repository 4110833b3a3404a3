/*
 * Checks the file helpers: touching a file, testing for a directory, listing a directory, reading
 * lines and matching a line against a word. Most tests walk a table of inputs with the expected
 * answer and error code. Where a call might record nothing, ERR_LOCK is planted beforehand, so
 * finding it again proves that the record was not touched. List tests often push "kept" first, to
 * show that results are appended to what the caller already has.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/list.h>

#include "appliance.h"
#include "list_owner.h"

using namespace vorn::test;

namespace {

// Uses lstat, so a link is described itself and not its target. If the path is missing, the zeroed
// struct comes back, which matches no file type.
struct stat Stat(const std::string &path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
}

bool SameTime(const timespec &a, const timespec &b) {
    // Nanoseconds count too, so a change within the same second is noticed.
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

TEST(FileTouch, CreatesAMissingFile) {
    // The mask makes the mode predictable: 0666 without the bits of 027 is 0640.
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
    // Old, distinct times for access and modification, so that an update to the current time
    // cannot go unnoticed.
    const timespec old_times[2] = {{1000000, 5}, {2000000, 7}};
    ASSERT_EQ(utimensat(AT_FDCWD, "/tmp/old", old_times, 0), 0);
    ASSERT_EQ(symlink("/tmp/old", "/tmp/link"), 0);
    // Taken after the times are set and the link is made, because setting the times changes the
    // ctime.
    const struct stat before = Stat("/tmp/old");
    for (const char *path : {"/tmp/old", "/tmp/link"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(VLIBCFileTouch(path), 0);
        // The target is examined in both rounds, also when the call went through the link.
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

// A path that must be refused, with the setup before the call, the system's error text and a check
// afterwards.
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
    // Declared outside the table because setup opens it and check reads and closes it, both
    // through a reference.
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
             // O_NONBLOCK lets the open for reading return without waiting for a writer.
             reader = open("/tmp/fifo2", O_RDONLY | O_NONBLOCK);
             ASSERT_GE(reader, 0);
         },
         "/tmp/fifo2", "File exists",
         [&reader] {
             char c;
             // With no writer left, reading an empty FIFO gives 0. A byte written by the call
             // would give 1.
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
        // The cut keeps the space, so the compared text starts with it, as in " file exist:
        // /tmp/dir, errno=Is a directory".
        EXPECT_EQ(log.Messages()[0].substr(log.Messages()[0].find(' ')),
                  std::string(" file exist: ") + c.path + ", errno=" + c.errno_text);
        EXPECT_TRUE(log.Contains(R"(^file_touch\.cpp:\d+ )"));
        c.check();
    }
    // Cancels the timer, which would otherwise end the process during a later test.
    alarm(0);
}

TEST(FileTouch, NullPath) {
    SyslogCapture log;
    EXPECT_EQ(VLIBCFileTouch(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    // Wrapping the name in a string compares the text; two plain pointers would be compared by
    // address.
    EXPECT_EQ(VLIBCErrFileGet(), std::string("file_touch.cpp"));
    EXPECT_TRUE(log.Contains(R"(^file_touch\.cpp:\d+ Bad parameters$)"));
}

TEST(FileCheckDir, Paths) {
    MakeDirs("/tmp/dir");
    WriteFile("/tmp/file", "x");
    ASSERT_EQ(symlink("/tmp/dir", "/tmp/dirlink"), 0);
    ASSERT_EQ(symlink("/tmp/none", "/tmp/dangling"), 0);
    // A result of 0 has three forms: a missing path or another file type records nothing, while
    // "/" and relative, empty or null paths are bad parameters. A path below a regular file
    // records ERR_STAT, because there the lookup fails for a reason other than a missing entry.
    const struct {
        const char *path;
        int result;
        uint32_t recorded;  // ERR_LOCK: nothing recorded
    } cases[] = {
        {"/tmp/dir", 1, ERR_LOCK},  {"/tmp/dirlink", 1, ERR_LOCK}, {"/tmp/dir/", 1, ERR_LOCK},
        {"/tmp/file", 0, ERR_LOCK}, {"/tmp/none", 0, ERR_LOCK},    {"/tmp/dangling", 0, ERR_LOCK},
        {"/dev/null", 0, ERR_LOCK}, {"/", 0, ERR_BAD_PARAM},       {"tmp/dir", 0, ERR_BAD_PARAM},
        {"", 0, ERR_BAD_PARAM},     {nullptr, 0, ERR_BAD_PARAM},   {"/tmp/file/x", 0, ERR_STAT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path ? c.path : "null");
        // Planted again for each row, since a row that records an error overwrites it.
        VLIBCErrSet(ERR_LOCK, "sentinel", 1);
        EXPECT_EQ(VLIBCFileCheckDir(c.path), c.result);
        EXPECT_EQ(VLIBCErrGet(), c.recorded);
    }
}

namespace {

// Takes a copy, so the caller's order survives. Sorting is needed because a directory is read in
// no fixed order.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// A directory with an entry of every kind: directories and regular files
// (also through links) and what must never be listed.
void MakeMixedDir() {
    MakeDirs("/tmp/mix/Alpha");
    WriteFile("/tmp/mix/alpha.conf", "");
    WriteFile("/tmp/mix/beta.conf", "");
    WriteFile("/tmp/mix/#hash.conf", "");
    // The literal is split because a hex escape takes every hex digit that follows, and the "e"
    // would become part of it.
    WriteFile(
        "/tmp/mix/Stra\xc3\x9f"
        "e.txt",
        "");
    // Relative targets are resolved from the directory of the link, so these two links lead to a
    // file and a directory in /tmp/mix.
    ASSERT_EQ(symlink("beta.conf", "/tmp/mix/link.conf"), 0);
    ASSERT_EQ(symlink("Alpha", "/tmp/mix/dirlink"), 0);
    ASSERT_EQ(symlink("gone", "/tmp/mix/dangling.conf"), 0);
    ASSERT_EQ(mkfifo("/tmp/mix/fifo.conf", 0600), 0);
    ASSERT_EQ(mknod("/tmp/mix/null.conf", S_IFCHR | 0600, makedev(1, 3)), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "/tmp/mix/sock.conf");
    // Binding creates the socket's entry in the directory, and closing the descriptor does not
    // remove it.
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(sock);
}

}  // namespace

TEST(FileEnumDir, KindsAndPatterns) {
    MakeMixedDir();
    using Names = std::vector<std::string>;
    // Written in byte order, "#" before "S" before "a", because only the list found is sorted
    // before the comparison with this one.
    const Names files = {"#hash.conf",
                         "Stra\xc3\x9f"
                         "e.txt",
                         "alpha.conf", "beta.conf", "link.conf"};
    // Without kind flags both directories and files are listed, and a pattern without prefix or
    // suffix flag may match anywhere, as "ta" does in "beta.conf". An empty pattern is not the
    // same as null: null lists "#hash.conf", the empty pattern leaves it out. Ignoring case also
    // works beyond ASCII, so "STRASSE" finds the name with the sharp s.
    const struct {
        const char *pattern;
        int flags;
        Names names;
    } cases[] = {
        {nullptr, 0,
         Sorted({"Alpha", "dirlink", "#hash.conf",
                 "Stra\xc3\x9f"
                 "e.txt",
                 "alpha.conf", "beta.conf", "link.conf"})},
        {nullptr, VLIBC_ENUM_DIRS | VLIBC_ENUM_FILES,
         Sorted({"Alpha", "dirlink", "#hash.conf",
                 "Stra\xc3\x9f"
                 "e.txt",
                 "alpha.conf", "beta.conf", "link.conf"})},
        {nullptr, VLIBC_ENUM_DIRS, {"Alpha", "dirlink"}},
        {nullptr, VLIBC_ENUM_FILES, files},
        {".conf",
         VLIBC_ENUM_FILES | VLIBC_MATCH_SUFFIX,
         {"alpha.conf", "beta.conf", "link.conf"}},  // "#..." never matches
        {"conf", VLIBC_ENUM_FILES | VLIBC_MATCH_SUFFIX, {"alpha.conf", "beta.conf", "link.conf"}},
        {"alpha", VLIBC_ENUM_FILES | VLIBC_MATCH_SUFFIX, {}},
        {"alp", VLIBC_MATCH_PREFIX, {"alpha.conf"}},
        {"ALP", VLIBC_MATCH_PREFIX | VLIBC_MATCH_NOCASE, {"Alpha", "alpha.conf"}},
        {"ALP", VLIBC_MATCH_PREFIX, {}},
        {"ta", 0, {"beta.conf"}},
        {"lINK", VLIBC_ENUM_FILES | VLIBC_MATCH_NOCASE, {"link.conf"}},
        {"STRASSE",
         VLIBC_MATCH_PREFIX | VLIBC_MATCH_NOCASE,
         {"Stra\xc3\x9f"
          "e.txt"}},
        {"",
         VLIBC_ENUM_FILES,
         {"Stra\xc3\x9f"
          "e.txt",
          "alpha.conf", "beta.conf", "link.conf"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pattern ? c.pattern : "null") + " " + std::to_string(c.flags));
        // Each row starts with a fresh list, so the answer equals the number of names found.
        OwnedList list;
        EXPECT_EQ(VLIBCFileEnumDir("/tmp/mix", c.pattern, &list.p, c.flags),
                  static_cast<int>(c.names.size()));
        EXPECT_EQ(Sorted(list.Items()), c.names);
    }
}

TEST(FileEnumDir, AppendsAndGrowsTheList) {
    MakeDirs("/tmp/many");
    std::vector<std::string> expected = {"kept"};
    // Three hundred names of over 20 characters are there to make the list grow several times.
    for (int i = 0; i < 300; ++i) {
        const std::string name = "file-with-a-longer-name-" + std::to_string(i);
        WriteFile("/tmp/many/" + name, "");
        expected.push_back(name);
    }
    OwnedList list;
    ASSERT_EQ(VLIBCSzListPush(&list.p, "kept"), 0);
    // The answer is the length of the whole list, 300 new names plus "kept", and not the number
    // added.
    EXPECT_EQ(VLIBCFileEnumDir("/tmp/many", nullptr, &list.p, 0), 301);
    ASSERT_EQ(list.p->nItem, 301);
    EXPECT_EQ(list.Items()[0], "kept");
    EXPECT_EQ(Sorted(list.Items()), Sorted(expected));
}

TEST(FileEnumDir, ListsTheProcessesOfProc) {
    OwnedList list;
    ASSERT_GT(VLIBCFileEnumDir("/proc", nullptr, &list.p, VLIBC_ENUM_DIRS), 0);
    const auto names = list.Items();
    // The test's own process is certain to be running, so its number must be among the
    // directories. "uptime" is a file there and must be missing.
    EXPECT_NE(std::find(names.begin(), names.end(), std::to_string(getpid())), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "uptime"), names.end());
}

TEST(FileEnumDir, Failures) {
    WriteFile("/tmp/file", "");
    OwnedList list;
    ASSERT_EQ(VLIBCSzListPush(&list.p, "kept"), 0);
    // Its address is a valid pointer to a null list, which is a different case from a null pointer
    // to the list.
    SZ_LIST *none = nullptr;
    const struct {
        const char *dir;
        SZ_LIST **pp;
        int flags;
        uint32_t code;
    } cases[] = {
        {nullptr, &list.p, 0, ERR_BAD_PARAM}, {"/tmp", nullptr, 0, ERR_BAD_PARAM},
        {"/tmp", &none, 0, ERR_BAD_PARAM},    {"/tmp", &list.p, -1, ERR_BAD_PARAM},
        {"/tmp/none", &list.p, 0, ERR_OPEN},  {"/tmp/file", &list.p, 0, ERR_OPEN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.dir ? c.dir : "null");
        EXPECT_EQ(VLIBCFileEnumDir(c.dir, nullptr, c.pp, c.flags), -1);
        EXPECT_EQ(VLIBCErrGet(), c.code);
    }
    // No failed call may have added or removed an item.
    EXPECT_EQ(list.Items(), std::vector<std::string>{"kept"});
}

TEST(FileReadLines, Pieces) {
    // 1023 characters is the longest piece before a line is split. The 3000 characters thus become
    // 1023, 1023 and 954, the last with the line feed. A line of exactly 1023 leaves its line feed
    // as an item of its own.
    const std::string a(1023, 'a');
    const std::string b(3000, 'b');
    const struct {
        const char *name;
        std::string content;
        std::vector<std::string> items;
    } cases[] = {
        {"lines keep their line feed", "one\ntwo\n", {"one\n", "two\n"}},
        {"last line without line feed", "one\nlast", {"one\n", "last"}},
        {"empty lines", "\n\n", {"\n", "\n"}},
        {"empty file", "", {}},
        {"3000 characters in three pieces",
         b + "\nnext\n",
         {b.substr(0, 1023), b.substr(1023, 1023), b.substr(2046) + "\n", "next\n"}},
        {"1023 characters, then the line feed alone", a + "\n", {a, "\n"}},
        {"carriage returns kept", "dos\r\n", {"dos\r\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("/tmp/lines", c.content);
        OwnedList list;
        ASSERT_EQ(VLIBCSzListPush(&list.p, "kept"), 0);
        // Success is 0 here, unlike the listing function, which answers a count.
        EXPECT_EQ(VLIBCFileReadLines("/tmp/lines", &list.p), 0);
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.items.begin(), c.items.end());
        EXPECT_EQ(list.Items(), expected);
    }
}

TEST(FileReadLines, Failures) {
    MakeDirs("/tmp/dir");
    OwnedList list;
    // As in the listing test, gives a valid pointer to a missing list.
    SZ_LIST *none = nullptr;
    const struct {
        const char *path;
        SZ_LIST **pp;
        uint32_t code;
    } cases[] = {
        {nullptr, &list.p, ERR_BAD_PARAM},       {"/etc/hostname", nullptr, ERR_BAD_PARAM},
        {"/etc/hostname", &none, ERR_BAD_PARAM}, {"/tmp/none", &list.p, ERR_OPEN},
        {"/tmp/dir", &list.p, ERR_READ},  // opens, but reading fails
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path ? c.path : "null");
        EXPECT_EQ(VLIBCFileReadLines(c.path, c.pp), -1);
        EXPECT_EQ(VLIBCErrGet(), c.code);
    }
    // Even the directory, which could be opened, left nothing in the list.
    EXPECT_EQ(list.p->nItem, 0);
}

TEST(FileLineMatch, Table) {
    // A line starting with "#" or ";" never matches, not even the empty word, but a space in front
    // makes it an ordinary line. For a suffix the line ends before its last line feed, so "llo"
    // fits "hello\n" and "llo\n" does not. In the last row the two-byte word becomes three bytes
    // in upper case, which is exactly the end of the line.
    const struct {
        const char *line;
        const char *word;
        int flags;
        int result;
    } cases[] = {
        {"hello world\n", "lo wo", 0, 1},
        {"hello world\n", "xyz", 0, 0},
        {"hello", "", 0, 1},
        {"", "", 0, 1},
        {"", "x", 0, 0},
        {"#hello", "hello", 0, 0},
        {";hello", "", 0, 0},
        {" #hello", "hello", 0, 1},
        {"hello", "hel", VLIBC_MATCH_PREFIX, 1},
        {"hello", "ell", VLIBC_MATCH_PREFIX, 0},
        {"hello", "hello!", VLIBC_MATCH_PREFIX, 0},
        {"hello", "llo", VLIBC_MATCH_SUFFIX, 1},
        {"hello\n", "llo", VLIBC_MATCH_SUFFIX, 1},
        {"hello\n", "llo\n", VLIBC_MATCH_SUFFIX, 0},
        {"hello world\n", "hello", VLIBC_MATCH_SUFFIX, 0},
        {"hello\nworld", "hello", VLIBC_MATCH_SUFFIX, 1},  // the end is the last line feed
        {"hello", "hel", VLIBC_MATCH_PREFIX | VLIBC_MATCH_SUFFIX, 1},  // prefix wins over suffix
        {"hello", "llo", VLIBC_MATCH_PREFIX | VLIBC_MATCH_SUFFIX, 0},
        {"Hello", "hELLO", 0, 0},
        {"Hello", "hELLO", VLIBC_MATCH_NOCASE, 1},
        {"Stra\xc3\x9f"
         "e",
         "STRASSE", VLIBC_MATCH_NOCASE, 1},
        {"\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82", "\xd0\xbf\xd0\xa0\xd0\x98",
         VLIBC_MATCH_PREFIX | VLIBC_MATCH_NOCASE, 1},
        {"\xc3\x84rger", "\xc3\xa4RGER", VLIBC_MATCH_SUFFIX | VLIBC_MATCH_NOCASE, 1},
        // A word whose upper case needs more bytes than it has must not turn
        // into the empty word, which would match every line.
        {"abc", "\xc5\x89", VLIBC_MATCH_NOCASE, 0},
        {"x\xca\xbcN", "\xc5\x89", VLIBC_MATCH_SUFFIX | VLIBC_MATCH_NOCASE, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.line) + " / " + c.word + " / " + std::to_string(c.flags));
        EXPECT_EQ(VLIBCFileLineMatch(c.line, c.word, c.flags), c.result);
    }
}

TEST(FileLineMatch, Failures) {
    const struct {
        const char *line;
        const char *word;
        int flags;
        uint32_t code;
    } cases[] = {
        {nullptr, "x", 0, ERR_BAD_PARAM},
        {"x", nullptr, 0, ERR_BAD_PARAM},
        {"x", "x", -1, ERR_BAD_PARAM},
        {"x\xff", "x", VLIBC_MATCH_NOCASE, ERR_UNICODE},
        {"x", "\xff", VLIBC_MATCH_NOCASE, ERR_UNICODE},
    };
    for (const auto &c : cases) {
        // The answer is 0 for an error as well as for no match, so only the record tells them
        // apart, and the sentinel shows that the call wrote it.
        VLIBCErrSet(ERR_LOCK, "sentinel", 1);
        EXPECT_EQ(VLIBCFileLineMatch(c.line, c.word, c.flags), 0);
        EXPECT_EQ(VLIBCErrGet(), c.code);
    }
    // The byte 0xff is not valid UTF-8, but it matters only when case is ignored and the text has
    // to be decoded.
    EXPECT_EQ(VLIBCFileLineMatch("x\xff", "x", 0),
              1);  // bytes as they are without VLIBC_MATCH_NOCASE
}
