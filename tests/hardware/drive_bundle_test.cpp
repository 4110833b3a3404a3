/*
 * Checks how the library recognises maker-branded drives and SSDs and how it reads their records
 * from the drive attribute database. Enumeration goes by vendor and leaves out the system disk;
 * for SSDs a cache entry decides, and without one the compatibility and attribute databases are
 * consulted. The attribute database is installed in one place and copied to a working file in
 * /tmp, which is preferred on later lookups as long as root owns it and others cannot write it.
 * Tests that change the installed file after a lookup must therefore remove or replace the working
 * copy too.
 */
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vornhw/disk_info.h>
#include <vornhw/drive_bundle.h>

#include "appliance.h"
#include "ebox_board.h"
#include "fake_drive.h"
#include "hardware_box.h"
#include "log_match.h"
#include "syslog_capture.h"

using namespace vorn::test;

namespace {

constexpr char kDefaults[] = "/etc.defaults/vorninfo.conf";

// Takes over the list: the names are copied out and the list is freed, so the caller must not use
// the pointer again.
std::vector<std::string> Names(DISK_INFO_LIST *list) {
    std::vector<std::string> names;
    for (DISK_INFO_LIST *node = list; node; node = node->next)
        names.push_back(node->info->name);
    DiskInfoListFree(list);
    return names;
}

// Bays sda-sdc, the system disk, and a disk of an expansion unit (whose
// driver reports units).
class Bundles : public ::testing::Test {
  protected:
    Bundles() {
        // The three low bits of internalportcfg=0x7 stand for the three bays. The model name
        // matters as well, since the compatibility file is looked up under it in lower case.
        WriteFile(kDefaults,
                  "upnpmodelname=QA-1821\ninternalportcfg=0x7\nesataportcfg=0x40\n"
                  "usbportcfg=0x10000\n");
        // Announces "sdg" as an expansion unit, to which the disk "sdga" belongs.
        WriteFile("/tmp/eunitseq", "eunitseq=sdg\n");
    }

    HardwareBox box_;
    // Built from box_, so it has to be declared after it; members are initialised in declaration
    // order.
    PciNode ahci_ = box_.PciRoot().Child("0000:00:17.0", kPciAhci);
    SupportedEboxBoard board_{0666};
};

// sda and the expansion unit's disk qualify. sdb fails by its vendor, and sysd1 is left out
// although its vendor matches.
TEST_F(Bundles, MakerBrandedDrivesButTheSystemDisk) {
    box_.SataDisk("sda", ahci_, 1).Vendor("Vornatic");
    box_.SataDisk("sdb", ahci_, 2).Vendor("Seagate");
    box_.SataDisk("sysd1", ahci_, 4).Vendor("Vornatic");
    box_.ScsiDisk("sdga", box_.Host(box_.PciRoot().Child("0000:00:1c.0", kPciAhci), 7)
                              .PmInfo({{"vendorid", "0x1095"},
                                       {"deviceid", "0x3826"},
                                       {"EMID", "0"},
                                       {"Unique", "EU11"},
                                       {"vorn_device_list", "/dev/sdga"},
                                       {"sata_host", "1"},
                                       {"port_no", "1"}}))
        .Vendor("Vornatic");
    DISK_INFO_LIST *list = nullptr;
    // The return value is the number of list entries. It is kept in a variable because Names()
    // frees the list.
    const int count = BundleDriveEnum(&list);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"sda", "sdga"}));
    EXPECT_EQ(count, 2);
}

TEST_F(Bundles, OtherVendorsOnly) {
    box_.SataDisk("sda", ahci_, 1).Vendor("Seagate");
    box_.SataDisk("sysd1", ahci_, 4).Vendor("Vornatic");
    // A marker that must come back unchanged: with no match the output is not written, so a caller
    // has to set it to null before freeing it.
    DISK_INFO_LIST *untouched = reinterpret_cast<DISK_INFO_LIST *>(0x1);
    EXPECT_EQ(BundleDriveEnum(&untouched), 0);
    EXPECT_EQ(untouched, reinterpret_cast<DISK_INFO_LIST *>(0x1));
    EXPECT_EQ(BundleDriveEnum(nullptr), -1);
}

