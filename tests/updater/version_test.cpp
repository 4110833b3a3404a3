#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include <vlibc/err.h>

#include "appliance.h"
#include "updater_box.h"
#include "updater_report.h"
#include "updater_util.h"

using namespace vorn::test;

namespace {

const std::string kPatchDir = "/volume1/upd@te";
const std::string kPatchVersion = kPatchDir + "/VERSION";

const std::string kConf = "unique=\"vorn_x86_v1000\"\n";
const std::string kVersion = SystemVersionText();
const std::string kPatch = PatchVersionText({.extractsize = "5000000000",
                                             .packageextractsize = "2048",
                                             .indexdbextractsize = "4096",
                                             .vornhdpackimgextractsize = "8192"});

void WriteSystem(const std::string &root, const std::string &conf, const std::string &version) {
    WriteFile(root + "/etc.defaults/vorninfo.conf", conf);
    WriteFile(root + "/etc.defaults/VERSION", version);
}

// `text` without its line for `key`.
std::string Without(const std::string &text, const std::string &key) {
    std::string out = text;
    size_t at = out.find(key + "=");
    EXPECT_NE(at, std::string::npos) << key;
    out.erase(at, out.find('\n', at) - at + 1);
    return out;
}

std::string With(const std::string &text, const std::string &key, const std::string &value) {
    return Without(text, key) + key + "=" + value + "\n";
}

// The syslog messages received since the last call.
class Syslog {
  public:
    std::vector<std::string> Fresh() {
        std::vector<std::string> all = capture_.Messages();
        std::vector<std::string> fresh(all.begin() + static_cast<long>(seen_), all.end());
        seen_ = all.size();
        return fresh;
    }
    // The fresh messages are exactly one, and it matches `regex`.
    void ExpectOnly(const std::string &regex) {
        std::vector<std::string> fresh = Fresh();
        ASSERT_EQ(fresh.size(), 1u) << (fresh.empty() ? "" : fresh[0]);
        EXPECT_TRUE(std::regex_match(fresh[0], std::regex(regex))) << fresh[0];
    }

  private:
    SyslogCapture capture_;
    size_t seen_ = 0;
};

}  // namespace

TEST(SysInfo, FactsFromTheVersionFiles) {
    const struct {
        const char *name;
        std::string root;
        std::string conf;
        std::string version;
        int major, minor, version_number, build, phase;
        const char *productversion;
        std::string unique;
        const char *os;
        const char *log;  // the one syslog line, or none
    } cases[] = {
        {"typical", "/", kConf + "os_name=\"ZEM\"\n", kVersion, 6, 2, 602, 25556, 3, "6.2.4",
         "vorn_x86_v1000", "ZEM", nullptr},
        {"mounted disk", "/tmpRoot", kConf + "os_name=CUSTOMOS\n", kVersion, 6, 2, 602, 25556, 3,
         "6.2.4", "vorn_x86_v1000", "CUSTOMOS", nullptr},
        {"two-digit minor", "/", kConf, With(kVersion, "minorversion", "12"), 6, 12, 612, 25556, 3,
         "6.2.4", "vorn_x86_v1000", "ZEM", nullptr},
        {"minor past 100", "/", kConf, With(kVersion, "minorversion", "105"), 6, 105, 605, 25556, 3,
         "6.2.4", "vorn_x86_v1000", "ZEM", nullptr},
        {"os name too long", "/", kConf + "os_name=CUSTOMOS9\n", kVersion, 6, 2, 602, 25556, 3,
         "6.2.4", "vorn_x86_v1000", "ZEM", nullptr},
        {"longest unique", "/", "unique=" + std::string(128, 'u') + "\n", kVersion, 6, 2, 602,
         25556, 3, "6.2.4", std::string(128, 'u'), "ZEM", nullptr},
        {"no product version", "/", kConf, Without(kVersion, "productversion"), 6, 2, 602, 25556, 3,
         "", "vorn_x86_v1000", "ZEM", nullptr},
        {"product version too long", "/", kConf,
         With(kVersion, "productversion", std::string(33, '6')), 6, 2, 602, 25556, 3, "",
         "vorn_x86_v1000", "ZEM",
         R"(updater_util\.cpp:\d+ fail to read porduct version in ///etc\.defaults/VERSION)"},
    };
    Syslog syslog;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteSystem(c.root, c.conf, c.version);
        UPDT_SYS_INFO sys;
        int err = -7;
        ASSERT_EQ(UPDTGetSysInfo(c.root.c_str(), &sys, &err), 0);
        EXPECT_EQ(err, -7);
        EXPECT_EQ(sys.major, c.major);
        EXPECT_EQ(sys.minor, c.minor);
        EXPECT_EQ(sys.version, c.version_number);
        EXPECT_EQ(sys.buildnumber, c.build);
        EXPECT_EQ(sys.buildphase, c.phase);
        EXPECT_STREQ(sys.productversion, c.productversion);
        EXPECT_EQ(sys.unique, c.unique);
        EXPECT_STREQ(sys.osName, c.os);
        if (c.log) {
            syslog.ExpectOnly(c.log);
        } else {
            EXPECT_TRUE(syslog.Fresh().empty());
        }
    }
}

