/*
 * Runs the service configuration calls against real JSON files and compares their results, error
 * codes, log lines and the files left on disk. A service has up to three layers, default, override
 * and runtime, which the calls read singly or merged, with runtime winning over override and
 * override over default. Most tests loop over a table of rows, and SCOPED_TRACE puts the current
 * row into a failure's text. Files carry over from row to row unless the loop removes them. Paths
 * are absolute and some tests compare whole directory listings, so a test has to start on a tree
 * without leftovers and with root rights.
 */
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <vlibc/err.h>
#include <vlibc/list.h>
#include <vlibc/servicecfg.h>

#include "appliance.h"
#include "file_flags.h"
#include "list_owner.h"

using namespace vorn::test;

namespace {

// Expected paths and log lines further down spell these directories out again, so changing one
// here means changing those texts too.
const std::string kDefaultDir = "/usr/vorn/etc/vornservice.d";
const std::string kOverrideDir = "/usr/vorn/etc/vornservice.override";
const std::string kRuntimeDir = "/run/vornservice/service";

// The smallest default file that passes validation.
constexpr const char *kMinimal = R"({"auto_start":"yes","init_job_map":{"upstart":["job"]}})";

// json_object_put drops one reference rather than destroying outright, so a value that another
// tree also holds outlives this pointer. The object merge test depends on that.
struct JsonPut {
    void operator()(json_object *obj) const { json_object_put(obj); }
};
using JsonPtr = std::unique_ptr<json_object, JsonPut>;

// The type is used directly as an index, so the three file type constants have to be 0, 1 and 2 in
// the order of the array. CfgPath(1, "svc") gives "/usr/vorn/etc/vornservice.override/svc.cfg".
// Nothing checks the range; callers pass only the named constants or a type taken from the info
// table.
std::string CfgPath(int type, const std::string &name) {
    const std::string *dirs[] = {&kDefaultDir, &kOverrideDir, &kRuntimeDir};
    return *dirs[type] + "/" + name + ".cfg";
}

// A null text writes nothing and also removes nothing, so a file from an earlier row would stay.
// Loops that use null for "no file" therefore delete the directories first. An empty string is
// different: it is written as a file with no content.
void WriteCfg(int type, const std::string &name, const char *text) {
    if (text)
        WriteFile(CfgPath(type, name), text);
}

// json-c keeps the returned text inside the object, and the std::string copy stays valid after the
// object is released. A JSON null is a null pointer in json-c and so also prints as "(none)".
std::string Text(json_object *obj) {
    return obj ? json_object_to_json_string_ext(obj, JSON_C_TO_STRING_PLAIN) : "(none)";
}

// Both sides are compared as trees, so key order and white space do not matter, while the order of
// array elements does. A null result never matches.
testing::AssertionResult SameJson(json_object *actual, const char *expected) {
    JsonPtr want(json_tokener_parse(expected));
    // The text "null" also ends here, because json-c returns a null pointer for it just as for a
    // syntax error. It cannot be used as a top-level expectation.
    if (!want)
        return testing::AssertionFailure() << "expected text does not parse: " << expected;
    if (actual && json_object_equal(actual, want.get()))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << Text(actual) << " != " << Text(want.get());
}

// The captured messages with their line numbers replaced by "N".
std::vector<std::string> Messages(SyslogCapture &log) {
    // Only a lower-case source name at the start is rewritten: "servicecfg_validate.cpp:120 text"
    // becomes "servicecfg_validate.cpp:N text". Expected lines thus survive edits that move code
    // in the library, and messages without such a prefix pass through unchanged.
    std::vector<std::string> out;
    for (const std::string &message : log.Messages())
        out.push_back(std::regex_replace(message, std::regex(R"(^([a-z_]+\.cpp):\d+ )"), "$1:N "));
    return out;
}

// Used for results that come in directory order, which the file system does not fix. The argument
// is a copy, so the caller's vector keeps its order.
std::vector<std::string> Sorted(std::vector<std::string> items) {
    std::sort(items.begin(), items.end());
    return items;
}

}  // namespace

TEST(ServiceCfgPath, TypesNamesAndBuffer) {
    const struct {
        int type;
        const char *name;
        // The size told to the call, not the real size of the buffer. With 10 there is room for
        // nine characters and the terminator, so the path is cut to "/run/vorn" and the result is
        // still 0: success does not mean that the path is complete.
        int cb;
        int result;
        const char *path;  // on success
    } cases[] = {
        {SERVICECFG_FILE_DEFAULT, "smb", 4096, 0, "/usr/vorn/etc/vornservice.d/smb.cfg"},
        {SERVICECFG_FILE_OVERRIDE, "smb", 4096, 0, "/usr/vorn/etc/vornservice.override/smb.cfg"},
        {SERVICECFG_FILE_RUNTIME, "smb", 4096, 0, "/run/vornservice/service/smb.cfg"},
        {SERVICECFG_FILE_RUNTIME, "a.b-c", 4096, 0, "/run/vornservice/service/a.b-c.cfg"},
        {SERVICECFG_FILE_RUNTIME, "smb", 10, 0, "/run/vorn"},
        {3, "smb", 4096, -1, nullptr},
        {-1, "smb", 4096, -1, nullptr},
        // Names that would reach other files or hidden ones.
        {SERVICECFG_FILE_OVERRIDE, "../vornservice.d/smb", 4096, -1, nullptr},
        {SERVICECFG_FILE_OVERRIDE, "a/b", 4096, -1, nullptr},
        {SERVICECFG_FILE_OVERRIDE, ".hidden", 4096, -1, nullptr},
        {SERVICECFG_FILE_OVERRIDE, "..", 4096, -1, nullptr},
        {SERVICECFG_FILE_OVERRIDE, "", 4096, -1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " [" + c.name + "]");
        // The fill text makes the comparison fail if a call reports success without writing the
        // buffer.
        char path[4096] = "untouched";
        EXPECT_EQ(VORNServiceCfgConfigPathGet(c.type, c.name, path, c.cb), c.result);
        if (c.path) {
            EXPECT_STREQ(path, c.path);
        } else {
            EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
        }
    }
}

TEST(ServiceCfgPath, RefusedNameNeverReachesOtherFiles) {
    // An override "../victim" would be the file beside the override directory;
    // as an array it would be deleted by the read.
    const std::string victim = "/usr/vorn/etc/victim.cfg";
    // An array is the kind of content that a read of the override layer deletes, so this file
    // would vanish if the name were followed.
    WriteFile(victim, "[1]");
    WriteCfg(SERVICECFG_FILE_DEFAULT, "victim", "[2]");
    EXPECT_EQ(VORNServiceCfgRootObjectGet("../victim", SERVICECFG_FILE_OVERRIDE), nullptr);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(VORNServiceCfgRootObjectGet("../vornservice.d/victim", SERVICECFG_FILE_RUNTIME),
              nullptr);
    // Unchanged content in both files shows that the names were refused before anything on disk
    // was touched.
    EXPECT_EQ(ReadFile(victim), "[1]");
    EXPECT_EQ(ReadFile(CfgPath(SERVICECFG_FILE_DEFAULT, "victim")), "[2]");
}