// The entry alone separates sda from sdb, which are otherwise alike: 1 makes a bundle SSD, 0 does
// not.
TEST_F(Bundles, SsdsByTheirCacheEntry) {
    box_.SataDisk("sda", ahci_, 1).Vendor("Vornatic").Rotational(false);
    box_.SataDisk("sdb", ahci_, 2).Vendor("Vornatic").Rotational(false);
    // Rotating and without an entry: no bundle SSD without asking further.
    box_.SataDisk("sdc", ahci_, 3).Vendor("Vornatic").Rotational(true);
    HardwareBox::DiskAttr("sda", "is_bundle_ssd", "1\n");
    HardwareBox::DiskAttr("sdb", "is_bundle_ssd", "0\n");
    DISK_INFO_LIST *list = nullptr;
    EXPECT_EQ(BundleSsdEnum(&list), 1);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"sda"}));
    EXPECT_EQ(SsdBundleIsBundleSsd("/dev/sdc"), 0);
    EXPECT_EQ(SsdBundleIsBundleSsd(nullptr), -1);
    EXPECT_EQ(SsdBundleIsBundleSsdNoCache(nullptr), -1);
}

// An SSD is a bundle SSD only if the compatibility file supports it and the attribute file marks
// it. The key "VD SSD" of the first file covers the longer model "VD SSD 480", while the second
// lists each model in full.
TEST_F(Bundles, SsdWithoutCacheEntryAsksTheDatabasesEachTime) {
    box_.SataDisk("sda", ahci_, 1).Vendor("Vornatic").Rotational(false).Model("VD SSD 480");
    box_.SataDisk("sdb", ahci_, 2).Vendor("Vornatic").Rotational(false).Model("VD SSD 960");
    FakeDrives drives;
    drives.Add("/dev/sda", AtaDrive(AtaIdentity("S1", "FW01")));
    drives.Add("/dev/sdb", AtaDrive(AtaIdentity("S2", "FW01")));
    WriteFile("/etc.defaults/VERSION", "base=\"64570\"\nnano=\"0\"\n");
    WriteFile("/var/lib/disk-compatibility/qa-1821_host_v7.db",
              R"({"disk_compatbility_info": {"VD SSD": {"default":
                  {"compatibility_interval": [{"compatibility": "support"}]}}}})");
    WriteFile(SZF_DRIVE_ATTR_DB, R"({"VD SSD 480": {"is_bundle": 1, "bundle_reserve_1": 7,
        "bundle_smart_attrs": {"avg_erase_count": {"id": 1, "mask": "1", "shift": 0},
        "power_on_hour": {"id": 2, "mask": "1", "shift": 0},
        "later_bad_block_count": {"id": 3, "mask": "1", "shift": 0}}},
        "VD SSD 960": {"is_bundle": 0}})");
    // Requests in the second round show that the first one's answer was not stored; Clear()
    // removes the first round's requests so they cannot be counted again.
    for (int round = 0; round < 2; ++round) {
        drives.Clear();
        DISK_INFO_LIST *list = nullptr;
        EXPECT_EQ(BundleSsdEnum(&list), 1);
        EXPECT_EQ(Names(list), (std::vector<std::string>{"sda"}));
        EXPECT_FALSE(drives.Requests().empty()) << round;
    }
    // Supported no more: no bundle SSD, whatever the attribute database says.
    WriteFile("/var/lib/disk-compatibility/qa-1821_host_v7.db",
              R"({"disk_compatbility_info": {"VD SSD": {"default":
                  {"compatibility_interval": [{"compatibility": "unverified"}]}}}})");
    EXPECT_EQ(SsdBundleIsBundleSsdNoCache("/dev/sda"), 0);
    // A broken bundle record is an error for the test and drops the disk.
    WriteFile("/var/lib/disk-compatibility/qa-1821_host_v7.db",
              R"({"disk_compatbility_info": {"VD SSD": {"default":
                  {"compatibility_interval": [{"compatibility": "support"}]}}}})");
    // Written to the working copy because that is read before the installed file, whose record is
    // still complete. The new record says it is a bundle but lacks the reserve and the attributes.
    WriteFile(SZF_DRIVE_ATTR_DB_TMP, R"({"VD SSD 480": {"is_bundle": 1}})");
    SyslogCapture log;
    EXPECT_EQ(SsdBundleIsBundleSsd("/dev/sda"), -1);
    DISK_INFO_LIST *untouched = nullptr;
    // The enumeration does not pass the error on: the disk is skipped, the count is 0 and the
    // output stays untouched. The log is where the failure shows.
    EXPECT_EQ(BundleSsdEnum(&untouched), 0);
    EXPECT_EQ(untouched, nullptr);
    EXPECT_TRUE(AnyMatch(log.Messages(), ".* Failed to get model conf for /dev/sda"));
    EXPECT_TRUE(AnyMatch(log.Messages(), ".* Failed to check if /dev/sda is bundle ssd"));
}

