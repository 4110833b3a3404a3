/*
 * Checks a service's JSON configuration against a table of rules on key, place, type and presence.
 * The path entry point tests access, parses the file and passes the result, null or not, to the
 * check on the parsed object. That check applies the rules in table order and stops at the first
 * one that fails, with ERR_FORMAT as the error.
 */
#include <json-c/json.h>
#include <unistd.h>

#include <cerrno>

#include <vlibc/err.h>
#include <vlibc/servicecfg.h>

#include "internal/vlibi_json.h"
#include "internal/vlibi_servicecfg.h"

namespace {

// One expected key: where it lives, what JSON type it must have, and whether its absence is an
// error.
struct KeyRule {
    const char *key;
    const char *inside;  // null: the top level
    json_type type;
    bool required;
};

// Keys that no row names are not looked at, so an unknown key passes. To accept a new key with a
// type check, add a row here.
constexpr KeyRule kKeyRules[] = {
    {"service_name", nullptr, json_type_string, false},
    {"user_controllable", nullptr, json_type_string, false},
    {"support_one_click_enable", nullptr, json_type_string, false},
    {"auto_start", nullptr, json_type_string, true},
    {"volume", "required_resource", json_type_array, false},
    {"share", "required_resource", json_type_array, false},
    {"custom", "required_resource", json_type_array, false},
    {"init_job_map", nullptr, json_type_object, true},
    {"upstart", "init_job_map", json_type_array, true},
    {"sysv", "init_job_map", json_type_array, false},
    {"required_vornservice", nullptr, json_type_array, false},
    {"conflict_vornservice", nullptr, json_type_array, false},
    {"firewall_section_map", nullptr, json_type_array, false},
    {"status_hook", nullptr, json_type_string, false},
    {"start_hook", nullptr, json_type_string, false},
    {"stop_hook", nullptr, json_type_string, false},
    {"restart_hook", nullptr, json_type_string, false},
    {"reload_hook", nullptr, json_type_string, false},
    {"display_name", nullptr, json_type_string, false},
    {"skip_bootup_check", nullptr, json_type_string, false},
    {"request_service", nullptr, json_type_array, false},
    {"set_start_on_bootup", nullptr, json_type_string, false},
    {"set_stop_on_bootup", nullptr, json_type_string, false},
};

// One rule over the file's top level: true when it holds (or does not apply).
bool CheckRule(json_object *root, const KeyRule &rule, const char *path) {
    json_object *holder = root;
    // A missing parent counts like a missing key: without "required_resource" the optional
    // "volume" rule holds, while without "init_job_map" the required "upstart" rule could not.
    if (rule.inside && !json_object_object_get_ex(root, rule.inside, &holder)) {
        if (!rule.required)
            return true;
        VLIBC_LOG_ERR("required object [%s] is not exist", rule.inside);
        return false;
    }
    // For a top-level rule the holder is the root itself, so this also refuses a file whose root
    // is an array or a plain value.
    if (!json_object_is_type(holder, json_type_object)) {
        VLIBC_LOG_ERR("[%s] is not a json type object", rule.inside ? rule.inside : path);
        return false;
    }
    json_object *value = nullptr;
    if (!json_object_object_get_ex(holder, rule.key, &value)) {
        if (!rule.required)
            return true;
        VLIBC_LOG_ERR("required key [%s] not exist", rule.key);
        return false;
    }
    // A key present with a JSON null arrives here as a null pointer, which matches none of the
    // types in the table, so it fails even when the key is optional.
    if (!json_object_is_type(value, rule.type)) {
        VLIBC_LOG_ERR("[%s] json type is not correct", rule.key);
        return false;
    }
    // An empty array is refused for optional keys too; to state nothing, a file has to leave the
    // key out.
    if (rule.type == json_type_array && json_object_array_length(value) == 0) {
        VLIBC_LOG_ERR("[%s] json array is empty", rule.key);
        return false;
    }
    return true;
}

}  // namespace

namespace vlibi {

// Takes a borrowed root and does not release it. The path is used for log messages alone.
int ServiceCfgValidateParsed(json_object *root, const char *path) {
    if (!root) {
        VLIBC_LOG_ERR("[%s] is not a json format file.", path);
        VLIBC_ERR_SET(ERR_FORMAT);
        return -1;
    }
    for (const KeyRule &rule : kKeyRules) {
        if (!CheckRule(root, rule, path)) {
            VLIBC_LOG_ERR("[%s] CheckFromat failed", path);
            VLIBC_ERR_SET(ERR_FORMAT);
            return -1;
        }
    }
    return 0;
}

}  // namespace vlibi

int VORNServiceCfgValidate(const char *szPath) {
    if (!szPath) {
        VLIBC_LOG_ERR("Bad Parameters.");
        VLIBC_ERR_SET(ERR_BAD_PARAM);
        return -1;
    }
    // Testing access first tells a missing file (ERR_NO_CACHE) from an unreadable one (ERR_PIPE);
    // past this point, a file that cannot be parsed gives a null root and ends as ERR_FORMAT.
    if (::access(szPath, R_OK) != 0) {
        VLIBC_ERR_SET(errno == ENOENT ? ERR_NO_CACHE : ERR_PIPE);
        return -1;
    }
    vlibi::JsonPtr root(json_object_from_file(szPath));
    return vlibi::ServiceCfgValidateParsed(root.get(), szPath);
}
