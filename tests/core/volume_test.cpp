#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/xattr.h>

#include <algorithm>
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

namespace {

const std::string kVolumeTab = "/run/vornstorage/volumetab";

std::string Describe(const VOL_TAB *row) {
    return std::string(row->szDevPath) + " " + row->szMountPath + " " +
           std::to_string(row->status) + std::to_string(row->task) +
           std::to_string(row->containerType) + std::to_string(row->location);
}

std::vector<std::string> Rows(const VOL_TAB *rows) {
    std::vector<std::string> out;
    for (; rows; rows = rows->next)
        out.push_back(Describe(rows));
    return out;
}

// One row of each location.
constexpr char kFourLocations[] =
    "a /m1 normal none loc-internal cnr-internal\n"
    "b /m2 normal none loc-usb cnr-internal\n"
    "c /m3 normal none loc-eunit cnr-internal\n"
    "d /m4 normal none loc-esata cnr-internal\n";

int KeepAll(VOL_TAB *, void *) {
    return VOL_TAB_FILTER_KEEP;
}

// Answers from a script of filter results, one per row offered.
struct Script {
    std::vector<int> answers;
    size_t next = 0;
    static int Filter(VOL_TAB *, void *data) {
        Script *script = static_cast<Script *>(data);
        return script->answers.at(script->next++);
    }
};

}  // namespace

TEST(VolumeTable, TextsToRows) {
    const std::string long_dev = "/dev/" + std::string(200, 'd');
    struct Case {
        const char *name;
        std::string text;
        std::vector<std::string> rows;  // newest first: "dev mount status task cnr loc"
        bool bad_location = false;
    };
    const Case cases[] = {
        {"two lines, last first",
         "/dev/md2 /volume1 normal none loc-internal cnr-internal\n"
         "/dev/md3 /volume2 crashed building loc-eunit cnr-eunit\n",
         {"/dev/md3 /volume2 2242", "/dev/md2 /volume1 1121"}},
        {"every word of each column",
         "a /m1 not_support x loc-usb cnr-cross\n"
         "b /m2 whatever building loc-esata cnr-other\n"
         "c /m3 crashed none loc-internal cnr-internal\n",
         {"c /m3 2121", "b /m2 1288", "a /m1 3114"}},
        {"runs of blanks and tabs, no last line feed",
         "  \t/dev/md2\t\t/volume1   normal none loc-internal\tcnr-internal  ",
         {"/dev/md2 /volume1 1121"}},
        {"five and seven fields are skipped",
         "a /m1 normal none cnr-internal\n"
         "b /m2 normal none loc-internal cnr-internal extra\n"
         "c /m3 normal none loc-internal cnr-internal\n",
         {"c /m3 1121"}},
        {"blank lines and words in other case",
         "\n\n   \nd /m4 NORMAL none loc-internal CNR-INTERNAL\n",
         {"d /m4 1181"}},
        {"a carriage return belongs to the last word",
         "e /m5 normal none loc-internal cnr-internal\r\n",
         {"e /m5 1181"}},
        {"unknown locations are skipped",
         "a /m1 normal none loc-cloud cnr-internal\n"
         "b /m2 normal none LOC-INTERNAL cnr-internal\n"
         "c /m3 normal none loc-internal cnr-internal\n",
         {"c /m3 1121"},
         true},
        {"long paths are cut",
         long_dev + " /m6 normal none loc-internal cnr-internal\n",
         {long_dev.substr(0, 127) + " /m6 1121"}},
        {"empty table", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(kVolumeTab, c.text);
        VLIBCErrSet(ERR_NONE, nullptr, 0);
        VOL_TAB *rows = nullptr;
        const VOL_TAB_FILTER filter = {KeepAll, nullptr};
        ASSERT_EQ(VORNVolumeTableEnum(&rows, &filter), 0);
        EXPECT_EQ(Rows(rows), c.rows);
        EXPECT_EQ(VLIBCErrGet(), c.bad_location ? ERR_VOLUMETAB : ERR_NONE);
        VORNVolumeTableFree(rows);
    }
}

TEST(VolumeTable, MessagesOfSkippedLines) {
    WriteFile(kVolumeTab,
              "a /m1 normal none cnr-internal\n"
              "b /m2 normal none loc-moon cnr-internal\n");
    SyslogCapture log;
    VOL_TAB *rows = nullptr;
    const VOL_TAB_FILTER filter = {KeepAll, nullptr};
    ASSERT_EQ(VORNVolumeTableEnum(&rows, &filter), 0);
    EXPECT_EQ(rows, nullptr);
    const std::vector<SyslogCapture::Line> &lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].priority & LOG_PRIMASK, LOG_DEBUG);
    EXPECT_TRUE(log.Contains(R"(^volume_table_enum\.cpp:\d+ Wrong volume table row format )"
                             R"(\[a /m1 normal none cnr-internal\n\]$)"));
    EXPECT_TRUE(log.Contains(
        R"(^volume_table_enum\.cpp:\d+ Invalid location \[loc-moon\] in volumetab column$)"));
    EXPECT_TRUE(log.Contains(R"(^volume_table_enum\.cpp:\d+ Fail to parse volume table column )"
                             R"(from \[b /m2 normal none loc-moon cnr-internal\n\]$)"));
}