TEST(ServiceCfgArgs, NullArgumentsAreLogged) {
    char path[64];
    const struct {
        const char *call;
        // The calls signal failure differently, with -1, a null pointer or 0, so each row turns
        // its own convention into one bool. For the last two, 0 is also the ordinary answer "no",
        // and only the error code tells them apart.
        std::function<bool()> fails;
        // Compared character by character, spelling and trailing newline included. The text quotes
        // the checked expression with its parameter name, so renaming a parameter in the library
        // changes the expected line.
        const char *line;
    } cases[] = {
        {"path, name",
         [&] { return VORNServiceCfgConfigPathGet(0, nullptr, path, sizeof path) == -1; },
         "servicecfg_config_path_get.cpp:N Invaild Argument (((void *)0) != szServ)=[0]\n"},
        {"path, buffer", [&] { return VORNServiceCfgConfigPathGet(0, "a", nullptr, 64) == -1; },
         "servicecfg_config_path_get.cpp:N Invaild Argument (((void *)0) != szPath)=[0]\n"},
        {"path, size", [&] { return VORNServiceCfgConfigPathGet(0, "a", path, 0) == -1; },
         "servicecfg_config_path_get.cpp:N Invaild Argument (0 < cbPath)=[0]\n"},
        {"root", [] { return VORNServiceCfgRootObjectGet(nullptr, 0) == nullptr; },
         "servicecfg_root_object_get.cpp:N Invaild Argument (((void *)0) != szServ)=[0]\n"},
        {"merged", [] { return VORNServiceCfgMergedRootGet(nullptr) == nullptr; },
         "servicecfg_root_object_get.cpp:N Invaild Argument (((void *)0) != szService)=[0]\n"},
        {"package", [] { return VORNServiceIsPackage(nullptr) == 0; },
         "service_is_package.cpp:N Invaild Argument (((void *)0) != szService)=[0]\n"},
        {"enabled", [] { return VORNServiceIsEnabled(nullptr) == 0; },
         "service_is_enabled.cpp:N Invaild Argument (((void *)0) != szService)=[0]\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        SyslogCapture log;
        // Every row expects the same code, so without this reset a code left by the previous row
        // would satisfy the check below.
        VLIBCErrSet(ERR_NONE, "none", 0);
        EXPECT_TRUE(c.fails());
        EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
        // Comparing with a one-element vector also proves that the refusal is logged exactly once.
        EXPECT_EQ(Messages(log), std::vector<std::string>{c.line});
    }
}

// Merging works on top-level keys only. When the override gives
// {"required_resource":{"volume":["v2"]}}, the default's "share" list disappears with the rest of
// the old object. Only the default layer has to pass validation: an override may set
// "init_job_map" to 7 and the merge returns it. Layers that do not parse or are not objects
// contribute no keys, and the remaining layer still counts.
TEST(ServiceCfgMerge, TableOfFiles) {
    const struct {
        const char *name;
        const char *dflt;
        const char *override;  // null: no file
        const char *runtime;
        const char *merged;
    } cases[] = {
        {"default alone", kMinimal, nullptr, nullptr, kMinimal},
        {"override replaces a value",
         R"({"auto_start":"yes","display_name":"D","init_job_map":{"upstart":["job"]}})",
         R"({"auto_start":"no"})", nullptr,
         R"({"auto_start":"no","display_name":"D","init_job_map":{"upstart":["job"]}})"},
        {"top-level keys are replaced whole",
         R"({"auto_start":"yes","init_job_map":{"upstart":["job"],"sysv":["s"]},
             "required_resource":{"volume":["v1"],"share":["s1"]}})",
         R"({"required_resource":{"volume":["v2"]},"init_job_map":{"sysv":["t"]}})", nullptr,
         R"({"auto_start":"yes","init_job_map":{"sysv":["t"]},
             "required_resource":{"volume":["v2"]}})"},
        {"runtime beats override beats default",
         R"({"auto_start":"yes","a":"d","b":"d","c":"d","init_job_map":{"upstart":["job"]}})",
         R"({"b":"o","c":"o","new":["o"]})", R"({"c":"r","custom":["zem-upgrade"]})",
         R"({"auto_start":"yes","a":"d","b":"o","c":"r","new":["o"],
             "custom":["zem-upgrade"],"init_job_map":{"upstart":["job"]}})"},
        {"an override may give any type", kMinimal, R"({"auto_start":null,"init_job_map":7})",
         nullptr, R"({"auto_start":null,"init_job_map":7})"},
        {"empty override object", kMinimal, "{}", "{}", kMinimal},
        {"unparsable override is ignored", kMinimal, R"({"auto_start":"no")", R"({"x":"r"})",
         R"({"auto_start":"yes","init_job_map":{"upstart":["job"]},"x":"r"})"},
        {"empty files are ignored", kMinimal, "", "", kMinimal},
        {"override array is dropped", kMinimal, R"(["auto_start","no"])", R"({"x":"r"})",
         R"({"auto_start":"yes","init_job_map":{"upstart":["job"]},"x":"r"})"},
        {"runtime number is dropped", kMinimal, R"({"x":"o"})", "42",
         R"({"auto_start":"yes","init_job_map":{"upstart":["job"]},"x":"o"})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // All three directories go, because WriteCfg skips null texts and a layer from the
        // previous row would otherwise join this merge.
        RemoveTree(kDefaultDir);
        RemoveTree(kOverrideDir);
        RemoveTree(kRuntimeDir);
        WriteCfg(SERVICECFG_FILE_DEFAULT, "svc", c.dflt);
        WriteCfg(SERVICECFG_FILE_OVERRIDE, "svc", c.override);
        WriteCfg(SERVICECFG_FILE_RUNTIME, "svc", c.runtime);
        // The merged root belongs to the caller, and JsonPtr gives up the reference at the end of
        // the row.
        JsonPtr merged(VORNServiceCfgMergedRootGet("svc"));
        EXPECT_TRUE(SameJson(merged.get(), c.merged));
    }
}

// Valid JSON of the wrong kind and text that does not parse are treated differently: the first is
// deleted from disk and reported, the second stays in place and is passed over in silence.
TEST(ServiceCfgMerge, ReadsDeleteOnlyNonObjectLayers) {
    WriteCfg(SERVICECFG_FILE_DEFAULT, "svc", kMinimal);
    const struct {
        const char *content;
        // One flag for two facts that go together here: the read returns an object, and the file
        // is still there afterwards. Unparsable text counts as kept, so it yields a non-null
        // object as well.
        bool kept;
        std::vector<std::string> log;
    } cases[] = {
        {"[1,2]",
         false,
         {"servicecfg_root_object_get.cpp:N Incorrect object format on service [svc] type [1] "
          "config, remove file [/usr/vorn/etc/vornservice.override/svc.cfg]"}},
        {"\"text\"",
         false,
         {"servicecfg_root_object_get.cpp:N Incorrect object format on service [svc] type [1] "
          "config, remove file [/usr/vorn/etc/vornservice.override/svc.cfg]"}},
        {"{\"a\":", true, {}},
        {"not json", true, {}},
        {"{\"a\":1}", true, {}},
    };
    const std::string path = CfgPath(SERVICECFG_FILE_OVERRIDE, "svc");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content);
        // The file is written again for each row, since the first two rows end with it deleted.
        WriteFile(path, c.content);
        SyslogCapture log;
        JsonPtr layer(VORNServiceCfgRootObjectGet("svc", SERVICECFG_FILE_OVERRIDE));
        EXPECT_EQ(layer != nullptr, c.kept);
        if (!c.kept) {
            EXPECT_EQ(VLIBCErrGet(), ERR_FORMAT);
        }
        EXPECT_EQ(Exists(path), c.kept);
        EXPECT_EQ(Messages(log), c.log);
    }
    // Absent layers read as empty objects.
    RemoveTree(path);
    // A missing optional layer gives an object without keys rather than a null pointer, so a null
    // result can be kept for real failures. The check after it shows that reading does not create
    // the file.
    JsonPtr runtime(VORNServiceCfgRootObjectGet("svc", SERVICECFG_FILE_RUNTIME));
    EXPECT_TRUE(SameJson(runtime.get(), "{}"));
    EXPECT_FALSE(Exists(CfgPath(SERVICECFG_FILE_RUNTIME, "svc")));
}

