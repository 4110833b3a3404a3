#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <regex>
#include <string>

#include <vlibc/file.h>
#include <vlibc/gluster.h>

#include "appliance.h"

using namespace vorn::test;

namespace {

const std::string kPackageConf = "/var/packages/GlusterfsMgmt/etc/vorngluster.conf";
const std::string kRunning = "/etc/vorninfo.conf";
const std::string kJoined = "join_zem_cms=yes\n";

void PutFile(const std::string &path, const char *content) {
    if (content)
        WriteFile(path, content);
    else
        unlink(path.c_str());
}

struct RoleCase {
    const char *name;
    const char *package;  // null: no package configuration
    const char *running;  // null: no running settings
    int role, active, storage, has2;
    int id_result;
    const char *id;
};

}  // namespace

TEST(GlusterRole, TableOfConfigurations) {
    const std::string long_id = "gluster_id=" + std::string(64, 'i') + "\nrole=1\n";
    const RoleCase cases[] = {
        {"storage node", "role=3\ngluster_id=abc\n", kJoined.c_str(), 3, 3, 1, 1, 4, "abc"},
        {"joined in capitals", "role = 2\ngluster_id=\"g-1\"\n", "join_zem_cms=YES\n", 2, 2, 0, 1,
         4, "g-1"},
        {"highest role", "role=15\ngluster_id=x\n", kJoined.c_str(), 15, 15, 1, 1, 2, "x"},
        {"not joined", "role=3\ngluster_id=abc\n", "join_zem_cms=no\n", 3, 0, 0, 0, 0, ""},
        {"join key absent", "role=3\ngluster_id=abc\n", "other=yes\n", 3, 0, 0, 0, 0, ""},
        {"no running settings", "role=3\ngluster_id=abc\n", nullptr, 3, 0, 0, 0, 0, ""},
        {"no package configuration", nullptr, kJoined.c_str(), 0, 0, 0, 0, 0, ""},
        {"role 16", "role=16\ngluster_id=abc\n", kJoined.c_str(), 0, 0, 0, 0, 0, ""},
        {"role 0", "role=0\ngluster_id=abc\n", kJoined.c_str(), 0, 0, 0, 0, 0, ""},
        {"negative role", "role=-1\ngluster_id=abc\n", kJoined.c_str(), 0, 0, 0, 0, 0, ""},
        {"role as text", "role=storage\ngluster_id=abc\n", kJoined.c_str(), 0, 0, 0, 0, 0, ""},
        {"role with trailing text", "role=3x\ngluster_id=abc\n", kJoined.c_str(), 0, 0, 0, 0, 0,
         ""},
        {"role absent", "gluster_id=abc\n", kJoined.c_str(), 0, 0, 0, 0, 0, ""},
        {"role too long to read", "role=12345678\ngluster_id=abc\n", kJoined.c_str(), -1, -1, -1,
         -1, -1, ""},
        {"no gluster id", "role=3\n", kJoined.c_str(), 3, 0, 0, 0, 0, ""},
        {"empty gluster id", "role=3\ngluster_id=\n", kJoined.c_str(), 3, 0, 0, 0, 0, ""},
        {"gluster id too long", long_id.c_str(), kJoined.c_str(), 1, -1, -1, -1, -1, ""},
    };
    for (const RoleCase &c : cases) {
        SCOPED_TRACE(c.name);
        PutFile(kPackageConf, c.package);
        PutFile(kRunning, c.running);
        EXPECT_EQ(VORNGlusterRoleGet(), c.role);
        EXPECT_EQ(VORNGlusterActiveRoleGet(), c.active);
        EXPECT_EQ(VORNGlusterIsStorageNode(), c.storage);
        EXPECT_EQ(VORNGlusterRoleHas(2), c.has2);
        char id[64];
        std::memset(id, 0, sizeof id);
        EXPECT_EQ(VORNGlusterIdGet(id, sizeof id), c.id_result);
        EXPECT_STREQ(id, c.id);
    }
}

TEST(GlusterRole, PackageConfigurationThatIsNoFile) {
    MakeDirs(kPackageConf);
    WriteFile(kRunning, kJoined);
    char buf[16] = "untouched";
    EXPECT_EQ(VORNGlusterConfGet("role", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(VORNGlusterRoleGet(), 0);
    EXPECT_EQ(VORNGlusterIsStorageNode(), 0);
}

TEST(GlusterRole, ConfigurationReads) {
    WriteFile(kPackageConf, "role=3\ngluster_id=abc\n");
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(VORNGlusterConfGet("gluster_id", buf, 8), 4);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(std::string(buf, 8), std::string("abc\0\0\0\0\0", 8));  // zeroed over the size
    EXPECT_EQ(buf[8], 'x');
    EXPECT_EQ(VORNGlusterConfGet("gluster_id", nullptr, 0), 4);  // size query
    EXPECT_EQ(VORNGlusterConfGet("gluster_id", buf, 3), -1);
    EXPECT_EQ(VORNGlusterConfGet("absent", buf, 8), 0);
    EXPECT_EQ(std::string(buf, 8), std::string(8, '\0'));

    SyslogCapture log;
    EXPECT_EQ(VORNGlusterConfGet(nullptr, buf, 8), -1);
    EXPECT_TRUE(log.Contains(R"(^vornglusterfs_int\.cpp:\d+ Bad Parameter$)"));
}

TEST(GlusterRole, IdBufferChecks) {
    WriteFile(kPackageConf, "role=1\ngluster_id=abc\n");
    char small[63];
    {
        // Not joined: the answer is 0 before the buffer is looked at.
        SyslogCapture log;
        EXPECT_EQ(VORNGlusterIdGet(nullptr, 0), 0);
        EXPECT_FALSE(log.Contains("Bad Parameter"));
    }
    WriteFile(kRunning, kJoined);
    SyslogCapture log;
    EXPECT_EQ(VORNGlusterIdGet(nullptr, 64), -1);
    EXPECT_EQ(VORNGlusterIdGet(small, sizeof small), -1);
    ASSERT_EQ(log.Lines().size(), 2u);
    for (const std::string &line : log.Messages())
        EXPECT_TRUE(
            std::regex_match(line, std::regex(R"(vornglusterfs_int\.cpp:\d+ Bad Parameter)")))
            << line;
    char big[128];
    EXPECT_EQ(VORNGlusterIdGet(big, sizeof big), 4);
    EXPECT_STREQ(big, "abc");
}