TEST(SysInfo, MissingOrInvalidFacts) {
    const std::string conf_path = R"(///etc\.defaults/vorninfo\.conf)";
    const std::string version_path = R"(///etc\.defaults/VERSION)";
    const struct {
        const char *name;
        std::string conf;     // "-": no file
        std::string version;  // "-": no file
        int err;
        std::string log;
    } cases[] = {
        {"no configuration", "-", kVersion, 8, "fail to read company in " + conf_path},
        {"no unique", "os_name=ZEM\n", kVersion, 8, "fail to read company in " + conf_path},
        {"unique too long", "unique=" + std::string(129, 'u') + "\n", kVersion, 8,
         "fail to read company in " + conf_path},
        {"no version file", kConf, "-", 6, "fail to read major version in " + version_path},
        {"no major", kConf, Without(kVersion, "majorversion"), 6,
         "fail to read major version in " + version_path},
        {"major too long", kConf, With(kVersion, "majorversion", "12345"), 6,
         "fail to read major version in " + version_path},
        {"no minor", kConf, Without(kVersion, "minorversion"), 6,
         "fail to read minor version in " + version_path},
        {"no build phase", kConf, Without(kVersion, "buildphase"), 6,
         "fail to read buildphase in " + version_path},
        {"no build number", kConf, Without(kVersion, "buildnumber"), 6,
         "fail to read buildnumber in " + version_path},
        {"build number too long", kConf, With(kVersion, "buildnumber", "123456789"), 6,
         "fail to read buildnumber in " + version_path},
        {"build number 0", kConf, With(kVersion, "buildnumber", "0"), 6,
         R"(bad buildnumber or version of system in \[/\]: 0, 6, 2)"},
        {"version 99", kConf, With(With(kVersion, "majorversion", "0"), "minorversion", "99"), 6,
         R"(bad buildnumber or version of system in \[/\]: 25556, 0, 99)"},
    };
    Syslog syslog;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree("/etc.defaults");
        if (c.conf != "-")
            WriteFile("/etc.defaults/vorninfo.conf", c.conf);
        if (c.version != "-")
            WriteFile("/etc.defaults/VERSION", c.version);
        UPDT_SYS_INFO sys;
        int err = 0;
        EXPECT_EQ(UPDTGetSysInfo("/", &sys, &err), -1);
        EXPECT_EQ(err, c.err);
        syslog.ExpectOnly(R"(updater_util\.cpp:\d+ )" + c.log);
    }
}

TEST(PatchInfo, FactsFromTheVersionFile) {
    const struct {
        const char *name;
        std::string content;
        const char *productversion;
        const char *log;
    } cases[] = {
        {"typical", kPatch, "7.0", nullptr},
        {"no product version", Without(kPatch, "productversion"), "", nullptr},
        {"product version too long", With(kPatch, "productversion", std::string(33, '7')), "",
         R"(updater_util\.cpp:\d+ Fail to read new product version)"},
    };
    Syslog syslog;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(kPatchVersion, c.content);
        UPDT_PATCH_INFO patch;
        int err = -7;
        ASSERT_EQ(UPDTGetPatchInfo(kPatchDir.c_str(), &patch, &err), 0);
        EXPECT_EQ(err, -7);
        EXPECT_STREQ(patch.unique, "vorn_x86_v1000");
        EXPECT_STREQ(patch.productversion, c.productversion);
        EXPECT_EQ(patch.major, 7);
        EXPECT_EQ(patch.minor, 0);
        EXPECT_EQ(patch.buildphase, 1);
        EXPECT_EQ(patch.buildnumber, 40000);
        EXPECT_EQ(patch.version, 700);
        EXPECT_EQ(patch.extractsize, 5000000000LL);
        EXPECT_EQ(patch.packageextractsize, 2048);
        EXPECT_EQ(patch.indexdbextractsize, 4096);
        EXPECT_EQ(patch.vornhdpackimgextractsize, 8192);
        if (c.log) {
            syslog.ExpectOnly(c.log);
        } else {
            EXPECT_TRUE(syslog.Fresh().empty());
        }
    }
}

