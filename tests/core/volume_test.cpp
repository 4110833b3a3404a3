#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vlibc/fs.h>

#include "appliance.h"

using namespace vorn::test;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr char kAttr[] = "user.vorn.vol.attr";

}  // namespace

TEST(VolumePath, Parse) {
    struct Case {
        const char *path;
        int ret;
        int kind;
        int num;
    };
    const Case cases[] = {
        {"/volume1", 1, VOL_KIND_INTERNAL, 1},
        {"/volume12/share/file", 1, VOL_KIND_INTERNAL, 12},
        {"/volume", 1, VOL_KIND_INTERNAL, 0},
        {"/volumeX3", 1, VOL_KIND_EUNIT, 3},
        {"/volumeX3/", 1, VOL_KIND_EUNIT, 3},
        {"/volumeUSB2/usbshare1", 1, VOL_KIND_USB, 2},
        {"/volumeUSB", 1, VOL_KIND_USB, 0},
        {"/volumeSATA1/satashare", 1, VOL_KIND_SATA, 1},
        {"/volumeGluster7/brick", 1, VOL_KIND_GLUSTER, 7},
        {"/volume1a", 0, 0, 0},
        {"/volumeX1b/c", 0, 0, 0},
        {"/volume1.snap_5", 0, 0, 0},
        {"/volume 1", 0, 0, 0},
        {"/volume99999999999", 0, 0, 0},  // no volume's number
        {"/vol", 0, 0, 0},
        {"/srv/volume1", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        VOL_PATH_INFO info = {-7, -7};
        EXPECT_EQ(VORNVolumePathParse(c.path, &info), c.ret);
        if (c.ret == 1) {
            EXPECT_EQ(info.kind, c.kind);
            EXPECT_EQ(info.num, c.num);
        } else {
            EXPECT_EQ(info.kind, -7);  // untouched
        }
    }
}

TEST(VolumePath, ParseLogsAndChecks) {
    SyslogCapture log;
    VOL_PATH_INFO info;
    EXPECT_EQ(VORNVolumePathParse("/volume1a", &info), 0);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].priority & LOG_PRIMASK, LOG_DEBUG);
    EXPECT_TRUE(
        log.Contains(R"(^volume_path_parse\.cpp:\d+ NOT supported volume path: /volume1a$)"));
    EXPECT_EQ(VORNVolumePathParse(nullptr, &info), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VORNVolumePathParse("/volume1", nullptr), -1);
}