TEST(ServiceCfgMerge, DefaultFileMustExistAndBeValid) {
    const struct {
        const char *name;
        const char *content;  // null: no file
        // Puts a directory at the file's path. It gets the same code and message as a missing
        // file, so mere existence of the path is not enough.
        bool directory;
        uint32_t code;
        // Messages in the order they are logged: the validator's first, then the one from the read
        // that called it. The array row has no validator line, so the wrong kind of root is
        // refused before the validator reports anything.
        std::vector<std::string> log;
    } cases[] = {
        {"absent",
         nullptr,
         false,
         ERR_NO_CACHE,
         {"servicecfg_root_object_get.cpp:N service config for service [svc] is not exist"}},
        {"a directory",
         nullptr,
         true,
         ERR_NO_CACHE,
         {"servicecfg_root_object_get.cpp:N service config for service [svc] is not exist"}},
        {"an array",
         "[1]",
         false,
         ERR_FORMAT,
         {"servicecfg_root_object_get.cpp:N Incorrect object format on service [svc]"}},
        {"not json",
         "{",
         false,
         ERR_FORMAT,
         {"servicecfg_validate.cpp:N [/usr/vorn/etc/vornservice.d/svc.cfg] is not a json format "
          "file.",
          "servicecfg_root_object_get.cpp:N Failed to validate service file [svc]"}},
        {"invalid",
         R"({"auto_start":"yes","init_job_map":{"upstart":[]}})",
         false,
         ERR_FORMAT,
         {"servicecfg_validate.cpp:N [upstart] json array is empty",
          "servicecfg_validate.cpp:N [/usr/vorn/etc/vornservice.d/svc.cfg] CheckFromat failed",
          "servicecfg_root_object_get.cpp:N Failed to validate service file [svc]"}},
    };
    const std::string path = CfgPath(SERVICECFG_FILE_DEFAULT, "svc");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row may have left a directory or a file here, and either would spoil the
        // next setup.
        RemoveTree(path);
        if (c.content)
            WriteFile(path, c.content);
        if (c.directory)
            MakeDirs(path);
        // A good override is present in every row to show that it cannot stand in for a bad or
        // missing default.
        WriteCfg(SERVICECFG_FILE_OVERRIDE, "svc", R"({"x":1})");
        SyslogCapture log;
        EXPECT_EQ(VORNServiceCfgMergedRootGet("svc"), nullptr);
        EXPECT_EQ(VLIBCErrGet(), c.code);
        EXPECT_EQ(Messages(log), c.log);
        // The default is never repaired or removed by a read.
        EXPECT_EQ(Exists(path), c.content || c.directory);
    }
}

// The first argument is the source and the second the destination. If either is null or no object,
// nothing changes on either side.
TEST(ServiceCfgMerge, ObjectMergeOfOtherKinds) {
    JsonPtr dst(json_tokener_parse(R"({"a":1,"b":{"c":2}})"));
    JsonPtr array(json_tokener_parse("[1]"));
    VORNServiceCfgObjectMerge(array.get(), dst.get());
    VORNServiceCfgObjectMerge(nullptr, dst.get());
    VORNServiceCfgObjectMerge(dst.get(), array.get());
    VORNServiceCfgObjectMerge(dst.get(), nullptr);
    // With one object as both source and destination, each key would be replaced by its own value.
    // The tree has to come out whole.
    VORNServiceCfgObjectMerge(dst.get(), dst.get());
    EXPECT_TRUE(SameJson(dst.get(), R"({"a":1,"b":{"c":2}})"));
    EXPECT_TRUE(SameJson(array.get(), "[1]"));

    // Values are shared, not copied: the source may go first.
    JsonPtr src(json_tokener_parse(R"({"b":{"d":[3]}})"));
    VORNServiceCfgObjectMerge(src.get(), dst.get());
    // This drops the source's reference to the value of "b". The destination must hold a reference
    // of its own, or the next check would read released memory.
    src.reset();
    // The old {"c":2} is gone, because "b" is replaced as a whole and not merged into.
    EXPECT_TRUE(SameJson(dst.get(), R"({"a":1,"b":{"d":[3]}})"));
}