TEST(PatchInfo, MissingOrInvalidFacts) {
    const struct {
        const char *name;
        std::string content;  // "-": no file, "/": a directory
        mode_t mode;
        int err;
        std::string log;  // empty: no line at all
    } cases[] = {
        {"no file", "-", 0644, 7, R"(the file \[/volume1/upd@te/VERSION\])"},
        {"empty file", "", 0644, 7, R"(the file \[/volume1/upd@te/VERSION\])"},
        {"a directory", "/", 0755, 7, R"(the file \[/volume1/upd@te/VERSION\])"},
        {"not readable by its owner", kPatch, 0244, 7, R"(the file \[/volume1/upd@te/VERSION\])"},
        {"no unique", Without(kPatch, "unique"), 0644, 9, ""},
        {"unique too long", With(kPatch, "unique", std::string(129, 'u')), 0644, 9, ""},
        {"no major", Without(kPatch, "majorversion"), 0644, 7, "Fail to read new major version"},
        {"no minor", Without(kPatch, "minorversion"), 0644, 7, "Fail to read new minor version"},
        {"no build phase", Without(kPatch, "buildphase"), 0644, 7, "Fail to read new build phase"},
        {"no build number", Without(kPatch, "buildnumber"), 0644, 7,
         "Fail to read new build number"},
        {"no extract size", Without(kPatch, "extractsize"), 0644, 7, "Fail to get patch size"},
        {"extract size too long", With(kPatch, "extractsize", std::string(128, '9')), 0644, 7,
         "Fail to get patch size"},
        {"no package size", Without(kPatch, "packageextractsize"), 0644, 7,
         "Fail to get package size"},
        {"no index size", Without(kPatch, "indexdbextractsize"), 0644, 7,
         "Fail to get indexdb size"},
        {"no hardware pack size", Without(kPatch, "vornhdpackimgextractsize"), 0644, 7,
         "Fail to get vornhdpack size"},
        {"build number 0", With(kPatch, "buildnumber", "0"), 0644, 7,
         R"(bad buildnumber or version of patch in \[/volume1/upd@te/VERSION\]: 0, 7, 0)"},
        {"major 0", With(kPatch, "majorversion", "0"), 0644, 7,
         R"(bad buildnumber or version of patch in \[/volume1/upd@te/VERSION\]: 40000, 0, 0)"},
    };
    Syslog syslog;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree(kPatchVersion);
        if (c.content == "/")
            MakeDirs(kPatchVersion);
        else if (c.content != "-")
            WriteFile(kPatchVersion, c.content, c.mode);
        UPDT_PATCH_INFO patch;
        int err = 0;
        EXPECT_EQ(UPDTGetPatchInfo(kPatchDir.c_str(), &patch, &err), -1);
        EXPECT_EQ(err, c.err);
        if (c.log.empty()) {
            EXPECT_TRUE(syslog.Fresh().empty());
        } else {
            syslog.ExpectOnly(R"(updater_util\.cpp:\d+ )" + c.log);
        }
    }
}

TEST(VersionFacts, PathsThatDoNotFitAreNotCut) {
    // Cut to its buffer, the path would name another file, which holds valid facts.
    const std::string root = "/r" + std::string(98, 'o');
    const std::string conf = root + "//etc.defaults/vorninfo.conf";
    WriteSystem(root, kConf, kVersion);
    WriteFile(conf.substr(0, 127), kConf);
    std::string dir = "/p";
    while (dir.size() < 505)
        dir += "/" + std::string(std::min<size_t>(100, 504 - dir.size()), 'd');
    WriteFile(dir + "/VERSION", kPatch);
    WriteFile((dir + "/VERSION").substr(0, 511), kPatch);

    UPDT_SYS_INFO sys;
    UPDT_PATCH_INFO patch;
    int err = 0;
    EXPECT_EQ(UPDTGetSysInfo(root.c_str(), &sys, &err), -1);
    EXPECT_EQ(err, 8);
    EXPECT_EQ(UPDTGetPatchInfo(dir.c_str(), &patch, &err), -1);
    EXPECT_EQ(err, 7);
}