// Decided from the path alone, as no disk is set up here: 1 for the system disk, 2 for another
// disk, 0 for null.
TEST(DriveBundleRole, SystemDiskByPath) {
    EXPECT_EQ(DriveBundleDiskRoleGet("/dev/sysd1"), 1);
    EXPECT_EQ(DriveBundleDiskRoleGet("/dev/sda"), 2);
    EXPECT_EQ(DriveBundleDiskRoleGet(nullptr), 0);
}

// --- the drive attribute database ------------------------------------------

const char kFullEntry[] = R"({"is_bundle": 1, "bundle_reserve_1": 7, "bad_block_cnt_thr": 30,
  "bundle_smart_attrs": {
    "avg_erase_count": {"id": 173, "mask": "ff00", "shift": 8},
    "power_on_hour": {"id": 9, "mask": "0xff00", "shift": 1},
    "later_bad_block_count": {"id": 5, "mask": 255, "shift": 0}}})";

// The entry is pasted in unchecked and the model is not escaped, which also lets tests write
// incomplete records.
std::string Db(const std::string &model, const std::string &entry) {
    return "{\"" + model + "\": " + entry + "}";
}

// A copy of one list node that can be compared and that outlives the freed list.
struct Attr {
    int kind, id, shift;
    uint64_t mask;
    bool operator==(const Attr &) const = default;
};

// Lets GoogleTest print a mismatch readably. The stream is set back to decimal because std::hex
// would otherwise stick.
std::ostream &operator<<(std::ostream &os, const Attr &a) {
    return os << "{" << a.kind << "," << a.id << "," << a.shift << ",0x" << std::hex << a.mask
              << std::dec << "}";
}

class AttributeDb : public ::testing::Test {
  protected:
    // The model is padded with blanks, while the databases list it without them, so a match
    // depends on trimming.
    AttributeDb() {
        box_.SataDisk("sda", box_.PciRoot().Child("0000:00:17.0", kPciAhci), 1)
            .Model("  VD SSD 480  ");
        MakeDirs("/var/lib/drive_attribute");
    }

    static void Installed(const std::string &text) { WriteFile(SZF_DRIVE_ATTR_DB, text); }

    // Looks up the record of sda and passes on the library's code: 0 for a bundle record, 1 for a
    // listed model that is no bundle, 2 for a model not listed, -1 for a failure. The outputs are
    // written only if a record came back, so a caller's preset value survives otherwise.
    static int Conf(std::vector<Attr> *attrs = nullptr, int *reserve = nullptr,
                    int *thr = nullptr) {
        DRIVE_BUNDLE_MODEL_CONF *conf = nullptr;
        const int r = DriveBundleModelConfGet("/dev/sda", &conf);
        if (conf) {
            if (attrs)
                for (DRIVE_BUNDLE_SMART_ATTR *a = conf->attrs; a; a = a->next)
                    attrs->push_back({a->kind, a->id, a->shift, a->mask});
            if (reserve)
                *reserve = conf->reserve;
            if (thr)
                *thr = conf->badBlockCntThr;
        }
        // Called for every outcome, including no record at all; it takes the address so that it
        // can reset the pointer to null.
        DriveBundleModelConfFree(&conf);
        EXPECT_EQ(conf, nullptr);
        return r;
    }

    HardwareBox box_;
};