// Validation looks at the type of known keys and at empty arrays, not at values: "auto_start":"x"
// and "upstart":[1] both pass, and unknown keys are ignored. "custom" is checked only inside
// "required_resource". A key holding null counts as present with the wrong type, not as missing. A
// file containing just null is reported like a syntax error, since json-c returns a null pointer
// for both.
TEST(ServiceCfgValidate, TableOfFiles) {
    const struct {
        const char *name;
        const char *content;
        // Rules run in a fixed order, not in file order. In the last row "request_service" comes
        // first in the text and "auto_start" is missing, yet the fault named is
        // "support_one_click_enable", whose rule comes earlier. Moving a rule in the library can
        // therefore change which fault is reported.
        const char *fault;  // the first log line, null when valid
    } cases[] = {
        {"minimal", kMinimal, nullptr},
        {"every key",
         R"({"service_name":"s","user_controllable":"yes","support_one_click_enable":"no",
             "auto_start":"yes","required_resource":{"volume":["v"],"share":["s"],"custom":["c"]},
             "init_job_map":{"upstart":["u"],"sysv":["s"]},"required_vornservice":["a"],
             "conflict_vornservice":["b"],"firewall_section_map":["c"],"status_hook":"h",
             "start_hook":"h","stop_hook":"h","restart_hook":"h","reload_hook":"h",
             "display_name":"d","skip_bootup_check":"yes","request_service":["r"],
             "set_start_on_bootup":"yes","set_stop_on_bootup":"no","is_package":"yes"})",
         nullptr},
        {"unknown keys and an empty required_resource",
         R"({"auto_start":"x","init_job_map":{"upstart":[1]},"required_resource":{},"o":[]})",
         nullptr},
        {"top-level custom is no rule",
         R"({"auto_start":"yes","init_job_map":{"upstart":["u"]},"custom":[]})", nullptr},
        {"malformed", R"({"auto_start":"yes",)", "[%s] is not a json format file."},
        {"empty file", "", "[%s] is not a json format file."},
        {"null", "null", "[%s] is not a json format file."},
        {"top-level array", R"([{"auto_start":"yes"}])", "[%s] is not a json type object"},
        {"top-level string", R"("auto_start")", "[%s] is not a json type object"},
        {"auto_start missing", R"({"init_job_map":{"upstart":["u"]}})",
         "required key [auto_start] not exist"},
        {"auto_start a number", R"({"auto_start":1,"init_job_map":{"upstart":["u"]}})",
         "[auto_start] json type is not correct"},
        {"auto_start null", R"({"auto_start":null,"init_job_map":{"upstart":["u"]}})",
         "[auto_start] json type is not correct"},
        {"optional key of the wrong type",
         R"({"service_name":["s"],"auto_start":"yes","init_job_map":{"upstart":["u"]}})",
         "[service_name] json type is not correct"},
        {"init_job_map missing", R"({"auto_start":"yes"})",
         "required key [init_job_map] not exist"},
        {"init_job_map an array", R"({"auto_start":"yes","init_job_map":["u"]})",
         "[init_job_map] json type is not correct"},
        {"upstart missing", R"({"auto_start":"yes","init_job_map":{"sysv":["s"]}})",
         "required key [upstart] not exist"},
        {"upstart empty", R"({"auto_start":"yes","init_job_map":{"upstart":[]}})",
         "[upstart] json array is empty"},
        {"upstart a string", R"({"auto_start":"yes","init_job_map":{"upstart":"u"}})",
         "[upstart] json type is not correct"},
        {"optional array empty",
         R"({"auto_start":"yes","init_job_map":{"upstart":["u"],"sysv":[]}})",
         "[sysv] json array is empty"},
        {"required_resource not an object",
         R"({"auto_start":"yes","required_resource":["v"],"init_job_map":{"upstart":["u"]}})",
         "[required_resource] is not a json type object"},
        {"nested custom empty",
         R"({"auto_start":"yes","required_resource":{"custom":[]},
             "init_job_map":{"upstart":["u"]}})",
         "[custom] json array is empty"},
        {"last rule", R"({"auto_start":"yes","init_job_map":{"upstart":["u"]},
                          "set_stop_on_bootup":false})",
         "[set_stop_on_bootup] json type is not correct"},
        {"the first fault is reported",
         R"({"request_service":[],"init_job_map":{"upstart":[]},"support_one_click_enable":1})",
         "[support_one_click_enable] json type is not correct"},
    };
    const std::string path = kDefaultDir + "/svc.cfg";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(path, c.content);
        SyslogCapture log;
        const int result = VORNServiceCfgValidate(path.c_str());
        if (!c.fault) {
            EXPECT_EQ(result, 0);
            // A valid file must log nothing at all, not merely return 0.
            EXPECT_EQ(Messages(log), std::vector<std::string>{});
            continue;
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(VLIBCErrGet(), ERR_FORMAT);
        std::string fault = c.fault;
        // Two characters, the length of "%s", are replaced by the path. Rows whose message names a
        // key have no placeholder and stay as written.
        if (size_t at = fault.find("%s"); at != std::string::npos)
            fault.replace(at, 2, path);
        std::vector<std::string> expected = {"servicecfg_validate.cpp:N " + fault};
        // Text that cannot be parsed ends validation after one line. Every other fault is followed
        // by a second line naming the file: a missing "auto_start" logs "required key [auto_start]
        // not exist" and then the "CheckFromat failed" line.
        if (expected[0].find("json format file") == std::string::npos)
            expected.push_back("servicecfg_validate.cpp:N [" + path + "] CheckFromat failed");
        EXPECT_EQ(Messages(log), expected);
    }
}

TEST(ServiceCfgValidate, UnreadablePaths) {
    SyslogCapture log;
    EXPECT_EQ(VORNServiceCfgValidate(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
    EXPECT_EQ(Messages(log), std::vector<std::string>{"servicecfg_validate.cpp:N Bad Parameters."});

    EXPECT_EQ(VORNServiceCfgValidate("/usr/vorn/etc/vornservice.d/absent.cfg"), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_NO_CACHE);
    // A regular file used as a parent directory makes the lookup fail for another reason than a
    // missing file, and the two cases have different error codes.
    WriteFile("/tmp/file", "x");
    EXPECT_EQ(VORNServiceCfgValidate("/tmp/file/below.cfg"), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_PIPE);
}

TEST(ServiceCfgInfo, TableOfMergedLists) {
    // "custom" appears twice on purpose, with "rc" inside "required_resource" and "c1" at the top
    // level, so the result shows which one is read. The array with 7, null and a repeated "dep"
    // tests what is skipped.
    constexpr const char *kDefault = R"({"auto_start":"yes",
        "required_resource":{"volume":["v1","v2"],"share":["s1"],"custom":["rc"]},
        "init_job_map":{"upstart":["u1"],"sysv":["sv"]},
        "required_vornservice":["dep",7,"dep",null,"dep2"],
        "firewall_section_map":["fw"],"custom":["c1"]})";
    const struct {
        const char *name;
        const char *override;
        const char *runtime;
        // Exactly one type per call. Two types joined with | are refused just like 0 or an unknown
        // bit.
        int type;
        // An absent key or a value that is no array still counts as success and adds nothing. Only
        // an enclosing value that is not an object, such as "required_resource":"x", makes the
        // lookup fail.
        int result;
        std::vector<std::string> items;  // after the list's first item "dep"
        // Checked only for rows that fail; the 0 in the others is never compared.
        uint32_t code;
    } cases[] = {
        {"volume", nullptr, nullptr, SERVICECFG_INFO_VOLUME, 0, {"dep", "v1", "v2"}, 0},
        {"share", nullptr, nullptr, SERVICECFG_INFO_SHARE, 0, {"dep", "s1"}, 0},
        {"custom is top-level", nullptr, nullptr, SERVICECFG_INFO_CUSTOM, 0, {"dep", "c1"}, 0},
        {"upstart", nullptr, nullptr, SERVICECFG_INFO_UPSTART, 0, {"dep", "u1"}, 0},
        {"sysv", nullptr, nullptr, SERVICECFG_INFO_SYSV, 0, {"dep", "sv"}, 0},
        {"only new strings",
         nullptr,
         nullptr,
         SERVICECFG_INFO_REQUIRED_SERVICE,
         0,
         {"dep", "dep2"},
         0},
        {"not an array",
         R"({"conflict_vornservice":"text"})",
         nullptr,
         SERVICECFG_INFO_CONFLICT_SERVICE,
         0,
         {"dep"},
         0},
        {"firewall", nullptr, nullptr, SERVICECFG_INFO_FIREWALL_SECTION, 0, {"dep", "fw"}, 0},
        {"absent", nullptr, nullptr, SERVICECFG_INFO_REQUEST_SERVICE, 0, {"dep"}, 0},
        {"override hides share",
         R"({"required_resource":{"volume":["o1"]}})",
         nullptr,
         SERVICECFG_INFO_SHARE,
         0,
         {"dep"},
         0},
        {"runtime custom",
         R"({"custom":["o"]})",
         R"({"custom":["zem-upgrade","r"]})",
         SERVICECFG_INFO_CUSTOM,
         0,
         {"dep", "zem-upgrade", "r"},
         0},
        {"enclosing object not an object",
         R"({"required_resource":"x"})",
         nullptr,
         SERVICECFG_INFO_VOLUME,
         -1,
         {"dep"},
         ERR_FORMAT},
        {"enclosing object null",
         nullptr,
         R"({"init_job_map":null})",
         SERVICECFG_INFO_UPSTART,
         -1,
         {"dep"},
         ERR_FORMAT},
        {"two types at once",
         nullptr,
         nullptr,
         SERVICECFG_INFO_VOLUME | SERVICECFG_INFO_SHARE,
         -1,
         {"dep"},
         ERR_BAD_PARAM},
        {"no type", nullptr, nullptr, 0, -1, {"dep"}, ERR_BAD_PARAM},
        {"unknown type", nullptr, nullptr, 0x200, -1, {"dep"}, ERR_BAD_PARAM},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree(kOverrideDir);
        RemoveTree(kRuntimeDir);
        WriteCfg(SERVICECFG_FILE_DEFAULT, "svc", kDefault);
        WriteCfg(SERVICECFG_FILE_OVERRIDE, "svc", c.override);
        WriteCfg(SERVICECFG_FILE_RUNTIME, "svc", c.runtime);
        OwnedList list;
        // An item already in the list shows that results are appended, that a failing call leaves
        // the list alone, and that duplicates are judged against old items too: from
        // ["dep",7,"dep",null,"dep2"] only "dep2" is added.
        ASSERT_EQ(VLIBCSzListPush(&list.p, "dep"), 0);
        EXPECT_EQ(VORNServiceCfgConfigInfoGet("svc", c.type, &list.p), c.result);
        EXPECT_EQ(list.Items(), c.items);
        if (c.result < 0) {
            EXPECT_EQ(VLIBCErrGet(), c.code);
        }
    }
}