TEST(VersionFacts, NullArgumentsLeaveErrAlone) {
    UPDT_SYS_INFO sys{};
    UPDT_PATCH_INFO patch{};
    int err = 42;
    Syslog syslog;
    EXPECT_EQ(UPDTGetSysInfo(nullptr, &sys, &err), -1);
    syslog.ExpectOnly(R"(updater_util\.cpp:\d+ bad parameters)");
    EXPECT_EQ(UPDTGetPatchInfo(kPatchDir.c_str(), nullptr, &err), -1);
    syslog.ExpectOnly(R"(updater_util\.cpp:\d+ bad parameters)");
    EXPECT_EQ(UPDTCheckVersion(&sys, nullptr, 0, 0, &err), -1);
    syslog.ExpectOnly(R"(updater\.cpp:\d+ bad parameters)");
    EXPECT_EQ(UPDTCheckVersion(&sys, &patch, 0, 0, nullptr), -1);
    syslog.ExpectOnly(R"(updater\.cpp:\d+ bad parameters)");
    EXPECT_EQ(err, 42);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

TEST(CheckVersion, UpgradePath) {
    const struct {
        const char *name;
        std::string sys_version;  // the running system's VERSION
        std::string patch;        // the patch's VERSION
        int network, same;
        int err;  // 0: the patch may be taken
        const char *update_log;
        const char *syslog;
    } cases[] = {
        {"newer patch", kVersion, kPatch, 0, 0, 0,
         "Upgrade from version 6.2.4.25556 to version 7.0.40000",
         "orgBuildNumber = 25556, newBuildNumber=40000"},
        {"no product version on the system", Without(kVersion, "productversion"), kPatch, 0, 0, 0,
         "Upgrade from version 6.2.3.25556 to version 7.0.40000",
         "orgBuildNumber = 25556, newBuildNumber=40000"},
        {"same build", kVersion, With(kPatch, "buildnumber", "25556"), 0, 0, 10, nullptr,
         "orgBuildNumber = 25556, newBuildNumber=25556"},
        {"same build, disk check", kVersion, With(kPatch, "buildnumber", "25556"), 0, 1, 0,
         "Upgrade from version 6.2.4.25556 to version 7.0.25556",
         "orgBuildNumber = 25556, newBuildNumber=25556"},
        {"same build, network install", kVersion, With(kPatch, "buildnumber", "25556"), 1, 0, 0,
         "Upgrade from version 6.2.4.25556 to version 7.0.25556",
         "orgBuildNumber = 25556, newBuildNumber=25556"},
        {"older build", kVersion, With(kPatch, "buildnumber", "25555"), 1, 1, 10, nullptr,
         "orgBuildNumber = 25556, newBuildNumber=25555"},
        {"system major 1", With(With(kVersion, "majorversion", "1"), "buildnumber", "5000"), kPatch,
         0, 0, 13, nullptr, "orgMajorVersion=1, patch version: 7"},
        {"patch major 1", kVersion, With(kPatch, "majorversion", "1"), 0, 0, 13, nullptr,
         "orgMajorVersion=6, patch version: 1"},
        {"build 7321 is new enough", With(kVersion, "buildnumber", "7321"), kPatch, 0, 0, 0,
         "Upgrade from version 6.2.4.7321 to version 7.0.40000",
         "orgBuildNumber = 7321, newBuildNumber=40000"},
        {"too old, but a network install", With(kVersion, "buildnumber", "5000"), kPatch, 1, 0, 0,
         "Upgrade from version 6.2.4.5000 to version 7.0.40000",
         "orgBuildNumber = 5000, newBuildNumber=40000"},
    };
    Syslog syslog;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unlink(UPDT_MESSAGE_FILE);
        unlink(UPDT_LOG_FILE);
        WriteSystem("/", kConf, c.sys_version);
        WriteFile(kPatchVersion, c.patch);
        UPDT_SYS_INFO sys;
        UPDT_PATCH_INFO patch;
        int err = 0;
        ASSERT_EQ(UPDTGetSysInfo("/", &sys, &err), 0);
        ASSERT_EQ(UPDTGetPatchInfo(kPatchDir.c_str(), &patch, &err), 0);
        EXPECT_EQ(UPDTCheckVersion(&sys, &patch, c.network, c.same, &err), c.err ? -1 : 0);
        EXPECT_EQ(err, c.err);
        syslog.ExpectOnly(std::string(R"(updater\.cpp:\d+ )") + c.syslog);
        EXPECT_FALSE(Exists(UPDT_MESSAGE_FILE));
        if (c.update_log) {
            const std::string log = ReadFile(UPDT_LOG_FILE);
            EXPECT_TRUE(std::regex_match(log, std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\t)" +
                                                         std::string(c.update_log) + "\n")))
                << log;
        } else {
            EXPECT_FALSE(Exists(UPDT_LOG_FILE));
        }
    }
}