TEST_F(AttributeDb, BundleRecordFromTheInstalledFile) {
    Installed(Db("VD SSD 480", kFullEntry));
    std::vector<Attr> attrs;
    int reserve = 0, thr = 0;
    EXPECT_EQ(Conf(&attrs, &reserve, &thr), 0);
    EXPECT_EQ(reserve, 7);
    EXPECT_EQ(thr, 30);
    // The list runs in reverse of the order avg_erase_count, power_on_hour, later_bad_block_count.
    // Masks are read as hexadecimal text with or without "0x", and a JSON number is treated the
    // same way: 255 becomes 0x255, which is 597.
    EXPECT_EQ(attrs, (std::vector<Attr>{{2, 5, 0, 0x255}, {0, 9, 1, 0xff00}, {1, 173, 8, 0xff00}}));
    // The working copy is root's, readable by all, in json-c's plain form.
    struct stat st {};
    // lstat does not follow links, so a symbolic link at this path would fail the check for a
    // regular file.
    ASSERT_EQ(lstat(SZF_DRIVE_ATTR_DB_TMP, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, 0u);
    json_object *copy = json_object_from_file(SZF_DRIVE_ATTR_DB_TMP);
    json_object *installed = json_object_from_file(SZF_DRIVE_ATTR_DB);
    EXPECT_TRUE(json_object_equal(copy, installed));
    EXPECT_EQ(ReadFile(SZF_DRIVE_ATTR_DB_TMP),
              json_object_to_json_string_ext(installed, JSON_C_TO_STRING_PLAIN));
    json_object_put(copy);
    json_object_put(installed);
    // No temporary file left beside it.
    for (const std::string &name : ListDir("/tmp"))
        EXPECT_FALSE(name.starts_with("drive_attribute.db.")) << name;
}

// A missing threshold is allowed and reads as 0, but a bundle record without its reserve, its
// attributes or one field of an attribute is an error. A model that is not marked as a bundle
// gives 1, and its other fields are not required.
TEST_F(AttributeDb, RecordVariants) {
    struct Case {
        const char *label;
        std::string entry;
        int result;
        int thr;
    };
    const Case cases[] = {
        {"no_threshold",
         R"({"is_bundle": 1, "bundle_reserve_1": 7, "bundle_smart_attrs": {
            "avg_erase_count": {"id": 1, "mask": "1", "shift": 0},
            "power_on_hour": {"id": 2, "mask": "1", "shift": 0},
            "later_bad_block_count": {"id": 3, "mask": "1", "shift": 0}}})",
         0, 0},
        {"no_reserve", R"({"is_bundle": 1, "bundle_smart_attrs": {}})", -1, 0},
        {"no_attrs", R"({"is_bundle": 1, "bundle_reserve_1": 7})", -1, 0},
        {"attr_missing_shift",
         R"({"is_bundle": 1, "bundle_reserve_1": 7, "bundle_smart_attrs": {
            "avg_erase_count": {"id": 1, "mask": "1", "shift": 0},
            "power_on_hour": {"id": 2, "mask": "1"},
            "later_bad_block_count": {"id": 3, "mask": "1", "shift": 0}}})",
         -1, 0},
        {"not_bundle", R"({"is_bundle": 0})", 1, 0},
        {"no_is_bundle", R"({"bundle_reserve_1": 7})", 1, 0},
    };
    for (const Case &c : cases) {
        Installed(Db("VD SSD 480", c.entry));
        // Without this the copy made for the previous case would answer and the new text would not
        // be read.
        unlink(SZF_DRIVE_ATTR_DB_TMP);
        int thr = -7;
        EXPECT_EQ(Conf(nullptr, nullptr, &thr), c.result) << c.label;
        if (c.result == 0) {
            EXPECT_EQ(thr, c.thr) << c.label;
        }
    }
}

TEST_F(AttributeDb, ModelNotListedAndNoDatabase) {
    Installed(Db("OTHER", kFullEntry));
    EXPECT_EQ(Conf(), 2);
    // The working copy is made when the database is loaded, whether or not the model is listed in
    // it.
    EXPECT_TRUE(Exists(SZF_DRIVE_ATTR_DB_TMP));

    // Both files have to go: either one would be enough to answer.
    unlink(SZF_DRIVE_ATTR_DB_TMP);
    unlink(SZF_DRIVE_ATTR_DB);
    SyslogCapture log;
    VLIBCErrSet(ERR_NONE, "", 0);
    EXPECT_EQ(DriveAttributeDbModelGet("/dev/sda"), nullptr);
    EXPECT_EQ(VLIBCErrGet(), ERR_NO_CACHE);
    EXPECT_EQ(Conf(), -1);
    EXPECT_TRUE(AnyMatch(log.Messages(), R"(drive_bundle_drive_attribute_db\.cpp:\d+ )"
                                         R"(drive_attribute\.db not exits in cache and disk)"));
    EXPECT_TRUE(AnyMatch(log.Messages(), R"(Failed to load attribute DB of disk /dev/sda)"));
}

// Well-formed JSON that is not an object, such as an array or a string, is refused just like
// truncated text, and none of them may leave a working copy behind.
TEST_F(AttributeDb, BrokenDatabaseIsAnError) {
    for (const char *text : {"[1, 2]", "{\"VD SSD 480\": ", "\"text\""}) {
        Installed(text);
        unlink(SZF_DRIVE_ATTR_DB_TMP);
        VLIBCErrSet(ERR_NONE, "", 0);
        EXPECT_EQ(DriveAttributeDbModelGet("/dev/sda"), nullptr) << text;
        EXPECT_EQ(VLIBCErrGet(), ERR_OPEN) << text;
        EXPECT_EQ(Conf(), -1) << text;
        EXPECT_FALSE(Exists(SZF_DRIVE_ATTR_DB_TMP)) << text;
    }
}