TEST(VolumeTable, FilterAnswers) {
    WriteFile(kVolumeTab, kFourLocations);
    struct Case {
        const char *name;
        std::vector<int> answers;
        int ret;
        std::vector<std::string> rows;
    };
    const Case cases[] = {
        {"drop", {VOL_TAB_FILTER_DROP, 0, VOL_TAB_FILTER_DROP, 7}, 0, {"d /m4 1128", "b /m2 1124"}},
        {"stop keeps the row and reads no further",
         {0, VOL_TAB_FILTER_STOP},
         0,
         {"b /m2 1124", "a /m1 1121"}},
        {"abort", {0, 0, VOL_TAB_FILTER_ABORT}, -1, {"untouched"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Script script{c.answers};
        VOL_TAB marker = {"untouched", "", 0, 0, 0, 0, nullptr};
        VOL_TAB *rows = &marker;
        const VOL_TAB_FILTER filter = {Script::Filter, &script};
        ASSERT_EQ(VORNVolumeTableEnum(&rows, &filter), c.ret);
        EXPECT_EQ(script.next, c.answers.size());  // every row offered, none after a stop
        std::vector<std::string> got = Rows(rows);
        if (c.ret == 0)
            VORNVolumeTableFree(rows);
        else
            got = {rows->szDevPath};
        EXPECT_EQ(got, c.rows);
    }
}

TEST(VolumeTable, LocationFilter) {
    WriteFile(kVolumeTab, kFourLocations);
    struct Case {
        int mask;
        std::vector<std::string> devices;
    };
    const Case cases[] = {
        {VOL_LOC_INTERNAL | VOL_LOC_EUNIT, {"c", "a"}},
        {VOL_LOC_USB | VOL_LOC_ESATA, {"d", "b"}},
        {VOL_LOC_ESATA, {"d"}},
        {0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mask);
        int mask = c.mask;
        VOL_TAB *rows = nullptr;
        const VOL_TAB_FILTER filter = {VORNVolumeTableLocationFilter, &mask};
        ASSERT_EQ(VORNVolumeTableEnum(&rows, &filter), 0);
        std::vector<std::string> devices;
        for (const VOL_TAB *row = rows; row; row = row->next)
            devices.push_back(row->szDevPath);
        EXPECT_EQ(devices, c.devices);
        VORNVolumeTableFree(rows);
    }
    VOL_TAB row = {};
    EXPECT_EQ(VORNVolumeTableLocationFilter(nullptr, nullptr), VOL_TAB_FILTER_ABORT);
    EXPECT_EQ(VORNVolumeTableLocationFilter(&row, nullptr), VOL_TAB_FILTER_DROP);
}

TEST(VolumeTable, AbsentOrUnreadableTable) {
    VOL_TAB marker = {};
    VOL_TAB *rows = &marker;
    const VOL_TAB_FILTER filter = {KeepAll, nullptr};
    EXPECT_EQ(VORNVolumeTableEnum(&rows, &filter), 0);  // absent
    EXPECT_EQ(rows, &marker);
    MakeDirs(kVolumeTab);
    EXPECT_EQ(VORNVolumeTableEnum(&rows, &filter), 0);  // not a regular file
    EXPECT_EQ(rows, &marker);

    SyslogCapture log;
    EXPECT_EQ(VORNVolumeTableEnum(nullptr, &filter), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VORNVolumeTableEnum(&rows, nullptr), -1);
    EXPECT_TRUE(log.Contains(R"(^volume_table_enum\.cpp:\d+ Bad parameters$)"));
}

namespace {

const std::string kGlusterConf = "/var/packages/GlusterfsMgmt/etc/vorngluster.conf";

void MakeStorageNode() {
    WriteFile(kGlusterConf, "role=1\ngluster_id=g1\n");
    WriteFile("/etc/vorninfo.conf", "join_zem_cms=yes\n");
}

struct VolList {
    VOL_INFO *list = nullptr;
    ~VolList() { VORNVolInfoListFree(list); }
    std::vector<std::string> MountPaths() const {
        std::vector<std::string> out;
        for (const VOL_INFO *v = list; v; v = v->next)
            out.push_back(v->szMountPath);
        return out;
    }
    const VOL_INFO *Find(const std::string &mount) const {
        for (const VOL_INFO *v = list; v; v = v->next)
            if (mount == v->szMountPath)
                return v;
        return nullptr;
    }
};

// Volumes on real mounts: an exact-size tmpfs, an ext4 image marked crashed, a
// read-only ext4 image, a volume that is not mounted, an expansion-unit
// volume, a USB share and an eSATA share.
class Volumes : public ::testing::Test {
  protected:
    void SetUp() override {
        MountTmpfs("/volume1", 8 * kMiB);
        ext4_.Mount("/volume2", "ext4");
        ro_.Mount("/volume3", "ext4", MS_RDONLY);
        MakeDirs("/volume4");
        MountTmpfs("/volumeX5", 2 * kMiB);
        MountTmpfs("/volumeUSB1/usbshare1", 3 * kMiB);
        MountTmpfs("/volumeSATA1/satashare", 1 * kMiB);
        WriteFile(kVolumeTab,
                  "/dev/md3 /volume3 normal none loc-internal cnr-internal\n"
                  "/dev/sdq1 /volumeUSB1/usbshare1 normal none loc-usb cnr-other\n"
                  "/dev/md2 /volume1 normal none loc-internal cnr-internal\n"
                  "/dev/md5 /volumeX5 normal none loc-eunit cnr-eunit\n"
                  "/dev/md4 /volume4 normal building loc-internal cnr-cross\n"
                  "/dev/sdr1 /volumeSATA1/satashare normal none loc-esata cnr-other\n"
                  "/dev/vg1/volume_2 /volume2 crashed none loc-internal cnr-internal\n");
    }
    LoopImage ext4_{"/tmp/img/ext4.img", 32 * kMiB, "ext4"};
    LoopImage ro_{"/tmp/img/ro.img", 16 * kMiB, "ext4"};
};

}  // namespace

TEST_F(Volumes, InternalVolumesSortedByNumber) {
    VLIBCErrSet(ERR_OPEN, "x", 1);
    VolList vols{VORNMountVolInfoEnum(0, 0)};
    EXPECT_EQ(VLIBCErrGet(), ERR_NONE);
    ASSERT_EQ(vols.MountPaths(), (std::vector<std::string>{"/volume1", "/volume2", "/volume3",
                                                           "/volume4", "/volumeX5"}));
    const VOL_INFO *v1 = vols.Find("/volume1");
    EXPECT_EQ(v1->num, 1);
    EXPECT_EQ(v1->kind, VOL_KIND_INTERNAL);
    EXPECT_EQ(v1->containerType, VOL_CNR_INTERNAL);
    EXPECT_EQ(v1->type, FS_TYPE_EXT3);
    EXPECT_STREQ(v1->szDevPath, "/dev/md2");
    EXPECT_EQ(v1->mounted, 1);
    EXPECT_EQ(v1->ullTotalBytes, 8 * kMiB);
    EXPECT_EQ(v1->ullAvailBytes, 8 * kMiB);
    EXPECT_EQ(v1->writable, 1);

    const VOL_INFO *v2 = vols.Find("/volume2");
    EXPECT_EQ(v2->type, FS_TYPE_EXT4);
    EXPECT_EQ(v2->mounted, 1);
    EXPECT_GT(v2->ullTotalBytes, 0u);
    EXPECT_EQ(v2->writable, 0);  // crashed
    EXPECT_STREQ(v2->szDevPath, "/dev/vg1/volume_2");

    const VOL_INFO *v3 = vols.Find("/volume3");
    EXPECT_EQ(v3->mounted, 1);
    EXPECT_EQ(v3->writable, 0);  // read-only

    const VOL_INFO *v4 = vols.Find("/volume4");
    EXPECT_EQ(v4->mounted, 0);
    EXPECT_EQ(v4->type, -1);
    EXPECT_EQ(v4->ullTotalBytes, 0u);
    EXPECT_EQ(v4->ullAvailBytes, 0u);
    EXPECT_EQ(v4->writable, 0);
    EXPECT_EQ(v4->containerType, VOL_CNR_CROSS);

    const VOL_INFO *x5 = vols.Find("/volumeX5");
    EXPECT_EQ(x5->num, 5);
    EXPECT_EQ(x5->kind, VOL_KIND_EUNIT);
    EXPECT_EQ(x5->ullTotalBytes, 2 * kMiB);
    EXPECT_EQ(x5->writable, 1);
}

constexpr int kAllLocations = VOL_LOC_INTERNAL | VOL_LOC_EUNIT | VOL_LOC_USB | VOL_LOC_ESATA;

TEST_F(Volumes, AllLocations) {
    struct Case {
        int first_only;
        int mask;
        std::vector<std::string> mounts;
    };
    const Case cases[] = {
        {0, 0, {"/volume1", "/volume2", "/volume3", "/volume4", "/volumeX5"}},
        {0, VOL_LOC_EUNIT, {"/volume1", "/volume2", "/volume3", "/volume4", "/volumeX5"}},
        {0, VOL_LOC_USB, {"/volumeUSB1/usbshare1"}},
        {0, VOL_LOC_USB | VOL_LOC_ESATA, {"/volumeUSB1/usbshare1", "/volumeSATA1/satashare"}},
        {0,
         kAllLocations,
         {"/volume1", "/volume2", "/volume3", "/volume4", "/volumeX5", "/volumeUSB1/usbshare1",
          "/volumeSATA1/satashare"}},
        // One of each enumeration: the last qualifying line of the file.
        {1, VOL_LOC_INTERNAL, {"/volume2"}},
        {1, kAllLocations, {"/volume2", "/volumeSATA1/satashare"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.first_only) + "/" + std::to_string(c.mask));
        VolList vols{VORNMountVolAllEnum(c.first_only, c.mask, 0)};
        EXPECT_EQ(vols.MountPaths(), c.mounts);
    }
    VolList usb{VORNMountVolAllEnum(0, VOL_LOC_USB, 0)};
    ASSERT_NE(usb.list, nullptr);
    EXPECT_EQ(usb.list->kind, VOL_KIND_USB);
    EXPECT_EQ(usb.list->num, 1);
    EXPECT_EQ(usb.list->ullAvailBytes, 3 * kMiB);
    EXPECT_EQ(usb.list->writable, 1);
}

TEST_F(Volumes, AttributeAndBricksLeaveVolumesOut) {
    ASSERT_EQ(setxattr("/volume1", kAttr, "2\n", 2, 0), 0);
    ASSERT_EQ(setxattr("/volume2", kAttr, "5\n", 2, 0), 0);  // 5 has bit 2 clear
    MakeStorageNode();
    MakeDirs("/volume4/@brick_a");
    WriteFile("/volumeX5/x@brick.txt", "");  // not examined: not a dual-head box
    struct Case {
        int flags;
        std::vector<std::string> mounts;
    };
    const Case cases[] = {
        {0, {"/volume2", "/volume3", "/volumeX5"}},
        {VOL_INFO_KEEP_ATTR2, {"/volume1", "/volume2", "/volume3", "/volumeX5"}},
        {VOL_INFO_KEEP_BRICK, {"/volume2", "/volume3", "/volume4", "/volumeX5"}},
        {VOL_INFO_KEEP_ATTR2 | VOL_INFO_KEEP_BRICK,
         {"/volume1", "/volume2", "/volume3", "/volume4", "/volumeX5"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        VolList vols{VORNMountVolInfoEnum(0, c.flags)};
        EXPECT_EQ(vols.MountPaths(), c.mounts);
    }
    // External volumes are never left out for these reasons.
    ASSERT_EQ(setxattr("/volumeUSB1/usbshare1", kAttr, "2\n", 2, 0), 0);
    VolList usb{VORNMountVolAllEnum(0, VOL_LOC_USB, 0)};
    EXPECT_EQ(usb.MountPaths(), (std::vector<std::string>{"/volumeUSB1/usbshare1"}));
}

TEST_F(Volumes, UnusablePaths) {
    WriteFile(kVolumeTab,
              "/dev/md2 /volume1 normal none loc-internal cnr-internal\n"
              "/dev/md9 /srv/data normal none loc-internal cnr-internal\n"
              "/dev/sdq1 /volumeUSB1/usbshare1 normal none loc-usb cnr-other\n"
              "/dev/sdz1 /media/stick normal none loc-usb cnr-other\n");
    SyslogCapture log;
    // An internal row without a volume root has no attribute: skipped.
    VolList internal{VORNMountVolInfoEnum(0, 0)};
    EXPECT_EQ(internal.MountPaths(), (std::vector<std::string>{"/volume1"}));
    EXPECT_TRUE(log.Contains(
        R"(^volume_internal_lib\.cpp:\d+ Failed to get volume attribute over \[/srv/data\]$)"));
    // An external row that is no volume path fails its whole list; what was
    // found before stays.
    VolList all{VORNMountVolAllEnum(0, VOL_LOC_INTERNAL | VOL_LOC_USB, 0)};
    EXPECT_EQ(all.MountPaths(), (std::vector<std::string>{"/volume1"}));
    EXPECT_TRUE(log.Contains(
        R"(^volume_internal_lib\.cpp:\d+ Failed to parse volume path: /media/stick$)"));
    EXPECT_TRUE(log.Contains(
        R"(^volume_mount_vol_all_enum\.cpp:\d+ Fail to get vol info list by vol tab list$)"));
    EXPECT_TRUE(
        log.Contains(R"(^volume_mount_vol_all_enum\.cpp:\d+ Fail to enum external volume$)"));
}

TEST(VolInfo, EmptyOrMissingTable) {
    VLIBCErrSet(ERR_OPEN, "x", 1);
    EXPECT_EQ(VORNMountVolInfoEnum(0, 0), nullptr);
    EXPECT_EQ(VLIBCErrGet(), ERR_NONE);  // none, not a failure
    EXPECT_EQ(VORNMountVolAllEnum(0, kAllLocations, 0), nullptr);
    WriteFile(kVolumeTab, "");
    EXPECT_EQ(VORNMountVolAllEnum(0, kAllLocations, 0), nullptr);
}

TEST(VolInfo, BuildAppendsAtTheTail) {
    MountTmpfs("/volume1", kMiB);
    WriteFile(kVolumeTab, "/dev/md2 /volume1 normal none loc-internal cnr-internal\n");
    VOL_TAB *rows = nullptr;
    const VOL_TAB_FILTER filter = {KeepAll, nullptr};
    ASSERT_EQ(VORNVolumeTableEnum(&rows, &filter), 0);
    VolList vols;
    ASSERT_EQ(VORNVolInfoListBuild(&vols.list, rows, 0, 0), 0);
    ASSERT_EQ(VORNVolInfoListBuild(&vols.list, rows, 0, 0), 0);
    ASSERT_EQ(VORNVolInfoListBuild(&vols.list, nullptr, 0, 0), 0);
    EXPECT_EQ(vols.MountPaths(), (std::vector<std::string>{"/volume1", "/volume1"}));

    SyslogCapture log;
    EXPECT_EQ(VORNVolInfoListBuild(nullptr, rows, 0, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_TRUE(log.Contains(R"(^volume_internal_lib\.cpp:\d+ Bad parameters$)"));
    VORNVolumeTableFree(rows);
}

TEST(VolInfo, FailedBuildLeavesTheListAlone) {
    WriteFile(kVolumeTab,
              "/dev/sdq1 /volumeUSB1/usbshare1 normal none loc-usb cnr-other\n"
              "/dev/sdz1 /media/stick normal none loc-usb cnr-other\n"
              "/dev/sdq2 /volumeUSB2/usbshare1 normal none loc-usb cnr-other\n");
    VOL_TAB *rows = nullptr;
    const VOL_TAB_FILTER filter = {KeepAll, nullptr};
    ASSERT_EQ(VORNVolumeTableEnum(&rows, &filter), 0);
    VOL_INFO first = {};
    VOL_INFO *head = &first;
    EXPECT_EQ(VORNVolInfoListBuild(&head, rows, 0, 0), -1);
    EXPECT_EQ(head, &first);
    EXPECT_EQ(first.next, nullptr);  // nothing appended; what was made is freed
    VORNVolumeTableFree(rows);
}

TEST(VolInfo, SortRelinksByNumber) {
    const std::vector<std::vector<int>> cases = {
        {}, {4}, {3, 1, 2}, {1, 2, 3}, {9, 7, 7, 1, 8}, {2, 2, 2}, {5, 4, 3, 2, 1},
    };
    for (const std::vector<int> &numbers : cases) {
        std::vector<VOL_INFO> nodes(numbers.size());
        VOL_INFO *list = nullptr;
        for (size_t i = numbers.size(); i-- > 0;) {
            nodes[i].num = numbers[i];
            nodes[i].next = list;
            list = &nodes[i];
        }
        VOL_INFO *sorted = VORNVolInfoListSort(list);
        std::vector<int> got;
        size_t seen = 0;
        for (VOL_INFO *v = sorted; v; v = v->next, ++seen) {
            got.push_back(v->num);
            EXPECT_GE(v, nodes.data());  // the same nodes, relinked
            EXPECT_LT(v, nodes.data() + nodes.size());
        }
        std::vector<int> want = numbers;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want);
    }
}

TEST(VolumeGluster, BricksOfAStorageNode) {
    MountTmpfs("/volume1", kMiB);
    MakeDirs("/volume1/@brick_b1");
    MountTmpfs("/volume2", kMiB);
    WriteFile("/volume2/data@brick", "");
    MountTmpfs("/volume3", kMiB);
    MakeDirs("/volume3/brick");
    MakeDirs("/volumeX4/@brick");
    MakeDirs("/volumeUSB1/usbshare1/@brick");
    struct Case {
        const char *path;
        int ret;
    };
    const Case cases[] = {
        {"/volume1/share", 1},
        {"/volume2", 1},
        {"/volume1.snap_3/x", -1},
        {"/volume3", 0},
        {"/volumeX4", 0},  // not a dual-head box
        {"/volumeUSB1/usbshare1", 0},
        {"/srv/x", -1},
    };
    EXPECT_EQ(VORNVolumeIsUsedByGlusterfs("/volume1"), 0);  // not a storage node
    MakeStorageNode();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(VORNVolumeIsUsedByGlusterfs(c.path), c.ret);
    }
    SyslogCapture log;
    EXPECT_EQ(VORNVolumeIsUsedByGlusterfs(nullptr), -1);
    EXPECT_TRUE(log.Contains(R"(^volume_is_used_by_glusterfs\.cpp:\d+ Bad Parameter\.$)"));
}

TEST(VolumeGluster, ExpansionUnitsOfADualHeadBox) {
    WriteFile("/tmp/.dualhead", "");
    MakeStorageNode();
    MakeDirs("/volumeX4/@brick");
    MakeDirs("/volumeX5");
    EXPECT_EQ(VORNVolumeIsUsedByGlusterfs("/volumeX4/share"), 1);
    EXPECT_EQ(VORNVolumeIsUsedByGlusterfs("/volumeX5"), 0);
}

TEST(VolumeGluster, RoleThatCannotBeRead) {
    WriteFile("/etc/vorninfo.conf", "join_zem_cms=yes\n");
    WriteFile(kGlusterConf, "role=123456789\ngluster_id=g\n");  // too long for its buffer
    SyslogCapture log;
    EXPECT_LT(VORNVolumeIsUsedByGlusterfs("/volume1"), 0);
    EXPECT_TRUE(log.Contains(R"(^volume_is_used_by_glusterfs\.cpp:\d+ Failed to check storage )"
                             R"(node of glusterservice\.$)"));
}
