#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <vlibc/err.h>
#include <vlibc/file.h>
#include <vlibc/string.h>

#include "appliance.h"
#include "file_flags.h"

using namespace vorn::test;

namespace {

const std::string kConf = "/etc.defaults/vorninfo.conf";

struct GetCase {
    const char *name;
    const char *content;
    const char *key;
    int flags;
    int result;  // expected result
    const char *value;
};

}  // namespace

TEST(KeyValueGet, TableOfFiles) {
    const GetCase cases[] = {
        {"plain", "a=1\nb=2\n", "b", 0, 2, "2"},
        {"blanks around", "  key \t=  some value \r\n", "key", 0, 11, "some value"},
        {"quotes removed once", "k=\"\"yes\"\"\n", "k", 0, 6, "\"yes\""},
        {"quoted blanks kept", "k=\" a \"\n", "k", 0, 4, " a "},
        {"two quotes only", "k=\"\"\n", "k", 0, 1, ""},
        {"blanks only", "k=   \n", "k", 0, 1, ""},
        {"empty value is absent", "k=\nk=later\n", "k", 0, 0, nullptr},
        {"last match skips empty", "k=one\nk=\nk=two\nk=\n", "k", 1, 4, "two"},
        {"first match wins", "k=one\nk=two\n", "k", 0, 4, "one"},
        {"comment hash", "#k=1\n", "k", 0, 0, nullptr},
        {"comment semicolon", ";k=1\n", "k", 0, 0, nullptr},
        {"blank then hash is a key", " #k=1\n", "#k", 0, 2, "1"},
        {"further equals", "url=a=b=c\n", "url", 0, 6, "a=b=c"},
        {"leading equals skipped", "==k=v\n", "k", 0, 2, "v"},
        {"leading equals, no value", "==k\nk=v\n", "k", 0, 0, nullptr},
        {"key without equals", "k\n", "k", 0, 0, nullptr},
        {"case-sensitive keys", "Key=1\n", "key", 0, 0, nullptr},
        {"later section", "[a]\nx=1\n[b]\nk=deep\n", "k", 0, 5, "deep"},
        {"no final newline", "a=1\nk=last", "k", 0, 5, "last"},
        {"absent", "a=1\n", "k", 0, 0, nullptr},
        {"empty file", "", "k", 0, 0, nullptr},
    };
    for (const GetCase &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(kConf, c.content);
        char buf[64];
        std::memset(buf, '#', sizeof buf);
        int result = VLIBCFileGetKeyValue(kConf.c_str(), c.key, buf, sizeof buf, c.flags);
        EXPECT_EQ(result, c.result);
        if (c.value) {
            EXPECT_STREQ(buf, c.value);
        }
        if (result == 0) {
            EXPECT_EQ(VLIBCErrGet(), ERR_NOT_FOUND);
        }
        // The size query agrees with the read.
        EXPECT_EQ(VLIBCFileGetKeyValue(kConf.c_str(), c.key, nullptr, 0, c.flags), c.result);
    }
}