TEST(VolumePath, RootParse) {
    const std::string long_share = "/volumeUSB1/usbshare" + std::string(200, 'n') + "/file";
    struct Case {
        std::string path;
        int ret;
        const char *root;
        int kind;
    };
    const Case cases[] = {
        {"/volume1/share/file", 0, "/volume1", VOL_KIND_INTERNAL},
        {"/volume1", 0, "/volume1", VOL_KIND_INTERNAL},
        {"/volume1abc", 0, "/volume1", VOL_KIND_INTERNAL},  // only the leading number counts
        {"/volume1.snap_5/share/f", 0, "/volume1.snap_5", VOL_KIND_INTERNAL},
        {"/volume1.snap_5", 0, "/volume1.snap_5", VOL_KIND_INTERNAL},
        {"/volume1.snap_x/share", 0, "/volume1", VOL_KIND_INTERNAL},
        {"/volume-1/x", 0, "/volume-1", VOL_KIND_INTERNAL},
        {"/volumeGluster2/brick", 0, "/volumeGluster2", VOL_KIND_GLUSTER},
        {"/volumeX3/share", 0, "/volumeX3", VOL_KIND_EUNIT},
        {"/volumeUSB2/usbshare1-3/dir", 0, "/volumeUSB2/usbshare1-3", VOL_KIND_USB},
        {"/volumeUSB2/usbshare1/dir", 0, "/volumeUSB2/usbshare1", VOL_KIND_USB},
        {"/volumeUSB2/usbsharefoo", 0, "/volumeUSB2/usbsharefoo", VOL_KIND_USB},
        {"/volumeSATA1/satashare2-1/x", 0, "/volumeSATA1/satashare2-1", VOL_KIND_SATA},
        {"/volumeSATA1/satashare/x", 0, "/volumeSATA1/satashare", VOL_KIND_SATA},
        {"/volumeSATA/satashare3-4/x", 0, "/volumeSATA/satashare3-4", VOL_KIND_SATA},
        {"/volumeSATA/satashare9", 0, "/volumeSATA/satashare", VOL_KIND_SATA},
        {"/volumeSATA/satashare", 0, "/volumeSATA/satashare", VOL_KIND_SATA},
        {long_share, 0, nullptr, VOL_KIND_USB},
        {"/volumeUSB2/other/dir", -1, nullptr, 0},
        {"/volumeUSB2/", -1, nullptr, 0},
        {"/volumeUSB2", -1, nullptr, 0},
        {"/volumeSATA1/satasharex", -1, nullptr, 0},
        {"/volumeSATA/other", -1, nullptr, 0},
        {"/volume99999999999/x", -1, nullptr, 0},
        {"/volumeGluster/x", -1, nullptr, 0},
        {"/srv/x", -1, nullptr, 0},
        {"", -1, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        VOL_ROOT_PATH root = {"untouched", -7};
        VLIBCErrSet(ERR_NONE, nullptr, 0);
        EXPECT_EQ(VORNVolumeRootPathParse(c.path.c_str(), &root), c.ret);
        if (c.ret != 0) {
            EXPECT_STREQ(root.szRootPath, "untouched");
            EXPECT_EQ(VLIBCErrGet(), ERR_NONE);  // no match is no error
            continue;
        }
        EXPECT_EQ(root.kind, c.kind);
        if (c.root) {
            EXPECT_STREQ(root.szRootPath, c.root);
        } else {  // cut to the field
            EXPECT_EQ(std::string(root.szRootPath), long_share.substr(0, 127));
        }
    }
    VOL_ROOT_PATH root;
    EXPECT_EQ(VORNVolumeRootPathParse(nullptr, &root), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VORNVolumeRootPathParse("/volume1", nullptr), -1);
}

TEST(VolumeAttribute, ValuesOfTheAttribute) {
    MountTmpfs("/volume1", kMiB);
    MakeDirs("/volume1/share");
    struct Case {
        const char *name;
        std::string value;  // "-": no attribute
        int ret;
        int attr;
    };
    const Case cases[] = {
        {"absent", "-", 0, 1},
        {"with a newline", "2\n", 0, 2},
        {"with its terminator", std::string("6\0", 2), 0, 6},
        {"without a terminator", "12", 0, 1},  // loses its last digit
        {"blanks and trailing text", std::string(" 7x\0", 4), 0, 7},
        {"negative", "-3\n", 0, -3},
        {"empty", "", 0, 1},
        {"one digit only", "3", -1, 1},
        {"not a number", std::string("abc\0", 4), -1, 1},
        {"out of range", "99999999999\n", -1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        removexattr("/volume1", kAttr);
        if (c.value != "-") {
            ASSERT_EQ(setxattr("/volume1", kAttr, c.value.data(), c.value.size(), 0), 0);
        }
        int attr = -9;
        EXPECT_EQ(VORNVolumeAttributeGet("/volume1/share", &attr), c.ret);
        EXPECT_EQ(attr, c.attr);
    }
}

TEST(VolumeAttribute, WhereItIsRead) {
    MountTmpfs("/volumeX2", kMiB);
    ASSERT_EQ(setxattr("/volumeX2", kAttr, "4\n", 2, 0), 0);
    int attr = 0;
    EXPECT_EQ(VORNVolumeAttributeGet("/volumeX2/share/dir", &attr), 0);
    EXPECT_EQ(attr, 4);

    SyslogCapture log;
    attr = 0;
    EXPECT_EQ(VORNVolumeAttributeGet("/volumeUSB1/usbshare/x", &attr), 0);
    EXPECT_EQ(attr, 1);
    EXPECT_TRUE(log.Contains(
        R"(^volume_attribute_get\.cpp:\d+ Device location\[4\] of path\[/volumeUSB1/usbshare/x\] )"
        R"(is not internal, so it wouldn't check volume attribute on it$)"));
    attr = 0;
    EXPECT_EQ(VORNVolumeAttributeGet("/volume9/x", &attr), 0);  // no such volume
    EXPECT_EQ(attr, 1);
    EXPECT_TRUE(log.Contains(R"(^volume_attribute_get\.cpp:\d+ Failed to get xattr\[)"
                             R"(user\.vorn\.vol\.attr\] on path\[/volume9\], errno:\[2\]$)"));
    MountTmpfs("/volume3", kMiB);
    const std::string big(2000, '1');
    ASSERT_EQ(setxattr("/volume3", kAttr, big.data(), big.size(), 0), 0);
    attr = 0;
    EXPECT_EQ(VORNVolumeAttributeGet("/volume3", &attr), 0);  // too long to read
    EXPECT_EQ(attr, 1);
    for (const SyslogCapture::Line &line : log.Lines())
        EXPECT_EQ(line.priority & LOG_PRIMASK, LOG_INFO) << line.message;

    attr = 5;
    EXPECT_EQ(VORNVolumeAttributeGet("/srv/x", &attr), -1);  // no volume root
    EXPECT_EQ(attr, 5);
}

TEST(VolumeAttribute, FailuresAreLogged) {
    MountTmpfs("/volume1", kMiB);
    ASSERT_EQ(setxattr("/volume1", kAttr, "x\n", 2, 0), 0);
    SyslogCapture log;
    int attr = 0;
    EXPECT_EQ(VORNVolumeAttributeGet("/volume1", &attr), -1);
    EXPECT_TRUE(log.Contains(R"(^volume_attribute_get\.cpp:\d+ Failed to read formatted data )"
                             R"(from string, errno:\[\d+\], szValue:\[x\]$)"));
    EXPECT_EQ(VORNVolumeAttributeGet(nullptr, &attr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VORNVolumeAttributeGet("/volume1", nullptr), -1);
    EXPECT_TRUE(log.Contains(R"(^volume_attribute_get\.cpp:\d+ Bad Parameter\.$)"));
}
