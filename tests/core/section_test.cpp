#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/hash.h>
#include <vlibc/list.h>

#include "appliance.h"
#include "file_flags.h"
#include "hash_owner.h"
#include "list_owner.h"

using namespace vorn::test;

namespace {

const std::string kConf = "/etc/ha.conf";
using Names = std::vector<std::string>;

// Entries "<name>.XXXXXX" beside a file: temporary files left behind.
Names TempFilesOf(const std::string &path) {
    const std::string dir = path.substr(0, path.rfind('/'));
    const std::string prefix = path.substr(dir.size() + 1) + ".";
    Names found;
    for (const std::string &name : ListDir(dir)) {
        if (name.starts_with(prefix))
            found.push_back(name);
    }
    return found;
}

struct stat StatOf(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

}  // namespace

TEST(SectionLine, Table) {
    const struct {
        const char *line;
        int len;           // -1: the whole line
        const char *name;  // null: no section line
    } cases[] = {
        {"[a]\n", -1, "a"},       {"[a]  \t\r\n", -1, "a"},
        {"[a]\v\f", -1, "a"},     {"[a b [c] ]\n", -1, "a b [c] "},
        {"[]\n", -1, ""},         {"[\"q\"]", -1, "\"q\""},
        {"[a] x\n", -1, nullptr}, {"[a]]x]\n", -1, "a]]x"},
        {"[a\n", -1, nullptr},    {" [a]\n", -1, nullptr},
        {"a]\n", -1, nullptr},    {"", -1, nullptr},
        {"[a] x", 3, "a"},                           // only the first len bytes count
        {"[abc]", 3, nullptr},    {"[a]", 10, "a"},  // never past the NUL
        {"[a]", 0, nullptr},      {"[a]", -5, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const int len = c.len == -1 ? static_cast<int>(std::strlen(c.line)) : c.len;
        EXPECT_EQ(VLIBIFileIsSectionLine(c.line, len), c.name ? 1 : 0);
        char out[16] = "untouched";
        EXPECT_EQ(VLIBIFileSectionNameGet(c.line, len, out, sizeof out), c.name ? 1 : 0);
        EXPECT_STREQ(out, c.name ? c.name : "untouched");
        if (c.name) {
            EXPECT_EQ(VLIBCFileMatchSection(c.line, len, c.name), 1);
            EXPECT_EQ(VLIBCFileMatchSection(c.line, len, (std::string(c.name) + "x").c_str()), 0);
        }
    }
    EXPECT_EQ(VLIBIFileIsSectionLine(nullptr, 3), 0);
    char out[4];
    EXPECT_EQ(VLIBIFileSectionNameGet("[abc]", 5, out, 3), 0);  // no room for the NUL
    EXPECT_EQ(VLIBIFileSectionNameGet("[ab]", 4, out, 3), 1);
    EXPECT_STREQ(out, "ab");
}

TEST(SectionMatch, Table) {
    const struct {
        const char *line;
        const char *name;
        int result;
    } cases[] = {
        {"[disk]\n", "disk", 1},  {"[disk] \t\r\n", "disk", 1}, {"[Disk]\n", "disk", 0},
        {"[disk]x\n", "disk", 0}, {"[disks]\n", "disk", 0},     {"[dis]\n", "disk", 0},
        {" [disk]\n", "disk", 0}, {"[a]b]\n", "a]b", 1},        {"[]\n", "", 1},
        {"[disk\n", "disk", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(VLIBCFileMatchSection(c.line, static_cast<int>(std::strlen(c.line)), c.name),
                  c.result);
    }
    EXPECT_EQ(VLIBCFileMatchSection(nullptr, 3, "a"), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    VLIBCErrSet(ERR_LOCK, "sentinel", 1);
    EXPECT_EQ(VLIBCFileMatchSection("[a]", 3, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

TEST(SectionEnum, NamesInFileOrder) {
    WriteFile(kConf, "[a]\nk=1\n[b c]\n[ x ]  \n[bad] x\n#[c]\n [d]\n[[e]]\n[a]\n[last]");
    OwnedList list;
    ASSERT_EQ(VLIBCSzListPush(&list.p, "kept"), 0);
    EXPECT_EQ(VLIBCFileEnumSection(kConf.c_str(), &list.p), 7);
    EXPECT_EQ(list.Items(), (Names{"kept", "a", "b c", " x ", "[e]", "a", "last"}));
}

TEST(SectionEnum, LongLinesAndFailures) {
    // Long key lines are fine; a section line beyond 1023 bytes ends the listing.
    const std::string name(1020, 'n');
    WriteFile(kConf, "k=" + std::string(5000, 'v') + "\n[" + name + "]\n");
    OwnedList list;
    EXPECT_EQ(VLIBCFileEnumSection(kConf.c_str(), &list.p), 1);
    EXPECT_EQ(list.Items(), Names{name});
    WriteFile(kConf, "[a]\n[" + name + "xx]\n[b]\n");
    EXPECT_EQ(VLIBCFileEnumSection(kConf.c_str(), &list.p), -1);

    SZ_LIST *none = nullptr;
    EXPECT_EQ(VLIBCFileEnumSection(nullptr, &list.p), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCFileEnumSection(kConf.c_str(), &none), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCFileEnumSection("/etc/none.conf", &list.p), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_OPEN);
}

namespace {

struct ReadCase {
    const char *name;
    const char *content;
    const char *section;
    Pairs pairs;
};

}  // namespace

TEST(SectionGet, TableOfFiles) {
    const ReadCase cases[] = {
        {"pairs trimmed", "[a]\nk=1\n x = \"2\" \n[b]\nk=3\n", "a", {{"k", "1"}, {"x", "2"}}},
        {"first occurrence only", "[a]\nk=1\n[b]\n[a]\nk=2\nm=3\n", "a", {{"k", "1"}}},
        {"any [ line ends it", "[a]\nk=1\n[not a section\nm=2\n", "a", {{"k", "1"}}},
        {"comments are keys here", "[a]\n#c=1\n;d=2\n", "a", {{"#c", "1"}, {";d", "2"}}},
        {"later line wins", "[a]\nk=1\nk=2\n", "a", {{"k", "2"}}},
        {"refused lines skipped", "[a]\nnoequals\n=v\n \"\" =v\nk=\n\n", "a", {{"k", ""}}},
        {"blanks after the header", "[a]  \r\nk=1\n", "a", {{"k", "1"}}},
        {"value keeps its =", "[a]\nurl=a=b\n", "a", {{"url", "a=b"}}},
        {"no final line feed", "x=0\n[a]\nk=1", "a", {{"k", "1"}}},
        {"name with blanks", "[a b]\nk=1\n", "a b", {{"k", "1"}}},
        {"case-sensitive name", "[A]\nk=1\n", "a", {}},
        {"absent", "k=1\n", "a", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(kConf, c.content);
        OwnedHash hash;
        EXPECT_EQ(VLIBCFileGetSection(kConf.c_str(), c.section, &hash.p),
                  static_cast<int>(c.pairs.size()));
        EXPECT_EQ(hash.Items(), c.pairs);
    }
}

TEST(SectionGet, AddsToTheHashAndFails) {
    WriteFile(kConf, "[a]\nk=1\nm=2\n");
    OwnedHash hash(Pairs{{"k", "old"}, {"pre", "x"}});
    EXPECT_EQ(VLIBCFileGetSection(kConf.c_str(), "a", &hash.p), 3);
    EXPECT_EQ(hash.Items(), (Pairs{{"k", "1"}, {"m", "2"}, {"pre", "x"}}));
    EXPECT_EQ(VLIBCFileGetSection(kConf.c_str(), "none", &hash.p), 3);

    // Enough pairs to grow the hash several times.
    std::string content = "[big]\n";
    Pairs expected;
    for (int i = 0; i < 500; ++i) {
        content += "key" + std::to_string(i) + "=value" + std::to_string(i) + "\n";
        expected["key" + std::to_string(i)] = "value" + std::to_string(i);
    }
    WriteFile(kConf, content);
    OwnedHash big;
    EXPECT_EQ(VLIBCFileGetSection(kConf.c_str(), "big", &big.p), 500);
    EXPECT_EQ(big.Items(), expected);

    SZ_HASH *none = nullptr;
    const struct {
        const char *path, *section;
        SZ_HASH **pp;
        uint32_t code;
    } bad[] = {
        {nullptr, "a", &hash.p, ERR_BAD_PARAM},
        {kConf.c_str(), nullptr, &hash.p, ERR_BAD_PARAM},
        {kConf.c_str(), "a", nullptr, ERR_BAD_PARAM},
        {kConf.c_str(), "a", &none, ERR_BAD_PARAM},
        {"/etc/none.conf", "a", &hash.p, ERR_OPEN},
    };
    for (const auto &b : bad) {
        EXPECT_EQ(VLIBCFileGetSection(b.path, b.section, b.pp), -1);
        EXPECT_EQ(VLIBCErrGet(), b.code);
    }
}

TEST(SectionGetValue, Results) {
    WriteFile(kConf, "[disk]\nmodel = \"X 100\"\nlong=abcdefgh\n[empty]\n[other]\nk=v\n");
    const char *conf = kConf.c_str();
    const struct {
        const char *section, *key;
        int cb;
        int result;
        const char *value;  // for 0
        uint32_t code;      // for -1
    } cases[] = {
        {"disk", "model", 16, 0, "X 100", 0},
        {"disk", "long", 9, 0, "abcdefgh", 0},
        {"disk", "long", 5, 0, "abcd", 0},  // cut, and still a success
        {"disk", "long", 1, 0, "", 0},
        {"disk", "k", 16, -1, nullptr, ERR_NOT_FOUND},
        {"empty", "k", 16, -1, nullptr, ERR_NO_SECTION},
        {"none", "k", 16, -1, nullptr, ERR_NO_SECTION},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "/" + std::to_string(c.cb));
        char buf[16] = "untouched";
        EXPECT_EQ(VLIBCFileGetSectionValue(conf, c.section, c.key, buf, c.cb), c.result);
        if (c.result == 0) {
            EXPECT_STREQ(buf, c.value);
        } else {
            EXPECT_EQ(VLIBCErrGet(), c.code);
        }
    }
    char buf[16];
    EXPECT_EQ(VLIBCFileGetSectionValue("/etc/none.conf", "disk", "model", buf, 16), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_NO_SECTION);
}

TEST(SectionGetValue, ArgumentChecksAreLogged) {
    WriteFile(kConf, "[a]\nk=v\n");
    char buf[4];
    const struct {
        const char *path, *section, *key;
        char *value;
        int cb;
        const char *condition;
    } cases[] = {
        {nullptr, "a", "k", buf, 4, "path != nullptr"},
        {kConf.c_str(), nullptr, "k", buf, 4, "section != nullptr"},
        {kConf.c_str(), "a", nullptr, buf, 4, "key != nullptr"},
        {kConf.c_str(), "a", "k", nullptr, 4, "value != nullptr"},
        {kConf.c_str(), "a", "k", buf, 0, "0 < cbValue"},
    };
    for (const auto &c : cases) {
        SyslogCapture log;
        EXPECT_EQ(VLIBCFileGetSectionValue(c.path, c.section, c.key, c.value, c.cb), -1);
        EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
        ASSERT_EQ(log.Messages().size(), 1u);
        EXPECT_TRUE(
            log.Contains(std::string(R"(^file_get_section_value\.cpp:\d+ Invaild Argument \()") +
                         c.condition + R"(\)=\[0\]\n$)"))
            << log.Messages()[0];
    }
}

TEST(PairGet, TableOfFiles) {
    const struct {
        const char *content;
        Pairs pairs;
    } cases[] = {
        {"a=1\n#b=2\n;c=3\n d = \"4\" \n[s]\ne=5\na=6\nnoeq\n=x\n",
         {{"a", "6"}, {"d", "4"}, {"e", "5"}}},
        {" #x=1\n", {{"#x", "1"}}},
        {"k=\n", {{"k", ""}}},
        {"", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        WriteFile(kConf, c.content);
        OwnedHash hash;
        EXPECT_EQ(VLIBCFileGetPair(kConf.c_str(), &hash.p), static_cast<int>(c.pairs.size()));
        EXPECT_EQ(hash.Items(), c.pairs);
    }
    OwnedHash hash;
    SZ_HASH *none = nullptr;
    EXPECT_EQ(VLIBCFileGetPair(nullptr, &hash.p), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCFileGetPair(kConf.c_str(), &none), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCFileGetPair("/etc/none.conf", &hash.p), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_OPEN);
}

TEST(KeysGet, TableOfFiles) {
    const struct {
        const char *name;
        const char *content;
        std::vector<const char *> wanted;  // empty: no list
        const char *sep;
        Pairs pairs;
    } cases[] = {
        {"every key, last wins", "k=1\nm=2\nk=3\n", {}, "=", {{"k", "3"}, {"m", "2"}}},
        {"wanted, first wins", "k=1\nm=2\nk=3\n", {"k", "m"}, "=", {{"k", "1"}, {"m", "2"}}},
        {"wanted key absent", "k=1\nx=2\n", {"k", "zz"}, "=", {{"k", "1"}}},
        {"wanted twice", "k=1\nk=2\n", {"k", "k"}, "=", {{"k", "1"}}},
        {"blank separators",
         "  key \t value with  blanks \n",
         {},
         " \t",
         {{"key", "value with  blanks"}}},
        {"further separators stay", "a:b:c\n", {}, ":", {{"a", "b:c"}}},
        {"leading separators skipped", "==k=v\n", {}, "=", {{"k", "v"}}},
        {"no separator after the key", "lonely\nk=v\n", {}, "=", {{"k", "v"}}},
        {"comments skipped", "#k=1\n;k=2\nk=3", {}, "=", {{"k", "3"}}},
        {"quotes trimmed", "k = \"v\" \n", {"k"}, "=", {{"k", "v"}}},
        {"sections ignored", "[a]\nk=1\n[b]\nk=2\n", {"k"}, "=", {{"k", "1"}}},
        {"empty value", "k=\n", {"k"}, "=", {{"k", ""}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(kConf, c.content);
        OwnedList wanted;
        for (const char *key : c.wanted)
            VLIBCSzListPush(&wanted.p, key);
        OwnedHash hash;
        EXPECT_EQ(
            VLIBCFileGetKeys(kConf.c_str(), c.wanted.empty() ? nullptr : wanted.p, &hash.p, c.sep),
            static_cast<int>(c.pairs.size()));
        EXPECT_EQ(hash.Items(), c.pairs);
        if (c.wanted.empty()) {
            // An empty list means every key, as no list does.
            OwnedHash again;
            EXPECT_EQ(VLIBCFileGetKeys(kConf.c_str(), wanted.p, &again.p, c.sep),
                      static_cast<int>(c.pairs.size()));
            EXPECT_EQ(again.Items(), c.pairs);
        }
    }
}

TEST(KeysGet, StopsReadingOnceEveryWantedKeyIsFound) {
    // A FIFO whose writer stays: reading on to the end would never return.
    ASSERT_EQ(mkfifo("/tmp/keys.fifo", 0600), 0);
    ChildProcess writer([](ChildProcess &self) {
        int fd = open("/tmp/keys.fifo", O_WRONLY);
        const char text[] = "k=1\nx=0\nm=2\nk=3\n";
        if (fd < 0 || write(fd, text, sizeof text - 1) != sizeof text - 1)
            return 1;
        self.Receive();  // hold the FIFO open until the test is done
        close(fd);
        return 0;
    });
    alarm(20);
    OwnedList wanted;
    VLIBCSzListPush(&wanted.p, "k");
    VLIBCSzListPush(&wanted.p, "m");
    OwnedHash hash;
    EXPECT_EQ(VLIBCFileGetKeys("/tmp/keys.fifo", wanted.p, &hash.p, "="), 2);
    alarm(0);
    EXPECT_EQ(hash.Items(), (Pairs{{"k", "1"}, {"m", "2"}}));
    EXPECT_EQ(wanted.Items(), (Names{"k", "m"}));  // the caller's list is not changed
    writer.Send("done");
    EXPECT_EQ(writer.Wait(), 0);
}

TEST(KeysGet, Failures) {
    WriteFile(kConf, "k=1\n");
    OwnedHash hash;
    SZ_HASH *none = nullptr;
    const struct {
        const char *path;
        SZ_HASH **pp;
        const char *sep;
        uint32_t code;
    } cases[] = {
        {nullptr, &hash.p, "=", ERR_BAD_PARAM},
        {kConf.c_str(), nullptr, "=", ERR_BAD_PARAM},
        {kConf.c_str(), &none, "=", ERR_BAD_PARAM},
        {kConf.c_str(), &hash.p, nullptr, ERR_BAD_PARAM},
        {"/etc/none.conf", &hash.p, "=", ERR_OPEN},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VLIBCFileGetKeys(c.path, nullptr, c.pp, c.sep), -1);
        EXPECT_EQ(VLIBCErrGet(), c.code);
    }
}

namespace {

struct SetCase {
    const char *name;
    const char *before;
    Pairs set;
    Pairs remove;
    const char *fmt;
    int count;
    const char *after;
};

}  // namespace

TEST(KeysSet, TableOfRewrites) {
    const SetCase cases[] = {
        {"replace", "a=1\nk=old\nb=2\n", {{"k", "new"}}, {}, nullptr, 1, "a=1\nk=new\nb=2\n"},
        {"only the first line of a key",
         "k=1\nx=2\nk=3\n",
         {{"k", "9"}},
         {},
         nullptr,
         1,
         "k=9\nx=2\nk=3\n"},
        {"remove the first line only",
         "r=1\nk=2\nr=3\n",
         {},
         {{"r", ""}},
         nullptr,
         1,
         "k=2\nr=3\n"},
        {"remove absent", "a=1\n", {}, {{"zz", ""}}, nullptr, 0, "a=1\n"},
        {"in both: dropped, then appended",
         "k=1\na=2\n",
         {{"k", "9"}},
         {{"k", ""}},
         nullptr,
         2,
         "a=2\nk=9\n"},
        {"append", "a=1\n", {{"k", "v"}}, {}, nullptr, 1, "a=1\nk=v\n"},
        {"append after a missing line feed", "a=1", {{"k", "v"}}, {}, nullptr, 1, "a=1\nk=v\n"},
        {"empty file", "", {{"k", "v"}}, {}, nullptr, 1, "k=v\n"},
        {"nothing to do", "a=1\n", {}, {}, nullptr, 0, "a=1\n"},
        {"comments after blanks kept",
         "  #k=1\n;k=2\nk=3\n",
         {{"k", "9"}},
         {},
         nullptr,
         1,
         "  #k=1\n;k=2\nk=9\n"},
        {"empty and = lines kept",
         "==\n\n  k = old \n",
         {{"k", "9"}},
         {},
         nullptr,
         1,
         "==\n\nk=9\n"},
        {"leading = skipped", "==k=1\n", {{"k", "9"}}, {}, nullptr, 1, "k=9\n"},
        {"key without =", "k\n", {{"k", "9"}}, {}, nullptr, 1, "k=9\n"},
        {"quoted key", "\"k\" = 1\n", {{"k", "9"}}, {}, nullptr, 1, "k=9\n"},
        {"sections ignored",
         "[s]\nk=1\n[t]\nk=2\n",
         {{"k", "9"}},
         {},
         nullptr,
         1,
         "[s]\nk=9\n[t]\nk=2\n"},
        {"CRLF lines", "k=1\r\nx=2\r\n", {{"k", "9"}}, {}, nullptr, 1, "k=9\nx=2\r\n"},
        {"own format", "k=\"1\"\n", {{"k", "a b"}}, {}, "%s=\"%s\"\n", 1, "k=\"a b\"\n"},
        {"percent in value is data", "", {{"k", "100%s%n"}}, {}, nullptr, 1, "k=100%s%n\n"},
        {"literal percent in format", "", {{"k", "5"}}, {}, "%s=%s%%\n", 1, "k=5%\n"},
        {"empty key not appended", "", {{"", "x"}, {"k", "v"}}, {}, nullptr, 1, "k=v\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(kConf, c.before);
        OwnedHash set(c.set);
        OwnedHash remove(c.remove);
        EXPECT_EQ(
            VLIBCFileSetKeys(kConf.c_str(), set.p, c.remove.empty() ? nullptr : remove.p, c.fmt),
            c.count);
        EXPECT_EQ(ReadFile(kConf), c.after);
    }
    EXPECT_EQ(TempFilesOf(kConf), Names{});
}

TEST(KeysSet, UsedKeysLeaveTheirHashesAndAppendsFollowSlotOrder) {
    WriteFile(kConf, "r=1\nk=2\n");
    Pairs pairs = {{"k", "new"}, {"", "skipped"}};
    for (int i = 0; i < 30; ++i)
        pairs["added" + std::to_string(i)] = std::to_string(i);
    OwnedHash set(pairs);
    OwnedHash remove(Pairs{{"r", ""}, {"absent", ""}});
    std::string expected = "k=new\n";
    for (const auto &[key, value] : set.SlotOrder()) {
        if (key != "k" && !key.empty())
            expected += key + "=" + value + "\n";
    }
    EXPECT_EQ(VLIBCFileSetKeys(kConf.c_str(), set.p, remove.p, nullptr), 32);
    EXPECT_EQ(ReadFile(kConf), expected);
    EXPECT_EQ(set.Items(), (Pairs{{"", "skipped"}}));
    EXPECT_EQ(remove.Items(), (Pairs{{"absent", ""}}));
}

TEST(KeysSet, NewFileHasMode0644AndTheRealIds) {
    // Real ids differ from the effective ones (root), as in a program that
    // switched for its work.
    ChildProcess child([](ChildProcess &) {
        umask(077);
        if (setresgid(2000, 0, 0) != 0 || setresuid(1000, 0, 0) != 0)
            return 2;
        OwnedHash set(Pairs{{"k", "v"}});
        return VLIBCFileSetKeys("/etc/new.conf", set.p, nullptr, nullptr) == 1 ? 0 : 1;
    });
    ASSERT_EQ(child.Wait(), 0);
    EXPECT_EQ(ReadFile("/etc/new.conf"), "k=v\n");
    const struct stat st = StatOf("/etc/new.conf");
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, 1000u);
    EXPECT_EQ(st.st_gid, 2000u);
    EXPECT_EQ(TempFilesOf("/etc/new.conf"), Names{});
}

TEST(KeysSet, KeepsOwnerAndMode) {
    WriteFile(kConf, "k=1\n", 0640);
    ASSERT_EQ(chown(kConf.c_str(), 1234, 5678), 0);
    ASSERT_EQ(chmod(kConf.c_str(), 02640), 0);
    OwnedHash set(Pairs{{"k", "2"}});
    ASSERT_EQ(VLIBCFileSetKeys(kConf.c_str(), set.p, nullptr, nullptr), 1);
    const struct stat st = StatOf(kConf);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, 02640u);
    EXPECT_EQ(ReadFile(kConf), "k=2\n");
}

TEST(KeysSet, RefusalsChangeNothing) {
    WriteFile(kConf, "a=1\nk=2\n");
    const struct {
        Pairs set;
        const char *fmt;
    } cases[] = {
        {{{"k", "v\nroot=1"}}, nullptr}, {{{"k", "v\r"}}, nullptr}, {{{"a=b", "v"}}, nullptr},
        {{{"k\n", "v"}}, nullptr},       {{{"k", "v"}}, "%s=%d\n"}, {{{"k", "v"}}, "%s\n"},
        {{{"k", "v"}}, "%s=%s"},         {{{"k", "v"}}, "=%s%s\n"}, {{{"k", "v"}}, "%s=%s%n\n"},
    };
    for (const auto &c : cases) {
        OwnedHash set(c.set);
        OwnedHash remove(Pairs{{"a", ""}});
        EXPECT_EQ(VLIBCFileSetKeys(kConf.c_str(), set.p, remove.p, c.fmt), -1);
        EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
        EXPECT_EQ(set.Items(), c.set);
        EXPECT_EQ(remove.Items(), (Pairs{{"a", ""}}));
    }
    OwnedHash set(Pairs{{"k", "v"}});
    EXPECT_EQ(VLIBCFileSetKeys(nullptr, set.p, nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCFileSetKeys(kConf.c_str(), nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(ReadFile(kConf), "a=1\nk=2\n");

    MakeDirs("/etc/adir");
    EXPECT_EQ(VLIBCFileSetKeys("/etc/adir", set.p, nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_OPEN);
    EXPECT_EQ(ListDir("/etc/adir"), Names{});
}

TEST(KeysSet, FullFileSystemLeavesTheOldFileAndLogsNoValue) {
    // Every line holds a secret: whichever write fails, its value must not be logged.
    MountTmpfs("/tmp/full", 64 * 1024);
    std::string old;
    for (int i = 0; i < 1000; ++i)
        old += "pw" + std::to_string(i) + "=hunter2-" + std::to_string(i) + "\n";
    WriteFile("/tmp/full/x.conf", old);
    WriteFile("/tmp/full/fill", std::string(64 * 1024 - 24 * 1024, 'f'));
    OwnedHash set(Pairs{{"pw5", "new"}});
    SyslogCapture log;
    EXPECT_EQ(VLIBCFileSetKeys("/tmp/full/x.conf", set.p, nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_WRITE);
    EXPECT_EQ(ReadFile("/tmp/full/x.conf"), old);
    EXPECT_EQ(ListDir("/tmp/full"), (Names{"fill", "x.conf"}));
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_TRUE(log.Contains(R"(^file_set_keys\.cpp:\d+ VLIBILineKeyMoveHash2File\(\) failed! )"
                             R"(szKey=pw\d+, szFormat=%s=%s\n$)"))
        << log.Messages()[0];
    EXPECT_EQ(log.Messages()[0].find("hunter2"), std::string::npos);
}

TEST(KeysSet, FailedRenameLeavesTheOldFile) {
    WriteFile("/tmp/ren/a.conf", "k=1\n");
    SetImmutable("/tmp/ren/a.conf", true);
    OwnedHash set(Pairs{{"k", "2"}});
    SyslogCapture log;
    EXPECT_EQ(VLIBCFileSetKeys("/tmp/ren/a.conf", set.p, nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_RENAME);
    SetImmutable("/tmp/ren/a.conf", false);
    EXPECT_EQ(ReadFile("/tmp/ren/a.conf"), "k=1\n");
    EXPECT_EQ(TempFilesOf("/tmp/ren/a.conf"), Names{});
    EXPECT_TRUE(log.Contains(
        R"(^file_set_keys\.cpp:\d+ file set keys rename fail 1 \[Operation not permitted\]$)"));
}

TEST(PairSet, OverwritesWithEveryPair) {
    WriteFile(kConf, "old=content\nthat=goes\n", 0600);
    OwnedHash hash(Pairs{{"a", "1"}, {"b", "two words"}, {"c", ""}});
    std::string expected;
    for (const auto &[key, value] : hash.SlotOrder())
        expected += key + "=\"" + value + "\"\n";
    EXPECT_EQ(VLIBCFileSetPair(kConf.c_str(), hash.p, "%s=\"%s\"\n"), 0);
    EXPECT_EQ(ReadFile(kConf), expected);
    EXPECT_EQ(StatOf(kConf).st_mode & 07777, 0600u);

    OwnedHash empty;
    EXPECT_EQ(VLIBCFileSetPair(kConf.c_str(), empty.p, nullptr), 0);
    EXPECT_EQ(ReadFile(kConf), "");
}

TEST(PairSet, FailuresAreReported) {
    WriteFile(kConf, "keep=me\n");
    OwnedHash hash(Pairs{{"k", "v"}});
    OwnedHash unsafe(Pairs{{"k", "v\nroot=1"}});
    // Refused before the file is truncated.
    EXPECT_EQ(VLIBCFileSetPair(kConf.c_str(), hash.p, "%s=%d\n"), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCFileSetPair(kConf.c_str(), unsafe.p, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCFileSetPair(kConf.c_str(), nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCFileSetPair(nullptr, hash.p, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(ReadFile(kConf), "keep=me\n");
    EXPECT_EQ(VLIBCFileSetPair("/etc/none/x.conf", hash.p, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_OPEN);

    // The pairs fit the stream's buffer: only the flush can meet the full disk.
    MountTmpfs("/tmp/full", 4096);
    WriteFile("/tmp/full/fill", std::string(4096, 'f'));
    EXPECT_EQ(VLIBCFileSetPair("/tmp/full/x.conf", hash.p, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_WRITE);
}

TEST(HashToFile, SectionAndPairs) {
    OwnedHash hash(Pairs{{"a", "1"}, {"b", "two words"}});
    OwnedHash unsafe(Pairs{{"a", "1"}, {"b", "2\nroot=1"}});
    std::string plain, own;
    for (const auto &[key, value] : hash.SlotOrder()) {
        plain += key + "=" + value + "\n";
        own += key + "=: " + value + "\n";
    }
    const struct {
        const char *section;
        SZ_HASH *hash;
        const char *fmt;
        int result;
        std::string out;
    } cases[] = {
        {"disk", hash.p, "%s=: %s\n", 0, "[disk]\n" + own},
        {nullptr, hash.p, nullptr, 0, plain},
        {"disk", nullptr, nullptr, 0, "[disk]\n"},
        {nullptr, nullptr, nullptr, 0, ""},
        // Refused before anything is written.
        {"disk", hash.p, "%s: %s\n", -1, ""},
        {"disk", hash.p, "%s=%s", -1, ""},
        {"two\nlines", hash.p, nullptr, -1, ""},
        {"disk", unsafe.p, nullptr, -1, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.out);
        char *text = nullptr;
        size_t size = 0;
        FILE *fp = open_memstream(&text, &size);
        ASSERT_NE(fp, nullptr);
        EXPECT_EQ(VLIBCSzHash2File(fp, c.section, c.hash, c.fmt), c.result);
        std::fclose(fp);
        EXPECT_EQ(std::string(text, size), c.out);
        if (c.result < 0) {
            EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
        }
        std::free(text);
    }
    EXPECT_EQ(VLIBCSzHash2File(nullptr, nullptr, hash.p, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

TEST(FormatCheck, Table) {
    const struct {
        const char *fmt;
        int result;
    } cases[] = {
        {nullptr, 1},     {"%s=%s\n", 1}, {"%s = \"%s\"\n", 1}, {"x%s=%s\ny", 1}, {"%s==%s\n", 1},
        {"%s=%s%%\n", 1}, {"%s=%s", 0},   {"%s\n=%s", 0},       {"=%s%s\n", 0},   {"%s%s=\n", 0},
        {"%s: %s\n", 0},  {"%s=%d\n", 0}, {"%s=%s%s\n", 0},     {"%%s=%s\n", 0},  {"%s=%s\n%", 0},
        {"%s=%s\n%x", 0}, {"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fmt ? c.fmt : "null");
        VLIBCErrSet(ERR_LOCK, "sentinel", 1);
        EXPECT_EQ(VLIBCFileCheckFormat(c.fmt), c.result);
        EXPECT_EQ(VLIBCErrGet(), c.result ? ERR_LOCK : ERR_FORMAT);
    }
}