TEST(KeyValueGet, BufferSizes) {
    WriteFile(kConf, "k=abcd\n");
    char buf[8] = "untouch";
    EXPECT_EQ(VLIBCFileGetKeyValue(kConf.c_str(), "k", buf, 5, 0), 5);  // exact fit
    EXPECT_STREQ(buf, "abcd");
    std::strcpy(buf, "untouch");
    EXPECT_EQ(VLIBCFileGetKeyValue(kConf.c_str(), "k", buf, 4, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BUF_TOO_SMALL);
    EXPECT_STREQ(buf, "untouch");

    // Lines of any length.
    const std::string long_value(100000, 'v');
    WriteFile(kConf, "k=" + long_value + "\n");
    EXPECT_EQ(VLIBCFileGetKeyValue(kConf.c_str(), "k", nullptr, 0, 0), 100001);
}

TEST(KeyValueGet, BadArgumentsAndMissingFile) {
    WriteFile(kConf, "k=1\n");
    char buf[4];
    struct {
        const char *path, *key;
        char *buf;
        int cb, flags;
    } bad[] = {
        {nullptr, "k", buf, 4, 0},
        {kConf.c_str(), nullptr, buf, 4, 0},
        {kConf.c_str(), "k", buf, 4, -1},
        {kConf.c_str(), "k", nullptr, 4, 0},
    };
    for (const auto &b : bad) {
        EXPECT_EQ(VLIBCFileGetKeyValue(b.path, b.key, b.buf, b.cb, b.flags), -1);
        EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    }
    EXPECT_EQ(VLIBCFileGetKeyValue("/etc.defaults/none", "k", buf, 4, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_OPEN);
}

TEST(KeyValueGet, ReadErrorIsAFailureNotAnAbsentKey) {
    // A directory opens for reading but every read of it fails.
    MakeDirs("/etc.defaults/unreadable");
    const char *path = "/etc.defaults/unreadable";
    char buf[16];
    for (int flags : {0, 1}) {
        SCOPED_TRACE(flags);
        VLIBCErrSet(ERR_NONE, "", 0);
        EXPECT_EQ(VLIBCFileGetKeyValue(path, "k", buf, sizeof buf, flags), -1);
        EXPECT_EQ(VLIBCErrGet(), ERR_READ);
        EXPECT_EQ(VLIBCFileGetKeyValue(path, "k", nullptr, 0, flags), -1);
    }
    // So the check answers "cannot be read" (0), not the default.
    EXPECT_EQ(VLIBCFileCheckKeyValue(path, "k", "yes", 1), 0);
}

TEST(KeyValueCheck, CompareDefaultAndFailures) {
    WriteFile(kConf, "support_emmc_boot=YES\nempty=\nhuge=" + std::string(600, 'x') + "\n");
    const char *conf = kConf.c_str();
    EXPECT_EQ(VLIBCFileCheckKeyValue(conf, "support_emmc_boot", "yes", 0), 1);
    EXPECT_EQ(VLIBCFileCheckKeyValue(conf, "support_emmc_boot", "no", 1), 0);
    EXPECT_EQ(VLIBCFileCheckKeyValue(conf, "absent", "yes", 1), 1);
    EXPECT_EQ(VLIBCFileCheckKeyValue(conf, "empty", "yes", 7), 7);
    EXPECT_EQ(VLIBCFileCheckKeyValue(conf, nullptr, "yes", 1), 0);

    SyslogCapture log;
    EXPECT_EQ(VLIBCFileCheckKeyValue(conf, "huge", "x", 1), 0);
    EXPECT_EQ(VLIBCFileCheckKeyValue("/etc.defaults/none", "k", "yes", 1), 0);
    auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority & LOG_PRIMASK, LOG_DEBUG);
    EXPECT_TRUE(log.Contains(R"(^file_check_key_value\.cpp:\d+ VLIBCFileGetKeyValue\(huge\) )"
                             R"(failed \[0x0100 file_get_key_value\.cpp:\d+\]$)"));
    EXPECT_TRUE(log.Contains(R"(VLIBCFileGetKeyValue\(k\) failed \[0x0900 )"));
}

TEST(KeyValueTrim, Rules) {
    const std::pair<const char *, const char *> cases[] = {
        {"  a b  ", "a b"}, {"\t\r\n", ""},         {"\"x\"", "x"}, {"\"\"x\"\"", "\"x\""},
        {"\"", "\""},       {" \" in \" ", " in "}, {"", ""},       {"\"a", "\"a"},
    };
    for (auto [in, out] : cases) {
        char buf[32];
        std::strcpy(buf, in);
        EXPECT_EQ(VLIBCStringTrimSpace(buf, nullptr), static_cast<int>(std::strlen(out))) << in;
        EXPECT_STREQ(buf, out);
    }
    char text[] = "  abc ";
    EXPECT_EQ(VLIBCStringTrimSpace(text, text + 2), -1);  // would overlap the copy
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VLIBCStringTrimSpace(nullptr, text), -1);
    char line[] = "key = v";
    EXPECT_EQ(VLIBCFileLineKeyMatch(line, "key"), 1);
    EXPECT_STREQ(line, "key ");
    char leading[] = "==key";
    EXPECT_EQ(VLIBCFileLineKeyMatch(leading, "key"), 1);
}

namespace {

struct SetCase {
    const char *name;
    const char *before;
    const char *key;
    const char *value;
    const char *fmt;
    const char *after;
};

}  // namespace

TEST(KeyValueSet, TableOfRewrites) {
    const SetCase cases[] = {
        {"replace first, drop later", "a=1\nk=old\nb=2\nk=dup\n", "k", "new", nullptr,
         "a=1\nk=new\nb=2\n"},
        {"own key text kept", "  k \t= old\n", "k", "v", nullptr, "  k \t=v\n"},
        {"key without equals", "k\n", "k", "v", nullptr, "k=v\n"},
        // The key stays in front of the new value.
        {"leading equals, no value", "==k\nk=2\n", "k", "v", nullptr, "==k=v\n"},
        {"comments and sections kept", "# k=c\n[s]\n\nk=1\n", "k", "2", nullptr,
         "# k=c\n[s]\n\nk=2\n"},
        {"append", "a=1\n", "k", "v", nullptr, "a=1\nk=v\n"},
        {"append after missing newline", "a=1", "k", "v", nullptr, "a=1\nk=v\n"},
        {"empty file", "", "k", "v", nullptr, "k=v\n"},
        {"own format", "k=\"old\"\n", "k", "new", "%s=\"%s\"\n", "k=\"new\"\n"},
        {"percent in value is data", "", "k", "100%s", nullptr, "k=100%s\n"},
        {"literal percent in format", "", "k", "5", "%s=%s%%\n", "k=5%\n"},
    };
    for (const SetCase &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(kConf, c.before);
        ASSERT_EQ(VLIBCFileSetKeyValue(kConf.c_str(), c.key, c.value, c.fmt), 1);
        EXPECT_EQ(ReadFile(kConf), c.after);
    }
    EXPECT_EQ(ListDir("/etc.defaults"), std::vector<std::string>{"vorninfo.conf"});
}