TEST(ServiceCfgInfo, MissingServiceFails) {
    OwnedList list;
    EXPECT_EQ(VORNServiceCfgConfigInfoGet("absent", SERVICECFG_INFO_VOLUME, &list.p), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_NO_CACHE);
    // The service is missing as well, so ERR_BAD_PARAM instead of ERR_NO_CACHE shows that the list
    // argument is checked before the files are looked up.
    EXPECT_EQ(VORNServiceCfgConfigInfoGet("absent", SERVICECFG_INFO_VOLUME, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

TEST(ServiceCfgInfo, ArrayIntoListsOfEveryOrder) {
    JsonPtr obj(json_tokener_parse(R"({"k":["b","a","B","b",{"s":"x"},"a"],"n":{"k":["z"]}})"));
    const struct {
        int type;
        // The same six elements give three strings in each order: the object is skipped and the
        // second "b" and "a" are duplicates. Plain keeps the order of arrival, while the exact
        // sort puts "B" before "a" because upper-case letters have lower codes.
        std::vector<std::string> items;
    } cases[] = {
        {SZ_LIST_PLAIN, {"b", "a", "B"}},
        {SZ_LIST_SORTED, {"B", "a", "b"}},
        // Exact compare also in a case-sorted list: "B" and "b" are both kept, once.
        {SZ_LIST_SORTED_NOCASE, {"a", "B", "b"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        OwnedList list;
        // The order is set while the list is still empty, so the strings have to be placed
        // correctly as they are added.
        VLIBCSzListSort(list.p, c.type);
        EXPECT_EQ(VORNServiceCfgListGetFromArray(obj.get(), "k", &list.p), 3);
        // Repeating the call adds nothing and still returns 3, so the result must not be taken as
        // the number of items added by this call.
        EXPECT_EQ(VORNServiceCfgListGetFromArray(obj.get(), "k", &list.p), 3);
        EXPECT_EQ(list.Items(), c.items);
        // Keys that hold no array at the top level add nothing.
        EXPECT_EQ(VORNServiceCfgListGetFromArray(obj.get(), "n", &list.p), 0);
        EXPECT_EQ(VORNServiceCfgListGetFromArray(obj.get(), "absent", &list.p), 0);
    }
    OwnedList list;
    EXPECT_EQ(VORNServiceCfgListGetFromArray(nullptr, "k", &list.p), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

// "pause" matters only while "auto_start" is yes: with "no" the key is STOP even if "pause" is
// "yes". Case is ignored for both. The matching is not equally strict: "pauses" is accepted as a
// pause value of "auto_start", whereas "yess" is an error and "pause":"yes please" simply means
// RUN. A "pause" that is no string fails the whole read.
TEST(ServiceCfgValue, RunKeyEnabledAndPackage) {
    const struct {
        const char *fields;  // added to a valid default file
        int runKey;          // -1: the read fails
        uint32_t code;
        // Both RUN and PAUSE count as enabled. STOP gives 0, and so does a failed read, so this
        // call alone cannot tell a stopped service from a broken configuration.
        int enabled;
    } cases[] = {
        {R"("auto_start":"yes")", SERVICECFG_RUNKEY_RUN, 0, 1},
        {R"("auto_start":"YES")", SERVICECFG_RUNKEY_RUN, 0, 1},
        {R"("auto_start":"yes","pause":"yes")", SERVICECFG_RUNKEY_PAUSE, 0, 1},
        {R"("auto_start":"Yes","pause":"YeS")", SERVICECFG_RUNKEY_PAUSE, 0, 1},
        {R"("auto_start":"yes","pause":"no")", SERVICECFG_RUNKEY_RUN, 0, 1},
        {R"("auto_start":"yes","pause":"yes please")", SERVICECFG_RUNKEY_RUN, 0, 1},
        {R"("auto_start":"no","pause":"yes")", SERVICECFG_RUNKEY_STOP, 0, 0},
        {R"("auto_start":"pause")", SERVICECFG_RUNKEY_PAUSE, 0, 1},
        {R"("auto_start":"pauses")", SERVICECFG_RUNKEY_PAUSE, 0, 1},
        {R"("auto_start":"yess")", -1, ERR_FORMAT, 0},
        {R"("auto_start":"")", -1, ERR_FORMAT, 0},
        {R"("auto_start":"maybe")", -1, ERR_FORMAT, 0},
        {R"("auto_start":"yes","pause":true)", -1, ERR_FORMAT, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fields);
        // The row's fields are spliced into an object that already has a valid "init_job_map", so
        // the default passes validation and what is tested is the reading of the values.
        WriteFile(CfgPath(SERVICECFG_FILE_DEFAULT, "svc"),
                  std::string(R"({"init_job_map":{"upstart":["u"]},)") + c.fields + "}");
        // No row expects this value, so a call that reports success without storing a key is
        // caught.
        int runKey = -7;
        EXPECT_EQ(VORNServiceCfgRunKeyGet("svc", &runKey), c.runKey < 0 ? -1 : 0);
        if (c.runKey < 0) {
            EXPECT_EQ(VLIBCErrGet(), c.code);
        } else {
            EXPECT_EQ(runKey, c.runKey);
        }
        EXPECT_EQ(VORNServiceIsEnabled("svc"), c.enabled);
    }

    // The runtime file decides over the default one.
    WriteCfg(SERVICECFG_FILE_RUNTIME, "svc", R"({"auto_start":7})");
    int runKey = 0;
    EXPECT_EQ(VORNServiceCfgRunKeyGet("svc", &runKey), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_FORMAT);
    EXPECT_EQ(VORNServiceIsEnabled("absent"), 0);
    EXPECT_EQ(VORNServiceCfgRunKeyGet("svc", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

// "is_package" needs the exact text "yes": "YES", "yes " and true all give 0, unlike "auto_start",
// where case is ignored.
TEST(ServiceCfgValue, PackageAndStrings) {
    const struct {
        const char *fields;
        int package;
    } cases[] = {
        {R"("is_package":"yes")", 1}, {R"("is_package":"YES")", 0}, {R"("is_package":"yes ")", 0},
        {R"("is_package":true)", 0},  {R"("is_package":"no")", 0},  {R"("x":"yes")", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fields);
        WriteFile(CfgPath(SERVICECFG_FILE_DEFAULT, "svc"),
                  std::string(R"({"auto_start":"yes","init_job_map":{"upstart":["u"]},)") +
                      c.fields + "}");
        EXPECT_EQ(VORNServiceIsPackage("svc"), c.package);
    }
    // A missing service and a refused name also answer 0, the same as a service that is no
    // package.
    EXPECT_EQ(VORNServiceIsPackage("absent"), 0);
    EXPECT_EQ(VORNServiceIsPackage("../svc"), 0);

    WriteCfg(SERVICECFG_FILE_DEFAULT, "svc",
             R"({"auto_start":"yes","init_job_map":{"upstart":["u"]},"display_name":"abcdef"})");
    WriteCfg(SERVICECFG_FILE_OVERRIDE, "svc", R"({"hook":"h"})");
    // Seven characters and a terminator fill the buffer, so leftovers of the old text would show
    // up in the comparisons.
    char buf[8] = "#######";
    // A size of 4 leaves room for "abc" and the terminator, and a cut value still returns 1. The
    // next call, with 7, is the smallest size that holds "abcdef" whole.
    EXPECT_EQ(VORNServiceCfgStringValueGet("svc", "display_name", buf, 4), 1);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(VORNServiceCfgStringValueGet("svc", "display_name", buf, 7), 1);
    EXPECT_STREQ(buf, "abcdef");
    // The key exists only in the override, so the value comes from the merged layers. With size 1
    // just the terminator fits, and the result is still 1 for a found key.
    EXPECT_EQ(VORNServiceCfgStringValueGet("svc", "hook", buf, 1), 1);
    EXPECT_STREQ(buf, "");
    // An absent key is no error: the result is 0 and the error code stays as it was, which can be
    // seen only if it is reset first. Found is 1, and a value of the wrong type or a bad argument
    // is -1.
    VLIBCErrSet(ERR_NONE, "none", 0);
    EXPECT_EQ(VORNServiceCfgStringValueGet("svc", "absent", buf, sizeof buf), 0);
    EXPECT_EQ(VLIBCErrGet(), ERR_NONE);
    EXPECT_EQ(VORNServiceCfgStringValueGet("svc", "init_job_map", buf, sizeof buf), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_FORMAT);
    EXPECT_EQ(VORNServiceCfgStringValueGet("svc", "display_name", buf, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

// Enumerating also changes the directory: default files that fail validation are moved into its
// "error" subdirectory, and the call still returns 0.
TEST(ServiceCfgEnum, ValidFilesListedInvalidMovedAside) {
    WriteCfg(SERVICECFG_FILE_DEFAULT, "alpha", kMinimal);
    WriteCfg(SERVICECFG_FILE_DEFAULT, "beta", kMinimal);
    WriteCfg(SERVICECFG_FILE_DEFAULT, "empty-upstart",
             R"({"auto_start":"yes","init_job_map":{"upstart":[]}})");
    WriteCfg(SERVICECFG_FILE_DEFAULT, "broken", "{");
    // Not services: a left temporary file, other names, a directory.
    WriteFile(kDefaultDir + "/gamma.cfg.Ab12Cd", kMinimal);
    WriteFile(kDefaultDir + "/cfg", kMinimal);
    WriteFile(kDefaultDir + "/readme", "text");
    // The name ends in ".cfg" but belongs to a directory, so it must be neither listed nor moved
    // away as invalid.
    MakeDirs(kDefaultDir + "/dir.cfg");
    // The target lies outside the directory and has another ending. What counts is the name of the
    // link and that it leads to a valid file, so "linked.cfg" is listed under the link's own path.
    WriteFile("/usr/vorn/etc/linked.json", kMinimal);
    ASSERT_EQ(symlink("/usr/vorn/etc/linked.json", (kDefaultDir + "/linked.cfg").c_str()), 0);

    SyslogCapture log;
    OwnedList list;
    ASSERT_EQ(VLIBCSzListPush(&list.p, "earlier"), 0);
    EXPECT_EQ(VORNServiceCfgEnum(&list.p), 0);
    std::vector<std::string> items = list.Items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items[0], "earlier");
    // Only the items after "earlier" come in directory order, so the first one is checked by
    // position and removed before sorting.
    items.erase(items.begin());
    EXPECT_EQ(Sorted(items),
              (std::vector<std::string>{kDefaultDir + "/alpha.cfg", kDefaultDir + "/beta.cfg",
                                        kDefaultDir + "/linked.cfg"}));
    EXPECT_EQ(ListDir(kDefaultDir + "/error"),
              (std::vector<std::string>{"broken.cfg", "empty-upstart.cfg"}));
    EXPECT_FALSE(Exists(kDefaultDir + "/broken.cfg"));
    // Entries that are not service files stay where they were. Only the two invalid ones are gone,
    // and "error" is new.
    EXPECT_EQ(ListDir(kDefaultDir),
              (std::vector<std::string>{"alpha.cfg", "beta.cfg", "cfg", "dir.cfg", "error",
                                        "gamma.cfg.Ab12Cd", "linked.cfg", "readme"}));
    // The second invalid file finds the error directory there already.
    EXPECT_TRUE(log.Contains(R"(^servicecfg_enum\.cpp:\d+ Failed to mkdir )"
                             R"(\[/usr/vorn/etc/vornservice\.d/error\] errno=17/File exists$)"));

    // This call returns bare names: "/usr/vorn/etc/vornservice.d/alpha.cfg" becomes "alpha". The
    // invalid files were already moved by the call before.
    OwnedList names;
    EXPECT_EQ(VORNServiceEnum(&names.p), 0);
    EXPECT_EQ(Sorted(names.Items()), (std::vector<std::string>{"alpha", "beta", "linked"}));
}

TEST(ServiceCfgEnum, FailedMoveIsLoggedAndTheFileLeftOut) {
    WriteCfg(SERVICECFG_FILE_DEFAULT, "bad", "[]");
    // A plain file with the name of the error directory makes mkdir fail with errno 17, the same
    // as an existing directory would. The move is still tried, and only then does errno 20 show
    // that the name is no directory.
    WriteFile(kDefaultDir + "/error", "a file in the way");
    SyslogCapture log;
    OwnedList list;
    EXPECT_EQ(VORNServiceCfgEnum(&list.p), 0);
    // An invalid file is left out of the list even if it could not be moved, so callers do not see
    // it while it is still on disk.
    EXPECT_EQ(list.p->nItem, 0);
    EXPECT_EQ(Messages(log),
              (std::vector<std::string>{
                  "servicecfg_validate.cpp:N [/usr/vorn/etc/vornservice.d/bad.cfg] is not a "
                  "json type object",
                  "servicecfg_validate.cpp:N [/usr/vorn/etc/vornservice.d/bad.cfg] CheckFromat "
                  "failed",
                  "servicecfg_enum.cpp:N Failed to mkdir [/usr/vorn/etc/vornservice.d/error] "
                  "errno=17/File exists",
                  "servicecfg_enum.cpp:N Failed to move file [/usr/vorn/etc/vornservice.d/bad.cfg] "
                  "to [/usr/vorn/etc/vornservice.d/error/bad.cfg] errno=20/Not a directory"}));
    EXPECT_TRUE(Exists(kDefaultDir + "/bad.cfg"));
}

TEST(ServiceCfgEnum, MissingDirectoryFails) {
    RemoveTree(kDefaultDir);
    OwnedList list;
    EXPECT_EQ(VORNServiceCfgEnum(&list.p), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_OPEN);
    // The failure to open the directory is passed on by the name listing as well, rather than
    // turned into an empty list.
    EXPECT_EQ(VORNServiceEnum(&list.p), -1);
    EXPECT_EQ(VORNServiceEnum(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
}

// A set changes one list in one layer's file and keeps that layer's other keys. An empty list
// removes the key from the layer, so a top-level list of the default shows again. Inside an object
// the effect differs: clearing "volume" leaves "required_resource":{} in the override, and since
// that replaces the default's whole object, the default's "volume" and "share" are both hidden.
TEST(ServiceCfgSet, TableOfWrites) {
    const struct {
        const char *name;
        const char *dflt;
        const char *override;  // before, null: no file
        // The type also decides which file is written, through its row in the info table: "custom"
        // goes to the runtime file, the other types used here to the override.
        int type;
        // Items are written as given, duplicates included: {"fw","fw"} ends up twice in the file,
        // although reading a list skips repeats.
        std::vector<const char *> items;  // {nullptr}: no list at all
        const char *written;              // the row's file afterwards
        const char *merged;
    } cases[] = {
        {"creates the override with the one list",
         R"({"auto_start":"yes","init_job_map":{"upstart":["u"],"sysv":["s"]}})",
         nullptr,
         SERVICECFG_INFO_UPSTART,
         {"x", "y"},
         R"({"init_job_map":{"upstart":["x","y"]}})",
         R"({"auto_start":"yes","init_job_map":{"upstart":["x","y"]}})"},
        {"keeps the rest of the override",
         kMinimal,
         R"({"auto_start":"no","init_job_map":{"sysv":["o"],"upstart":["old"]}})",
         SERVICECFG_INFO_UPSTART,
         {"x"},
         R"({"auto_start":"no","init_job_map":{"sysv":["o"],"upstart":["x"]}})",
         R"({"auto_start":"no","init_job_map":{"sysv":["o"],"upstart":["x"]}})"},
        {"empty list: the default's top-level list shows again",
         R"({"auto_start":"yes","init_job_map":{"upstart":["u"]},"required_vornservice":["d"]})",
         R"({"required_vornservice":["o"],"a":1})",
         SERVICECFG_INFO_REQUIRED_SERVICE,
         {},
         R"({"a":1})",
         R"({"auto_start":"yes","init_job_map":{"upstart":["u"]},"required_vornservice":["d"],
             "a":1})"},
        {"no list: the same",
         R"({"auto_start":"yes","init_job_map":{"upstart":["u"]},
                                  "request_service":["d"]})",
         R"({"request_service":["o"]})",
         SERVICECFG_INFO_REQUEST_SERVICE,
         {nullptr},
         "{}",
         R"({"auto_start":"yes","init_job_map":{"upstart":["u"]},"request_service":["d"]})"},
        {"empty list inside an object keeps the object",
         R"({"auto_start":"yes","init_job_map":{"upstart":["u"]},
             "required_resource":{"volume":["v"],"share":["s"]}})",
         R"({"required_resource":{"volume":["o"]}})",
         SERVICECFG_INFO_VOLUME,
         {},
         R"({"required_resource":{}})",
         R"({"auto_start":"yes","init_job_map":{"upstart":["u"]},"required_resource":{}})"},
        {"an enclosing value that is no object is replaced",
         kMinimal,
         R"({"required_resource":["v"]})",
         SERVICECFG_INFO_SHARE,
         {"s"},
         R"({"required_resource":{"share":["s"]}})",
         R"({"auto_start":"yes","init_job_map":{"upstart":["job"]},
             "required_resource":{"share":["s"]}})"},
        {"an unparsable override is replaced",
         kMinimal,
         "{",
         SERVICECFG_INFO_FIREWALL_SECTION,
         {"fw", "fw"},
         R"({"firewall_section_map":["fw","fw"]})",
         R"({"auto_start":"yes","init_job_map":{"upstart":["job"]},
             "firewall_section_map":["fw","fw"]})"},
        {"custom goes to the runtime file",
         kMinimal,
         R"({"custom":["o"]})",
         SERVICECFG_INFO_CUSTOM,
         {"zem-upgrade"},
         R"({"custom":["zem-upgrade"]})",
         R"({"auto_start":"yes","init_job_map":{"upstart":["job"]},"custom":["zem-upgrade"]})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RemoveTree(kOverrideDir);
        // The parent goes too, so the row that writes the runtime file also makes the call create
        // both directory levels.
        RemoveTree("/run/vornservice");
        WriteCfg(SERVICECFG_FILE_DEFAULT, "svc", c.dflt);
        WriteCfg(SERVICECFG_FILE_OVERRIDE, "svc", c.override);
        OwnedList list;
        for (const char *item : c.items) {
            // The null marker of the "no list" row is not a string and must not be pushed.
            if (item) {
                ASSERT_GE(VLIBCSzListPush(&list.p, item), 0);
            }
        }
        // Separates {} from {nullptr}: the first passes a list without items, the second a null
        // pointer. Both have to clear the key.
        const bool noList = c.items.size() == 1 && !c.items[0];
        ASSERT_EQ(VORNServiceCfgConfigInfoSet("svc", c.type, noList ? nullptr : list.p), 0);
        const SERVICECFG_INFO_TYPE *row = VORNServiceCfgInfoTableGet();
        // The walk has no end test, so a row's type must be present in the table. The set that
        // succeeded just above has already accepted it.
        while (row->type != c.type)
            ++row;
        JsonPtr written(json_object_from_file(CfgPath(row->fileType, "svc").c_str()));
        EXPECT_TRUE(SameJson(written.get(), c.written));
        JsonPtr merged(VORNServiceCfgMergedRootGet("svc"));
        EXPECT_TRUE(SameJson(merged.get(), c.merged));
        // The runtime row also has an override with its own "custom", which must stay the same
        // byte for byte.
        if (row->fileType == SERVICECFG_FILE_RUNTIME && c.override) {
            EXPECT_EQ(ReadFile(CfgPath(SERVICECFG_FILE_OVERRIDE, "svc")), c.override);
        }
        // Listing the directory, and not just reading the file, shows that no temporary file
        // remains beside it.
        const std::string path = CfgPath(row->fileType, "svc");
        EXPECT_EQ(ListDir(path.substr(0, path.rfind('/'))), std::vector<std::string>{"svc.cfg"});
    }
}

TEST(ServiceCfgSet, FinalModeWhateverTheUmask) {
    WriteCfg(SERVICECFG_FILE_DEFAULT, "svc", kMinimal);
    // The old mode of 0600 shows that a rewritten file gets 0644 and does not inherit the mode of
    // the file it replaces.
    WriteFile(CfgPath(SERVICECFG_FILE_OVERRIDE, "svc"), "{}", 0600);
    // With this mask a plain create with 0644 would end as 0600 and a directory with 0755 as 0700,
    // so the expected modes hold only if the library sets them explicitly.
    const mode_t old = umask(077);
    OwnedList list;
    ASSERT_EQ(VLIBCSzListPush(&list.p, "zem-upgrade"), 0);
    EXPECT_EQ(VORNServiceCfgConfigInfoSet("svc", SERVICECFG_INFO_CUSTOM, list.p), 0);
    EXPECT_EQ(VORNServiceCfgConfigInfoSet("svc", SERVICECFG_INFO_SYSV, list.p), 0);
    // The mask belongs to the whole process, so it is put back before the checks and before later
    // tests create files.
    umask(old);
    struct stat st;
    for (const std::string &path :
         {CfgPath(SERVICECFG_FILE_RUNTIME, "svc"), CfgPath(SERVICECFG_FILE_OVERRIDE, "svc")}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The mask 07777 cuts off the file type bits but keeps setuid, setgid and sticky, so a
        // stray special bit would fail too.
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(st.st_uid, 0u);
    }
    for (const char *dir : {"/run/vornservice", "/run/vornservice/service"}) {
        ASSERT_EQ(stat(dir, &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0755u) << dir;
    }
    // Written pretty-printed, one key to a line.
    EXPECT_EQ(ReadFile(CfgPath(SERVICECFG_FILE_RUNTIME, "svc")),
              "{\n  \"custom\":[\n    \"zem-upgrade\"\n  ]\n}");
}

// Each failure is provoked at another stage, and the error code names it: ERR_RENAME when the
// finished file cannot replace the old one, ERR_OPEN when no temporary file can be created.
TEST(ServiceCfgSet, FailuresLeaveTheFilesAsTheyWere) {
    WriteCfg(SERVICECFG_FILE_DEFAULT, "svc", kMinimal);
    const std::string override = CfgPath(SERVICECFG_FILE_OVERRIDE, "svc");
    OwnedList list;
    ASSERT_EQ(VLIBCSzListPush(&list.p, "x"), 0);

    // The rename over an immutable file fails: no temporary file is left.
    WriteFile(override, R"({"a":1})");
    // The immutable flag stops even root, whom ordinary permission bits would not. It has to be
    // cleared again before the test writes to the file further down.
    SetImmutable(override, true);
    EXPECT_EQ(VORNServiceCfgConfigInfoSet("svc", SERVICECFG_INFO_SYSV, list.p), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_RENAME);
    SetImmutable(override, false);
    EXPECT_EQ(ReadFile(override), R"({"a":1})");
    EXPECT_EQ(ListDir(kOverrideDir), std::vector<std::string>{"svc.cfg"});

    // No temporary file can be made in an immutable directory.
    SetImmutable(kOverrideDir, true);
    EXPECT_EQ(VORNServiceCfgConfigInfoSet("svc", SERVICECFG_INFO_SYSV, list.p), -1);
    EXPECT_EQ(VLIBCErrGet(), ERR_OPEN);
    SetImmutable(kOverrideDir, false);
    EXPECT_EQ(ReadFile(override), R"({"a":1})");

    // An override that is no object is dropped by the read, and nothing is written.
    WriteFile(override, "[1]");
    {
        SyslogCapture log;
        EXPECT_EQ(VORNServiceCfgConfigInfoSet("svc", SERVICECFG_INFO_SYSV, list.p), -1);
        EXPECT_TRUE(log.Contains(R"(^servicecfg_config_info_set\.cpp:\d+ Failed to get json )"
                                 R"(object for set service config info$)"));
    }
    // Here the old file is not kept: the read inside the set removed it for holding an array, and
    // the set then gave up without writing a new one.
    EXPECT_FALSE(Exists(override));

    const struct {
        const char *name;
        int type;
        uint32_t code;
    } refused[] = {
        {"../svc", SERVICECFG_INFO_SYSV, ERR_BAD_PARAM},
        {".svc", SERVICECFG_INFO_CUSTOM, ERR_BAD_PARAM},
        {"svc", SERVICECFG_INFO_SYSV | SERVICECFG_INFO_UPSTART, ERR_BAD_PARAM},
        {"svc", 0x1000, ERR_BAD_PARAM},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VORNServiceCfgConfigInfoSet(c.name, c.type, list.p), -1);
        EXPECT_EQ(VLIBCErrGet(), c.code);
    }
    // The directory is still there from the earlier steps but empty, so none of the refused calls
    // wrote an override.
    EXPECT_EQ(ListDir(kOverrideDir), std::vector<std::string>{});
    // The ".svc" row has the type that goes to the runtime file, so a set that prepared its
    // directory before checking the name would show up here.
    EXPECT_FALSE(Exists("/run/vornservice"));
    // Following "../svc" would have put a "svc.cfg" beside the two directories.
    EXPECT_EQ(ListDir("/usr/vorn/etc"),
              (std::vector<std::string>{"vornservice.d", "vornservice.override"}));
}

TEST(ServiceCfgSet, RootObjectSetArgumentsAndDirectory) {
    JsonPtr obj(json_tokener_parse(R"({"a":["b"]})"));
    {
        SyslogCapture log;
        EXPECT_EQ(VORNServiceCfgRootObjectSet(nullptr, obj.get()), -1);
        EXPECT_EQ(VORNServiceCfgRootObjectSet("/tmp/x.cfg", nullptr), -1);
        EXPECT_EQ(VLIBCErrGet(), ERR_BAD_PARAM);
        // One line for each refused call, in call order: the null path first, then the null
        // object.
        EXPECT_EQ(Messages(log),
                  (std::vector<std::string>{
                      "servicecfg_root_object_set.cpp:N Invaild Argument (((void *)0) != "
                      "szPath)=[0]\n",
                      "servicecfg_root_object_set.cpp:N Invaild Argument (NULL != pObj)=[0]\n"}));
    }
    {
        // /proc/sys is read-only in the sandbox: the directory cannot be made.
        SyslogCapture log;
        EXPECT_EQ(VORNServiceCfgRootObjectSet("/proc/sys/vorn/x.cfg", obj.get()), -1);
        // The pattern fixes the directory and the nested error text but leaves line numbers and
        // the closing reason open, as these may vary.
        EXPECT_TRUE(log.Contains(R"(^servicecfg_root_object_set\.cpp:\d+ )"
                                 R"(VORNFSMkdirP\(/proc/sys/vorn\) failed\. \[0x3C00 )"
                                 R"(fs_mkdir_p\.cpp:\d+\] \(.+\)$)"));
    }
    // A file in the way of the directory is replaced by it.
    WriteFile("/tmp/cfg", "in the way");
    // Two levels are needed below a name held by a plain file. The call removes that file and
    // loses its content, builds the directories and then writes.
    EXPECT_EQ(VORNServiceCfgRootObjectSet("/tmp/cfg/deep/x.cfg", obj.get()), 0);
    // Reading the file back from disk proves that the object was stored whole, beyond the result
    // of 0.
    JsonPtr back(json_object_from_file("/tmp/cfg/deep/x.cfg"));
    EXPECT_TRUE(SameJson(back.get(), R"({"a":["b"]})"));
}