// The device itself reports "VD SSD 480", which this database does not list, so a result of 0
// proves that the cached name was used.
TEST_F(AttributeDb, ModelFromTheCacheFirst) {
    Installed(Db("CACHED MODEL", kFullEntry));
    HardwareBox::DiskAttr("sda", "model", "CACHED MODEL\n");
    EXPECT_EQ(Conf(), 0);
}

TEST_F(AttributeDb, UnreadableModelIsAFailureNotAnAbsentModel) {
    Installed(Db("VD SSD 480", kFullEntry));
    // There is no cache entry for the model either, so its name cannot be found at all.
    box_.Block("sda").Remove("device/model");
    // A code left by an earlier lookup must not make this "not listed".
    VLIBCErrSet(ERR_NOT_FOUND, "", 0);
    EXPECT_EQ(Conf(), -1);
    VLIBCErrSet(ERR_NOT_FOUND, "", 0);
    EXPECT_EQ(DriveAttributeDbModelGet("/dev/sda"), nullptr);
    EXPECT_EQ(VLIBCErrGet(), ERR_READ);
}

// A working copy that another user owns, that the group may write or that is a link must be passed
// over and replaced by a fresh regular file of root. Reading the planted record would give 1
// instead of 0.
TEST_F(AttributeDb, UntrustedWorkingCopyIsNeitherReadNorWrittenThrough) {
    Installed(Db("VD SSD 480", kFullEntry));
    const std::string planted = Db("VD SSD 480", R"({"is_bundle": 0})");
    struct Plant {
        const char *label;
        uid_t owner;
        mode_t mode;
        bool link;
    };
    const Plant plants[] = {
        {"other_user", 1000, 0644, false},
        {"group_writable", 0, 0664, false},
        {"symbolic_link", 0, 0644, true},
    };
    for (const Plant &p : plants) {
        unlink(SZF_DRIVE_ATTR_DB_TMP);
        WriteFile("/tmp/target", planted, p.mode);
        ASSERT_EQ(chown("/tmp/target", p.owner, 0), 0);
        // Sets the exact mode, since the umask may take the group's write bit away when a file is
        // created.
        ASSERT_EQ(chmod("/tmp/target", p.mode), 0);
        if (p.link)
            ASSERT_EQ(symlink("/tmp/target", SZF_DRIVE_ATTR_DB_TMP), 0);
        else
            ASSERT_EQ(rename("/tmp/target", SZF_DRIVE_ATTR_DB_TMP), 0);
        // The installed file answers: a bundle record, not the planted "not bundle".
        EXPECT_EQ(Conf(), 0) << p.label;
        struct stat st {};
        ASSERT_EQ(lstat(SZF_DRIVE_ATTR_DB_TMP, &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << p.label;
        EXPECT_EQ(st.st_uid, 0u) << p.label;
        EXPECT_EQ(st.st_mode & 07777, 0644u) << p.label;
        // The link itself has to be replaced. If the library wrote through it, the target would no
        // longer hold the planted text.
        if (p.link) {
            EXPECT_EQ(ReadFile("/tmp/target"), planted);
            unlink("/tmp/target");
        }
    }
}

// On failure the output is set to null, even if it held another value before; the log names the
// key or the field that was absent.
TEST(DriveBundleSmartAttr, MissingKeyAndFree) {
    json_object *attrs = json_tokener_parse(R"({"a": {"id": 1, "shift": 2}})");
    DRIVE_BUNDLE_SMART_ATTR *attr = reinterpret_cast<DRIVE_BUNDLE_SMART_ATTR *>(0x1);
    SyslogCapture log;
    EXPECT_EQ(DriveBundleSmartAttrGet(attrs, "b", 0, &attr), -1);
    EXPECT_EQ(attr, nullptr);
    EXPECT_EQ(DriveBundleSmartAttrGet(attrs, "a", 0, &attr), -1);
    EXPECT_EQ(attr, nullptr);
    EXPECT_TRUE(AnyMatch(log.Messages(), R"(.*Failed to get b from db)"));
    EXPECT_TRUE(AnyMatch(log.Messages(), R"(.*Failed to get mask)"));
    json_object_put(attrs);
    // The release function accepts both a null argument and the address of a null pointer, so
    // callers need no check before cleaning up.
    DriveBundleModelConfFree(nullptr);
    DRIVE_BUNDLE_MODEL_CONF *none = nullptr;
    DriveBundleModelConfFree(&none);
    DRIVE_BUNDLE_MODEL_CONF *set = reinterpret_cast<DRIVE_BUNDLE_MODEL_CONF *>(0x8);
    EXPECT_EQ(DriveBundleModelConfGet("/dev/sda", &set), -1);
    EXPECT_EQ(DriveBundleModelConfGet(nullptr, &none), -1);
}

}  // namespace