TEST(KeyValueSet, RefusesLinesThatWouldAddKeysOrFormats) {
    WriteFile(kConf, "a=1\n");
    struct {
        const char *key, *value, *fmt;
    } bad[] = {
        {"k", "v\nroot=1", nullptr}, {"k", "v\r", nullptr},   {"k=x", "v", nullptr},
        {"k\n", "v", nullptr},       {"k", "v", "%s=%d\n"},   {"k", "v", "%s\n"},
        {"k", "v", "%s=%s%s\n"},     {"k", "v", "%s=%s%n"},   {"k", "v", "%s=%s%"},
        {nullptr, "v", nullptr},     {"k", nullptr, nullptr},
    };
    for (const auto &b : bad) {
        EXPECT_EQ(VLIBCFileSetKeyValue(kConf.c_str(), b.key, b.value, b.fmt), -1);
        EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    }
    EXPECT_EQ(ReadFile(kConf), "a=1\n");
}

TEST(KeyValueSet, CreatesMissingFileWithUmask) {
    mode_t old = umask(027);
    ASSERT_EQ(VLIBCFileSetKeyValue("/etc/new.conf", "k", "v", nullptr), 1);
    umask(old);
    EXPECT_EQ(ReadFile("/etc/new.conf"), "k=v\n");
    struct stat st {};
    ASSERT_EQ(stat("/etc/new.conf", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(KeyValueSet, KeepsOwnerAndModeAndReplacesLinks) {
    WriteFile(kConf, "k=1\n", 0640);
    ASSERT_EQ(chown(kConf.c_str(), 1234, 5678), 0);
    ASSERT_EQ(chmod(kConf.c_str(), 02640), 0);
    ASSERT_EQ(VLIBCFileSetKeyValue(kConf.c_str(), "k", "2", nullptr), 1);
    struct stat st {};
    ASSERT_EQ(stat(kConf.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 5678u);
    EXPECT_EQ(st.st_mode & 07777, 02640u);

    WriteFile("/etc/real.conf", "k=1\n");
    ASSERT_EQ(symlink("/etc/real.conf", "/etc/link.conf"), 0);
    ASSERT_EQ(VLIBCFileSetKeyValue("/etc/link.conf", "k", "2", nullptr), 1);
    ASSERT_EQ(lstat("/etc/link.conf", &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile("/etc/link.conf"), "k=2\n");
    EXPECT_EQ(ReadFile("/etc/real.conf"), "k=1\n");
}

TEST(KeyValueSet, FailuresLeaveTheOldFile) {
    // A directory is refused and nothing is created beside it.
    MakeDirs("/etc/adir");
    EXPECT_EQ(VLIBCFileSetKeyValue("/etc/adir", "k", "v", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_OPEN);

    // A full file system: the rewrite fails and the old file stays as it was.
    MountTmpfs("/tmp/full", 64 * 1024);
    const std::string old = "k=1\n" + std::string(20000, '#') + "\n";
    WriteFile("/tmp/full/x.conf", old);
    WriteFile("/tmp/full/fill", std::string(40 * 1024, 'f'));
    EXPECT_EQ(VLIBCFileSetKeyValue("/tmp/full/x.conf", "k", "2", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_WRITE);
    EXPECT_EQ(ReadFile("/tmp/full/x.conf"), old);
    EXPECT_EQ(ListDir("/tmp/full"), (std::vector<std::string>{"fill", "x.conf"}));

    // An immutable target cannot be renamed over: the old file stays, no temporary file.
    WriteFile("/tmp/ren/a.conf", "k=1\n");
    SetImmutable("/tmp/ren/a.conf", true);
    EXPECT_EQ(VLIBCFileSetKeyValue("/tmp/ren/a.conf", "k", "2", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_RENAME);
    SetImmutable("/tmp/ren/a.conf", false);
    EXPECT_EQ(ReadFile("/tmp/ren/a.conf"), "k=1\n");
    EXPECT_EQ(ListDir("/tmp/ren"), std::vector<std::string>{"a.conf"});
}

TEST(KeyValueSet, NewFileOnFullFileSystemIsNotLeftHalfWritten) {
    MountTmpfs("/tmp/full", 4096);
    WriteFile("/tmp/full/fill", std::string(4096, 'f'));
    EXPECT_EQ(VLIBCFileSetKeyValue("/tmp/full/new.conf", "k", "value", nullptr), -1);
    EXPECT_FALSE(Exists("/tmp/full/new.conf"));
}