TEST(CheckVersion, TooOldSystemIsToldWhereToGoFirst) {
    const struct {
        const char *major, *minor, *build;
        int version;
        const char *extramsg;
    } cases[] = {
        {"2", "0", "1000", 200, "Please upgrade to ZEM 2.1 first."},
        {"2", "1", "1500", 201, "Please upgrade to ZEM 4.3 first."},
        {"4", "2", "3200", 402, "Please upgrade to ZEM 4.3 first."},
        {"4", "3", "3800", 403, "Please upgrade to ZEM 5.0 first."},
        {"4", "99", "4400", 499, "Please upgrade to ZEM 5.0 first."},
        {"5", "0", "4500", 500, "Please upgrade to ZEM 5.2-5565 first."},
        {"5", "2", "5564", 502, "Please upgrade to ZEM 5.2-5565 first."},
        {"5", "2", "5565", 502, "Please upgrade to ZEM 6.0-7321 first."},
        {"6", "0", "7320", 600, "Please upgrade to ZEM 6.0-7321 first."},
    };
    Syslog syslog;
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.major) + "." + c.minor + "-" + c.build);
        WriteSystem("/", kConf,
                    With(With(With(kVersion, "majorversion", c.major), "minorversion", c.minor),
                         "buildnumber", c.build));
        // An earlier message is replaced; other keys of the file stay.
        WriteFile(UPDT_MESSAGE_FILE, "extramsg=\"earlier\"\nother=kept\n");
        WriteFile(kPatchVersion, kPatch);
        UPDT_SYS_INFO sys;
        UPDT_PATCH_INFO patch;
        int err = 0;
        ASSERT_EQ(UPDTGetSysInfo("/", &sys, &err), 0);
        ASSERT_EQ(UPDTGetPatchInfo(kPatchDir.c_str(), &patch, &err), 0);
        // Only a network install skips this rule, not the disk check's allowSame.
        EXPECT_EQ(UPDTCheckVersion(&sys, &patch, 0, 1, &err), -1);
        EXPECT_EQ(err, 20);
        syslog.ExpectOnly(R"(updater\.cpp:\d+ orgZEMVersion=)" + std::to_string(c.version));
        EXPECT_EQ(ReadFile(UPDT_MESSAGE_FILE),
                  "extramsg=\"" + std::string(c.extramsg) + "\"\nother=kept\n");
    }
}

TEST(CheckVersion, FailedMessageWriteKeepsTheVerdict) {
    WriteSystem("/", kConf, With(kVersion, "buildnumber", "7000"));
    WriteFile(kPatchVersion, kPatch);
    MakeDirs(UPDT_MESSAGE_FILE);
    UPDT_SYS_INFO sys;
    UPDT_PATCH_INFO patch;
    int err = 0;
    ASSERT_EQ(UPDTGetSysInfo("/", &sys, &err), 0);
    ASSERT_EQ(UPDTGetPatchInfo(kPatchDir.c_str(), &patch, &err), 0);
    Syslog syslog;
    EXPECT_EQ(UPDTCheckVersion(&sys, &patch, 0, 0, &err), -1);
    EXPECT_EQ(err, 20);
    const std::vector<std::string> lines = syslog.Fresh();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(updater\.cpp:\d+ orgZEMVersion=602)")));
    EXPECT_TRUE(std::regex_match(
        lines[1],
        std::regex(
            R"(updater\.cpp:\d+ Failed to VLIBCFileSetKeyValue\[0x0900 updater_util\.cpp:\d+\])")))
        << lines[1];
}
